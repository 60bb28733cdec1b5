// Verifiers and password files: derivation, round trips, and damaged texts.
#include "credential.h"
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

constexpr uint32_t CHEAP = MIN_ITERATIONS; // keeps the tests fast; the count is in the record

NodeRecord new_record(const char* node, const char* password, PasswordFile* file)
{
    NodeRecord record;
    memset(&record, 0, sizeof record); // so that the records compare whole, padding and all
    memset(file, 0, sizeof *file);
    EXPECT_TRUE(normalise_node_name(node, record.node));
    record.min_length = 8;
    record.set_time = 1700000000;
    EXPECT_EQ(make_credential(password, CHEAP, &record, file), RC_OK);
    return record;
}

std::string hex(const uint8_t* bytes, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

TEST(Crypto, DerivesTheStandardPbkdf2Vector)
{
    // PBKDF2-HMAC-SHA-256, password "passwd", salt "salt", one round (RFC 7914, section 11).
    uint8_t key[64];
    ASSERT_TRUE(crypto_pbkdf2_sha256("passwd", 6, reinterpret_cast<const uint8_t*>("salt"), 4, 1,
                                     key, sizeof key));
    EXPECT_EQ(hex(key, sizeof key),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

TEST(Credential, RecordAcceptsOnlyItsPasswordAndItsPasswordFile)
{
    PasswordFile file;
    NodeRecord record = new_record("ostrelda1", "Sesame-123", &file);
    EXPECT_EQ(check_password(&record, "Sesame-123", nullptr), RC_OK);
    for (const char* wrong : {"sesame-123", "Sesame-12", "Sesame-1234", " Sesame-123"})
        EXPECT_EQ(check_password(&record, wrong, nullptr), RC_WRONG_PASSWORD) << wrong;
    EXPECT_EQ(check_password_file_key(&record, &file, "f.pwd", nullptr), RC_OK);

    struct Tamper {
        const char* what;
        void (*apply)(PasswordFile*);
    };
    const Tamper tampers[] = {
        {"one bit of the key", [](PasswordFile* f) { f->client_key[31] ^= 1; }},
        {"the salt", [](PasswordFile* f) { f->salt[0] ^= 1; }},
        {"the iterations", [](PasswordFile* f) { f->iterations += 1; }},
        {"the node", [](PasswordFile* f) { f->node[0] = 'X'; }},
    };
    for (const Tamper& t : tampers) {
        PasswordFile changed = file;
        t.apply(&changed);
        EXPECT_EQ(check_password_file_key(&record, &changed, "f.pwd", nullptr), RC_PASSWORD_FILE_STALE) << t.what;
    }
}

TEST(Credential, EveryCredentialHasItsOwnSaltAndKeys)
{
    PasswordFile first_file;
    PasswordFile second_file;
    NodeRecord first = new_record("N1", "same password", &first_file);
    NodeRecord second = new_record("N1", "same password", &second_file);
    EXPECT_NE(memcmp(first.salt, second.salt, SALT_SIZE), 0);
    EXPECT_NE(memcmp(first.stored_key, second.stored_key, KEY_SIZE), 0);
    EXPECT_EQ(check_password_file_key(&first, &second_file, "f.pwd", nullptr), RC_PASSWORD_FILE_STALE);
    // The server keeps the hash of the client's key, never the key itself.
    EXPECT_NE(memcmp(first.stored_key, first_file.client_key, KEY_SIZE), 0);
}

TEST(Credential, RecordAndPasswordFileSurviveTheirText)
{
    PasswordFile file;
    NodeRecord record = new_record("OSTRELDA1", "Sesame-123", &file);
    record.expired = true;
    char text[RECORD_TEXT_SIZE];
    Detail reason;

    size_t length = format_record(&record, text, sizeof text);
    ASSERT_GT(length, 0u);
    NodeRecord read_back;
    ASSERT_EQ(parse_record(text, length, &read_back, &reason), RC_OK) << reason.text;
    EXPECT_EQ(memcmp(&read_back, &record, sizeof record), 0);
    EXPECT_EQ(check_password(&read_back, "Sesame-123", nullptr), RC_OK);
    EXPECT_EQ(strstr(text, "Sesame"), nullptr);

    length = format_password_file(&file, text, sizeof text);
    ASSERT_GT(length, 0u);
    PasswordFile file_back;
    ASSERT_EQ(parse_password_file(text, length, &file_back, &reason), RC_OK) << reason.text;
    EXPECT_EQ(memcmp(&file_back, &file, sizeof file), 0);
    EXPECT_EQ(check_password_file_key(&read_back, &file_back, "f.pwd", nullptr), RC_OK);
    EXPECT_EQ(strstr(text, "Sesame"), nullptr);

    EXPECT_EQ(format_record(&record, text, 100), 0u) << "a record too long for the buffer";
}

const char GOOD_RECORD[] = "vkr-node-record 1\n"
                           "node OSTRELDA1\n"
                           "iterations 1000\n"
                           "salt 00112233445566778899aabbccddeeff\n"
                           "stored-key "
                           "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
                           "min-length 8\n"
                           "expired no\n"
                           "set-at 1700000000\n";

TEST(Credential, EveryCutOfARecordIsRefused)
{
    NodeRecord record;
    Detail reason;
    size_t full = sizeof GOOD_RECORD - 1;
    ASSERT_EQ(parse_record(GOOD_RECORD, full, &record, &reason), RC_OK) << reason.text;
    for (size_t cut = 0; cut < full; ++cut) {
        EXPECT_EQ(parse_record(GOOD_RECORD, cut, &record, &reason), RC_RECORD_INVALID)
            << "cut at " << cut;
        EXPECT_NE(reason.text[0], '\0');
    }
}

std::string replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(Credential, DamagedRecordsGetAReason)
{
    const std::string good = GOOD_RECORD;
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "truncated: ends before line 1"},
        {"garbage", "\x89PNG\r\n\x1a\n\x00\x00", "line 1: byte 137 is not printable"},
        {"another header", replace(good, "vkr-node-record 1", "vkr-node-record 3"),
         "line 1: not \"vkr-node-record 2\""},
        {"a password file in its place", "vkr-password-file 1\n", "line 1: not"},
        {"fields out of order", replace(good, "iterations 1000\nsalt", "salt 1000\nsalt"),
         "line 3: \"iterations\" expected"},
        {"lower-case node", replace(good, "OSTRELDA1", "ostrelda1"),
         "line 2 (node): not an upper-case node name"},
        {"node with a slash", replace(good, "OSTRELDA1", "../ETC"), "not an upper-case node"},
        {"too few iterations", replace(good, "iterations 1000", "iterations 999"),
         "line 3 (iterations): not a number from 1000 to 10000000"},
        {"too many iterations", replace(good, "iterations 1000", "iterations 99999999999"),
         "line 3 (iterations): not a number"},
        {"leading zero", replace(good, "iterations 1000", "iterations 01000"),
         "line 3 (iterations): not a number"},
        {"short salt", replace(good, "salt 00112233445566778899aabbccddeeff",
                               "salt 00112233445566778899aabbccddee"),
         "line 4 (salt): not 32 hexadecimal digits"},
        {"upper-case hexadecimal", replace(good, "salt 0011", "salt 00AA"),
         "line 4 (salt): not 32 hexadecimal digits"},
        {"key not hexadecimal", replace(good, "stored-key 00", "stored-key zz"),
         "line 5 (stored-key): not 64 hexadecimal digits"},
        {"minimum length 0", replace(good, "min-length 8", "min-length 0"),
         "line 6 (min-length): not a number from 1 to 64"},
        {"expired maybe", replace(good, "expired no", "expired maybe"),
         "line 7 (expired): neither yes nor no"},
        {"time not a number", replace(good, "set-at 1700000000", "set-at -5"),
         "line 8 (set-at): not a time"},
        {"CR LF line ends", replace(good, "expired no\n", "expired no\r\n"),
         "line 7: byte 13 is not printable"},
        {"NUL in a line", replace(good, "node OSTRELDA1", std::string("node OSTR\0ELDA1", 15)),
         "line 2: byte 0 is not printable"},
        {"a line after the last", good + "extra 1\n", "line 9: unexpected text"},
        {"no space after the key", replace(good, "expired no", "expiredno"),
         "line 7: \"expired\" expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeRecord record;
        Detail reason;
        EXPECT_EQ(parse_record(c.text.data(), c.text.size(), &record, &reason), RC_RECORD_INVALID);
        EXPECT_NE(strstr(reason.text, c.reason), nullptr) << reason.text;
    }
}

TEST(Credential, DamagedPasswordFilesAreRefused)
{
    const std::string good = "vkr-password-file 1\nnode N1\niterations 1000\n"
                             "salt 00112233445566778899aabbccddeeff\nclient-key " +
                             std::string(64, 'a') + "\n";
    PasswordFile file;
    Detail reason;
    ASSERT_EQ(parse_password_file(good.data(), good.size(), &file, &reason), RC_OK) << reason.text;
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(parse_password_file(good.data(), cut, &file, &reason), RC_PASSWORD_FILE_INVALID)
            << "cut at " << cut;
    std::string record_instead = GOOD_RECORD;
    EXPECT_EQ(parse_password_file(record_instead.data(), record_instead.size(), &file, &reason),
              RC_PASSWORD_FILE_INVALID);
    std::string short_key = replace(good, std::string(64, 'a'), std::string(62, 'a'));
    EXPECT_EQ(parse_password_file(short_key.data(), short_key.size(), &file, &reason),
              RC_PASSWORD_FILE_INVALID);
    EXPECT_NE(strstr(reason.text, "line 5 (client-key): not 64 hexadecimal digits"), nullptr)
        << reason.text;
}

TEST(Credential, PasswordsAndNodeNames)
{
    const std::string longest(MAX_PASSWORD_LENGTH, 'p');
    EXPECT_TRUE(password_valid("a"));
    EXPECT_TRUE(password_valid(" ~!"));
    EXPECT_TRUE(password_valid(longest.c_str()));
    EXPECT_FALSE(password_valid(""));
    EXPECT_FALSE(password_valid((longest + "p").c_str()));
    EXPECT_FALSE(password_valid("tab\there"));
    EXPECT_FALSE(password_valid("caf\xc3\xa9"));

    char upper[VKR_NAME_SIZE];
    EXPECT_TRUE(normalise_node_name("ostrelda1.db_2-a", upper));
    EXPECT_STREQ(upper, "OSTRELDA1.DB_2-A");
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "../x", "a b", "n\xc3\xa9",
                            "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"})
        EXPECT_FALSE(normalise_node_name(bad, upper)) << bad;
}

} // namespace
