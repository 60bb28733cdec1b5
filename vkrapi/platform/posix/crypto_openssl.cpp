#include "../crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits.h>

bool crypto_pbkdf2_sha256(const char* password, size_t password_length, const uint8_t* salt,
                          size_t salt_size, uint32_t iterations, uint8_t* key, size_t key_size)
{
    if (password_length > INT_MAX || salt_size > INT_MAX || key_size > INT_MAX ||
        iterations == 0 || iterations > INT_MAX)
        return false;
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
