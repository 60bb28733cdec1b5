#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits.h>
#include <pthread.h>
#include <signal.h>

namespace {

// The signals left open while a derivation holds the others.
constexpr int OPEN_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,
                                SIGABRT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

// Holds every signal that can end the process from outside for as long as it lives: the
// derivation is bounded, and OpenSSL frees and clears its copy of the password at its end,
// where a signal taken in the middle would leave it in the heap. A signal that comes
// meanwhile is acted on as soon as the mask is put back. The signals of a fault (and
// those that stop or continue) stay open: held, a fault's would kill without a handler.
// A program's handler of those that tells a sent one from a real fault holds the sent one
// while SIGTERM is held here, so it too waits for the mask to be put back.
struct EndingSignalsHeld {
    sigset_t previous;

    EndingSignalsHeld()
    {
        sigset_t ending;
        sigfillset(&ending);
        for (int number : OPEN_SIGNALS)
            sigdelset(&ending, number);
        pthread_sigmask(SIG_BLOCK, &ending, &previous);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

} // namespace

bool crypto_pbkdf2_sha256(const char* password, size_t password_length, const uint8_t* salt,
                          size_t salt_size, uint32_t iterations, uint8_t* key, size_t key_size)
{
    if (password_length > INT_MAX || salt_size > INT_MAX || key_size > INT_MAX ||
        iterations == 0 || iterations > INT_MAX)
        return false;
    EndingSignalsHeld held;
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(password_length), salt,
                             static_cast<int>(salt_size), static_cast<int>(iterations),
                             EVP_sha256(), static_cast<int>(key_size), key) == 1;
}

bool crypto_hmac_sha256(const uint8_t* key, size_t key_size, const void* data, size_t data_size,
                        uint8_t* mac)
{
    if (key_size > INT_MAX)
        return false;
    unsigned int mac_size = 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(key_size),
                static_cast<const unsigned char*>(data), data_size, mac, &mac_size) != nullptr &&
           mac_size == CRYPTO_KEY_SIZE;
}

bool crypto_sha256(const void* data, size_t data_size, uint8_t* digest)
{
    unsigned int digest_size = 0;
    return EVP_Digest(data, data_size, digest, &digest_size, EVP_sha256(), nullptr) == 1 &&
           digest_size == CRYPTO_KEY_SIZE;
}

bool crypto_random(uint8_t* buffer, size_t size)
{
    if (size > INT_MAX)
        return false;
    return RAND_bytes(buffer, static_cast<int>(size)) == 1;
}

bool crypto_equal(const void* a, const void* b, size_t size)
{
    return CRYPTO_memcmp(a, b, size) == 0;
}
