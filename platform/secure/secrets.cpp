// The named secrets that an ending signal wipes, the same on every platform.
#include "secure/secret.h"

namespace {

struct Secret {
    void* memory;
    size_t size;
};

// Read by a signal handler: a slot's memory is set before its size, and its size is
// cleared first, so the handler never sees a size without its memory. A size of 0 is a
// free slot.
Secret secrets[SECURE_MAX_SECRETS];
bool one_refused = false; // a secret was not named, the table being full

} // namespace

bool secure_keep_secret(void* memory, size_t size)
{
    for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i) {
        if (secrets[i].size == 0) {
            secrets[i].memory = memory;
            __atomic_store_n(&secrets[i].size, size, __ATOMIC_SEQ_CST);
            return true;
        }
    }
    one_refused = true;
    return false;
}

size_t secure_secrets_named()
{
    size_t count = 0;
    for (const Secret& secret : secrets)
        count += secret.size != 0 ? 1 : 0;
    return count;
}

bool secure_secrets_all_named()
{
    return !one_refused;
}

void secure_forget_secret(void* memory)
{
    for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i) {
        if (secrets[i].size != 0 && secrets[i].memory == memory) {
            secure_wipe(memory, secrets[i].size);
            __atomic_store_n(&secrets[i].size, size_t{0}, __ATOMIC_SEQ_CST);
            secrets[i].memory = nullptr;
        }
    }
}

void secure_wipe_secrets()
{
    for (size_t i = 0; i < SECURE_MAX_SECRETS; ++i) {
        size_t size = __atomic_load_n(&secrets[i].size, __ATOMIC_SEQ_CST);
        if (size != 0)
            secure_wipe(secrets[i].memory, size);
    }
}
