// Test-only: the stand-in's cryptographic calls on Windows (BCrypt) against published
// vectors, so that records and password files mean the same on every platform. Prints
// each mismatch; exits 1 when there is one.
#include "check.h"
#include "platform/crypto.h"

#include <stdio.h>
#include <string.h>

#include <string>

// A key as lowercase hex, as the vectors are published.
static std::string hex(const uint8_t* key)
{
    char text[2 * CRYPTO_KEY_SIZE + 1];
    for (size_t i = 0; i < CRYPTO_KEY_SIZE; ++i)
        snprintf(text + 2 * i, 3, "%02x", key[i]);
    return text;
}

int main()
{
    uint8_t out[CRYPTO_KEY_SIZE] = {};
    const uint8_t salt[] = {'s', 'a', 'l', 't'};
    // PBKDF2-HMAC-SHA-256 (RFC 7914 and the usual published vectors).
    {
        CheckCase named("PBKDF2, 1 iteration");
        CHECK(crypto_pbkdf2_sha256("password", 8, salt, sizeof salt, 1, out, sizeof out));
        CHECK_EQ(hex(out), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    }
    {
        CheckCase named("PBKDF2, 4096 iterations");
        CHECK(crypto_pbkdf2_sha256("password", 8, salt, sizeof salt, 4096, out, sizeof out));
        CHECK_EQ(hex(out), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    }
    {
        // RFC 4231 test case 2.
        CheckCase named("HMAC-SHA-256");
        const uint8_t key[] = {'J', 'e', 'f', 'e'};
        const char* data = "what do ya want for nothing?";
        CHECK(crypto_hmac_sha256(key, sizeof key, data, strlen(data), out));
        CHECK_EQ(hex(out), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }
    {
        // "abc" (FIPS 180-2).
        CheckCase named("SHA-256");
        CHECK(crypto_sha256("abc", 3, out));
        CHECK_EQ(hex(out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }

    uint8_t a[16] = {1, 2, 3};
    uint8_t b[16] = {1, 2, 3};
    CHECK(crypto_equal(a, b, sizeof a));
    b[15] = 9;
    CHECK(!crypto_equal(a, b, sizeof a));

    // Two blocks of random bytes differ.
    uint8_t random1[32] = {};
    uint8_t random2[32] = {};
    CHECK(crypto_random(random1, sizeof random1));
    CHECK(crypto_random(random2, sizeof random2));
    CHECK(memcmp(random1, random2, sizeof random1) != 0);
    return check_summary();
}
