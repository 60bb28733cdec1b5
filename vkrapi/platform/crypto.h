// The stand-in library's cryptographic calls, one implementation per platform: key
// derivation, hashing, random bytes and a comparison whose time does not depend on where
// the inputs differ. They return false on failure and never print.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t CRYPTO_KEY_SIZE = 32; // bytes of a derived key, a hash or an HMAC (SHA-256)

// Derives key_size bytes from password with PBKDF2-HMAC-SHA-256; returns true on success.
bool crypto_pbkdf2_sha256(const char* password, size_t password_length, const uint8_t* salt,
                          size_t salt_size, uint32_t iterations, uint8_t* key, size_t key_size);

// Writes HMAC-SHA-256 of data under key into mac (CRYPTO_KEY_SIZE bytes); returns true on success.
bool crypto_hmac_sha256(const uint8_t* key, size_t key_size, const void* data, size_t data_size,
                        uint8_t* mac);

// Writes SHA-256 of data into digest (CRYPTO_KEY_SIZE bytes); returns true on success.
bool crypto_sha256(const void* data, size_t data_size, uint8_t* digest);

// Fills buffer with size bytes from the system's secure random source; returns true on success.
bool crypto_random(uint8_t* buffer, size_t size);

// Returns true when the size bytes at a and b are equal, in time independent of their contents.
bool crypto_equal(const void* a, const void* b, size_t size);
