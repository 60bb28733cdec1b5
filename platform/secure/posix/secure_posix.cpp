#include "../secure.h"

#include <string.h>
#include <sys/resource.h>

void secure_wipe(void* memory, size_t size)
{
    explicit_bzero(memory, size);
}

void secure_forbid_core_dumps()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}
