// The stand-in's cryptographic calls on Windows, through the system's CNG (BCrypt).
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>
#include <limits.h>

namespace {

// An NTSTATUS carries its severity in the top bits, so errors and warnings are negative as signed
// values: 0xC000000D fails here, 0 passes.
bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

// Computes SHA-256, or HMAC-SHA-256 under key when hmac is set, of data into out.
bool sha256(bool hmac, const uint8_t* key, size_t key_size, const void* data, size_t data_size,
            uint8_t* out)
{
    // CNG takes lengths as 32-bit ULONGs; without this test the casts below would cut a size of
    // 0x100000001 to 1 and hash a single byte.
    if (key_size > ULONG_MAX || data_size > ULONG_MAX)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                               hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The chain stops at the first failure, leaving hash null if creation failed. BCryptFinishHash
    // wants the exact digest length, so CRYPTO_KEY_SIZE must be SHA-256's 32 bytes and out must
    // hold them.
    bool ok = succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                         const_cast<PUCHAR>(key), static_cast<ULONG>(key_size), 0)) &&
              succeeded(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                                       static_cast<ULONG>(data_size), 0)) &&
              succeeded(BCryptFinishHash(hash, out, CRYPTO_KEY_SIZE, 0));
    // The hash is destroyed before the provider it was created from is closed, on success and
    // failure alike.
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

} // namespace

bool crypto_pbkdf2_sha256(const char* password, size_t password_length, const uint8_t* salt,
                          size_t salt_size, uint32_t iterations, uint8_t* key, size_t key_size)
{
    if (password_length > ULONG_MAX || salt_size > ULONG_MAX || key_size > ULONG_MAX ||
        iterations == 0)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // PBKDF2 uses HMAC-SHA-256 as its pseudorandom function, so the provider has to be opened with
    // the HMAC flag.
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    bool ok = succeeded(BCryptDeriveKeyPBKDF2(
        algorithm, reinterpret_cast<PUCHAR>(const_cast<char*>(password)),
        static_cast<ULONG>(password_length), const_cast<PUCHAR>(salt), static_cast<ULONG>(salt_size),
        iterations, key, static_cast<ULONG>(key_size), 0));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

bool crypto_hmac_sha256(const uint8_t* key, size_t key_size, const void* data, size_t data_size,
                        uint8_t* mac)
{
    return sha256(true, key, key_size, data, data_size, mac);
}

bool crypto_sha256(const void* data, size_t data_size, uint8_t* digest)
{
    return sha256(false, nullptr, 0, data, data_size, digest);
}

bool crypto_random(uint8_t* buffer, size_t size)
{
    if (size > ULONG_MAX)
        return false;
    // The null algorithm handle is valid only together with this flag.
    return succeeded(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// Reads all size bytes whatever they hold, so the time taken does not tell where the first
// difference lies; a size of 0 compares equal.
bool crypto_equal(const void* a, const void* b, size_t size)
{
    const volatile uint8_t* x = static_cast<const uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t difference = 0;
    // OR keeps each differing bit: 0x41 against 0x43 leaves 0x02, which later equal bytes cannot
    // clear.
    for (size_t i = 0; i < size; ++i)
        difference = static_cast<uint8_t>(difference | (x[i] ^ y[i]));
    return difference == 0;
}
