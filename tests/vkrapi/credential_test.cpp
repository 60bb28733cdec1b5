// Verifiers and password files: derivation, round trips, and damaged texts.
#include "platform/crypto.h"
#include "server/credential.h"
#include "temp_site.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Makes node credentials and checks that the record and the password file cut from one password
// agree with each other, survive being written as text and read back, and are refused once
// anything in them differs. Most cases start at new_record, which fills a matching pair, or at a
// fixed text that is then damaged; both go through the parsers, and what they give back is
// compared byte by byte or put to the password and key checks. Texts come in two layouts, the
// first without a checksum line and the present one ending in one. A last group holds the
// derivation and both layouts to fixed bytes, which tests that only write and read back could not
// do.
constexpr uint32_t CHEAP = MIN_ITERATIONS; // keeps the tests fast; the count is in the record

// Fills a record and the password file that matches it. The checks in here are EXPECT and not
// ASSERT, as a googletest ASSERT returns without a value and so cannot stand in a function that
// returns one; a failure is noted and the caller goes on.
NodeRecord new_record(const char* node, const char* password, PasswordFile* file)
{
    NodeRecord record;
    memset(&record, 0, sizeof record); // so that the records compare whole, padding and all
    memset(file, 0, sizeof *file);
    NodeName name;
    EXPECT_TRUE(node_name_from(node, &name));
    // The whole array is copied, with the bytes after the name's end, and the later memcmp of
    // whole records compares those bytes too. The name has to be in place before make_credential,
    // which is given no other source for the node name of the password file.
    memcpy(record.node_name, name.text, sizeof record.node_name);
    record.min_length = 8;
    // A fixed time, so that two records made for the same node and password can differ only in
    // what make_credential puts in them.
    record.set_time = 1700000000;
    EXPECT_EQ(make_credential(password, CHEAP, &record, file), RC_OK);
    return record;
}

TEST(Crypto, DerivesTheStandardPbkdf2Vector)
{
    // PBKDF2-HMAC-SHA-256, password "passwd", salt "salt", one round (RFC 7914, section 11).
    uint8_t key[64];
    // The 64 bytes asked for are two SHA-256 blocks of 32, so the joining of blocks is tested as
    // well as the first block. With one round the repeated hashing is not reached here; the
    // known-answer test below covers it with 1000 iterations.
    ASSERT_TRUE(crypto_pbkdf2_sha256("passwd", 6, reinterpret_cast<const uint8_t*>("salt"), 4, 1,
                                     key, sizeof key));
    EXPECT_EQ(hex_of(key, sizeof key),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

TEST(Credential, RecordAcceptsOnlyItsPasswordAndItsPasswordFile)
{
    PasswordFile file;
    NodeRecord record = new_record("ostrelda1", "Sesame-123", &file);
    EXPECT_EQ(check_password(&record, "Sesame-123", nullptr), RC_OK);
    // Each wrong password is a near miss: another case, one character short, one too many, a space
    // in front. Folding case, comparing only a prefix or trimming would let one of them through.
    for (const char* wrong : {"sesame-123", "Sesame-12", "Sesame-1234", " Sesame-123"})
        EXPECT_EQ(check_password(&record, wrong, nullptr), RC_WRONG_PASSWORD) << wrong;
    EXPECT_EQ(check_password_file_key(&record, &file, "f.pwd", nullptr), RC_OK);

    struct Tamper {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*apply)(PasswordFile*);
    };
    // Each change leaves a well-formed file: 1001 iterations are still in range and XSTRELDA1 is
    // still a node name. The refusal therefore comes from comparing the file with the record, and
    // the code is the one for a stale file, not for a damaged one.
    const Tamper tampers[] = {
        {"one bit of the key", [](PasswordFile* f) { f->client_key[31] ^= 1; }},
        {"the salt", [](PasswordFile* f) { f->salt[0] ^= 1; }},
        {"the iterations", [](PasswordFile* f) { f->iterations += 1; }},
        {"the node", [](PasswordFile* f) { f->node_name[0] = 'X'; }},
    };
    for (const Tamper& t : tampers) {
        // A fresh copy for each change, so that one change cannot hide the effect of the next.
        PasswordFile changed = file;
        t.apply(&changed);
        EXPECT_EQ(check_password_file_key(&record, &changed, "f.pwd", nullptr), RC_PASSWORD_FILE_STALE) << t.what;
    }
    // Every byte of the stored key counts, the first and the last too.
    for (size_t at = 0; at < KEY_SIZE; ++at) {
        NodeRecord changed = record;
        // Flipping the top bit changes the byte whatever its value, where storing a constant could
        // happen to leave it as it was. A comparison that stopped at a zero byte or left out an
        // end of the key would fail at some position.
        changed.stored_key[at] ^= 0x80;
        EXPECT_EQ(check_password(&changed, "Sesame-123", nullptr), RC_WRONG_PASSWORD) << at;
        EXPECT_EQ(check_password_file_key(&changed, &file, "f.pwd", nullptr),
                  RC_PASSWORD_FILE_STALE)
            << at;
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
    // A file made for the same node and the same password still does not fit a record from another
    // making, because its salt and key belong to its own. Making a credential anew thus puts the
    // earlier password file out of use.
    EXPECT_EQ(check_password_file_key(&first, &second_file, "f.pwd", nullptr), RC_PASSWORD_FILE_STALE);
    // The server keeps the hash of the client's key, never the key itself.
    EXPECT_NE(memcmp(first.stored_key, first_file.client_key, KEY_SIZE), 0);
}

TEST(Credential, RecordAndPasswordFileSurviveTheirText)
{
    PasswordFile file;
    NodeRecord record = new_record("OSTRELDA1", "Sesame-123", &file);
    // Set by hand, so that the flag has to travel through the text as yes; a parser that left it
    // false would fail the memcmp.
    record.expired = true;
    char text[RECORD_TEXT_SIZE];
    Detail reason;

    size_t length = format_record(&record, text, sizeof text);
    ASSERT_GT(length, 0u);
    NodeRecord read_back;
    ASSERT_EQ(parse_record(text, length, &read_back, &reason), RC_OK) << reason.text;
    // The comparison takes in padding and the unused end of the node name. As read_back is not
    // cleared here, parse_record has to settle every byte of it, not just the fields that it
    // reads.
    EXPECT_EQ(memcmp(&read_back, &record, sizeof record), 0);
    EXPECT_EQ(check_password(&read_back, "Sesame-123", nullptr), RC_OK);
    // The text must not carry the password. strstr reads up to a NUL, so this also relies on the
    // formatter ending its text with one.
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

// Kept in the first layout on purpose: with no checksum line, a damaged field gets as far as its
// own check and its own reason. In the present layout the same edit would be reported as a
// checksum that does not match. The keys are made up and belong to no password, so this text is
// for the parser only.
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
    // One less than the array, to leave out the NUL that ends the literal; the parser would take
    // it as a byte of the text.
    size_t full = sizeof GOOD_RECORD - 1;
    ASSERT_EQ(parse_record(GOOD_RECORD, full, &record, &reason), RC_OK) << reason.text;
    // The last cut, at full - 1, takes away only the final newline, so a last line that is not
    // ended is refused as well.
    for (size_t cut = 0; cut < full; ++cut) {
        EXPECT_EQ(parse_record(GOOD_RECORD, cut, &record, &reason), RC_RECORD_INVALID)
            << "cut at " << cut;
        EXPECT_NE(reason.text[0], '\0');
    }
}

// Changes the first occurrence only and leaves the caller's string alone, as text is a copy. When
// from is not there, the failure names it and std::string::replace then throws out_of_range, so a
// case cannot go on with an undamaged text.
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
        // A std::string and not a C string, since one case has a NUL in the middle: its length of
        // 15 is given outright (5 for the key and space, 4 letters, the NUL, 5 letters), or the
        // text would end at the NUL.
        std::string text;
        // A part of the expected reason, looked for with strstr, so a case may give only as much
        // of the wording as it depends on.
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
        // A checksum line counts only at the start of a line: glued to the last field, it
        // is part of that field's value.
        {"a checksum line glued to the line before it",
         replace(replace(good, "vkr-node-record 1", "vkr-node-record 2"), "set-at 1700000000\n",
                 "set-at 1700000000sha256 " + std::string(64, '0') + "\n"),
         "line 8 (set-at): not a time in seconds"},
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
    // In the first layout too, so that the short key below is reported by its field and not by a
    // checksum.
    const std::string good = "vkr-password-file 1\nnode N1\niterations 1000\n"
                             "salt 00112233445566778899aabbccddeeff\nclient-key " +
                             std::string(64, 'a') + "\n";
    PasswordFile file;
    Detail reason;
    ASSERT_EQ(parse_password_file(good.data(), good.size(), &file, &reason), RC_OK) << reason.text;
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(parse_password_file(good.data(), cut, &file, &reason), RC_PASSWORD_FILE_INVALID)
            << "cut at " << cut;
    // A valid record is no password file: the header tells the two kinds apart, and the code is
    // that of the kind asked for.
    std::string record_instead = GOOD_RECORD;
    EXPECT_EQ(parse_password_file(record_instead.data(), record_instead.size(), &file, &reason),
              RC_PASSWORD_FILE_INVALID);
    // 62 digits are 31 whole bytes, so the text is refused for its length alone.
    std::string short_key = replace(good, std::string(64, 'a'), std::string(62, 'a'));
    EXPECT_EQ(parse_password_file(short_key.data(), short_key.size(), &file, &reason),
              RC_PASSWORD_FILE_INVALID);
    EXPECT_NE(strstr(reason.text, "line 5 (client-key): not 64 hexadecimal digits"), nullptr)
        << reason.text;
}

// A reader of one kind of file, for the tables below.
struct Reader {
    const char* what;
    ReturnCode invalid; // its code for a damaged file
    // One signature for both kinds, so that the loops below can run either parser. The adapters
    // that follow supply the object to be filled and drop it, as those loops look only at the code
    // and the reason.
    ReturnCode (*parse)(const char* text, size_t length, Detail* reason);
};

ReturnCode parse_a_record(const char* text, size_t length, Detail* reason)
{
    NodeRecord record;
    return parse_record(text, length, &record, reason);
}

ReturnCode parse_a_password_file(const char* text, size_t length, Detail* reason)
{
    PasswordFile file;
    return parse_password_file(text, length, &file, reason);
}

const Reader RECORD_READER = {"record", RC_RECORD_INVALID, parse_a_record};
const Reader PASSWORD_FILE_READER = {"password file", RC_PASSWORD_FILE_INVALID,
                                     parse_a_password_file};

// Every change of one byte, at every position and to every other value, of a record and
// of a password file is found as damage: none is read as another valid file, whether of
// the present layout or of the first, which has no checksum.
TEST(Credential, EveryOneByteChangeIsFoundAsDamage)
{
    PasswordFile file;
    NodeRecord record = new_record("OSTRELDA1", "Sesame-123", &file);
    char record_text[RECORD_TEXT_SIZE];
    char file_text[RECORD_TEXT_SIZE];
    // The buffer is passed to std::string as a pointer, and its bytes are read only once both
    // arguments are evaluated, so the formatter has written the text by then. Should it return 0,
    // the string is empty and the parse of the unchanged text fails below.
    const struct {
        const Reader* reader;
        std::string text;
    } files[] = {
        {&RECORD_READER,
         std::string(record_text, format_record(&record, record_text, sizeof record_text))},
        {&PASSWORD_FILE_READER,
         std::string(file_text, format_password_file(&file, file_text, sizeof file_text))},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.reader->what);
        Detail reason;
        ASSERT_EQ(f.reader->parse(f.text.data(), f.text.size(), &reason), RC_OK) << reason.text;
        const size_t checksum_line = f.text.rfind("sha256 ");
        // 72 is the whole checksum line: 7 for the word and its space, 64 digits and the newline.
        // The limit used further down rests on this position, so the test stops when it is wrong.
        ASSERT_EQ(checksum_line, f.text.size() - 72) << "the last line is the checksum";
        // Both counters run on past 5 while only the first five failures are printed. A broken
        // parser could otherwise print a line for each of the 255 other values at each position.
        size_t accepted = 0;
        size_t without_checksum_reason = 0;
        for (size_t at = 0; at < f.text.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                if (value == static_cast<unsigned char>(f.text[at]))
                    continue;
                std::string changed = f.text;
                changed[at] = static_cast<char>(value);
                // Cleared for each change, so that a checksum reason left by the change before
                // cannot pass for this one's.
                reason = Detail{};
                ReturnCode rc = f.reader->parse(changed.data(), changed.size(), &reason);
                // Any other code counts as accepted, not only RC_OK. The telling change is byte 16
                // of a record, the 2 of its header, set to 1: the text then claims the layout that
                // has no checksum, and must still be refused.
                if (rc != f.reader->invalid) {
                    if (++accepted <= 5)
                        ADD_FAILURE() << "byte " << at << " set to " << value << ": code " << rc;
                    continue;
                }
                // A change before the checksum line leaves it whole, so the checksum says it.
                bool checksum_reason = strstr(reason.text, "checksum does not match") != nullptr;
                // The + 1 leaves out the newline just before the checksum line. Changing that byte
                // glues the checksum to the field before it, so no checksum line is found and the
                // reason is about that field instead. The counter comes after the two conditions,
                // so it goes up only when both hold.
                if (at + 1 < checksum_line && !checksum_reason && ++without_checksum_reason <= 5)
                    ADD_FAILURE() << "byte " << at << " set to " << value << ": " << reason.text;
            }
        }
        EXPECT_EQ(accepted, 0u);
        EXPECT_EQ(without_checksum_reason, 0u);
    }
}

// Files of the first layout, without a checksum line, are still read; what is written is
// always of the present layout.
TEST(Credential, FilesOfTheFirstLayoutAreStillRead)
{
    PasswordFile file;
    NodeRecord record = new_record("OSTRELDA1", "Sesame-123", &file);
    record.expired = true;
    Detail reason;

    std::string old_record = first_layout_record(record);
    NodeRecord record_back;
    ASSERT_EQ(parse_record(old_record.data(), old_record.size(), &record_back, &reason), RC_OK)
        << reason.text;
    EXPECT_EQ(memcmp(&record_back, &record, sizeof record), 0);
    EXPECT_EQ(check_password(&record_back, "Sesame-123", nullptr), RC_OK);

    std::string old_file = first_layout_password_file(file);
    PasswordFile file_back;
    ASSERT_EQ(parse_password_file(old_file.data(), old_file.size(), &file_back, &reason), RC_OK)
        << reason.text;
    EXPECT_EQ(memcmp(&file_back, &file, sizeof file), 0);
    EXPECT_EQ(check_password_file_key(&record_back, &file_back, "f.pwd", nullptr), RC_OK);

    char text[RECORD_TEXT_SIZE];
    // Written from the record that was read from the old text, which shows that reading and
    // writing back moves a file to the present layout.
    std::string written(text, format_record(&record_back, text, sizeof text));
    // rfind with a start of 0 can match only at the beginning, so this asks whether the text
    // starts with the header.
    EXPECT_EQ(written.rfind("vkr-node-record 2\n", 0), 0u) << written;
    // 73 is the 72 bytes of the checksum line and the newline that ends the line before it, which
    // proves that the checksum starts a line of its own.
    EXPECT_EQ(written.rfind("\nsha256 "), written.size() - 73) << written;
    written.assign(text, format_password_file(&file_back, text, sizeof text));
    EXPECT_EQ(written.rfind("vkr-password-file 2\n", 0), 0u) << written;
    EXPECT_EQ(written.rfind("\nsha256 "), written.size() - 73) << written;

    // A first-layout header on a file with a checksum line, or a present-layout header on
    // one without, is neither layout.
    for (const Reader* reader : {&RECORD_READER, &PASSWORD_FILE_READER}) {
        SCOPED_TRACE(reader->what);
        bool is_record = reader == &RECORD_READER;
        std::string present(text, is_record ? format_record(&record, text, sizeof text)
                                            : format_password_file(&file, text, sizeof text));
        std::string first = is_record ? old_record : old_file;
        // The last 72 bytes of the present text are its checksum line, taken with the header
        // ending in 2. Put after the same fields under a header ending in 1, it no longer matches.
        std::string mixed = first + present.substr(present.size() - 72);
        EXPECT_EQ(reader->parse(mixed.data(), mixed.size(), &reason), reader->invalid);
        EXPECT_NE(strstr(reason.text, "checksum does not match"), nullptr) << reason.text;
        // Without its checksum line the present layout is one line short, so it is reported as cut
        // off and is not read as the first layout.
        std::string header_only = present.substr(0, present.size() - 72);
        EXPECT_EQ(reader->parse(header_only.data(), header_only.size(), &reason),
                  reader->invalid);
        EXPECT_NE(strstr(reason.text, "truncated: ends before line"), nullptr) << reason.text;
    }
}

// A record and a password file that the library wrote (tests/vkrapi/data: node OSTRELDA1,
// password KNOWN_PASSWORD, 1000 iterations, minimum length 10, expired). They must verify
// for ever: a change to the derivation or to either layout, however self-consistent, would
// lock every existing site out.
constexpr const char* KNOWN_PASSWORD = "Known-answer-7";

TEST(KnownAnswer, FilesWrittenByTheLibraryStillVerify)
{
    const std::string record_text = read_text(TEST_DATA_DIR "/OSTRELDA1.rec");
    const std::string file_text = read_text(TEST_DATA_DIR "/OSTRELDA1.pwd");
    // Stops here when a data file gave no text, so that a file that could not be read is not taken
    // for a broken parser.
    ASSERT_FALSE(record_text.empty());
    ASSERT_FALSE(file_text.empty());
    NodeRecord record;
    PasswordFile file;
    Detail reason;
    ASSERT_EQ(parse_record(record_text.data(), record_text.size(), &record, &reason), RC_OK)
        << reason.text;
    ASSERT_EQ(parse_password_file(file_text.data(), file_text.size(), &file, &reason), RC_OK)
        << reason.text;
    EXPECT_STREQ(record.node_name, "OSTRELDA1");
    EXPECT_EQ(record.iterations, 1000u);
    EXPECT_EQ(hex_of(record.salt, SALT_SIZE), "fcb8f971afce77ff9cad7ec84f5442dd");
    EXPECT_EQ(record.min_length, 10u);
    EXPECT_TRUE(record.expired);
    EXPECT_EQ(record.set_time, 1797605769);

    EXPECT_EQ(check_password(&record, KNOWN_PASSWORD, nullptr), RC_OK);
    EXPECT_EQ(check_password(&record, "Known-answer-8", nullptr), RC_WRONG_PASSWORD);
    EXPECT_EQ(check_password_file_key(&record, &file, "f.pwd", nullptr), RC_OK);
    uint8_t client_key[KEY_SIZE];
    // Derives the key again from the password and compares it with fixed digits. The checks above
    // compare results of the library with one another; this one also tells which step moved, as it
    // does not involve the stored key.
    ASSERT_EQ(derive_client_key(KNOWN_PASSWORD, record.salt, record.iterations, client_key), RC_OK);
    EXPECT_EQ(hex_of(client_key, KEY_SIZE),
              "65733f5e2f2b7c995528dd4363bbbce92ba583f0d1cb16056551726501d47412");

    // Written again, each file is the same bytes.
    char text[RECORD_TEXT_SIZE];
    // Byte for byte, so a change in field order, spacing, number form or checksum shows even when
    // the parser would accept it.
    EXPECT_EQ(std::string(text, format_record(&record, text, sizeof text)), record_text);
    EXPECT_EQ(std::string(text, format_password_file(&file, text, sizeof text)), file_text);

    // The same files in the first layout (header "... 1", no checksum line) verify too.
    for (const std::string* present : {&record_text, &file_text}) {
        std::string first = present->substr(0, present->rfind("sha256 "));
        // The header is the first line, so the first match is the 2 at its end. Three characters
        // replace three, and the fields after it stay as they were.
        first.replace(first.find(" 2\n"), 3, " 1\n");
        bool is_record = present == &record_text;
        NodeRecord first_record;
        PasswordFile first_file;
        ReturnCode rc = is_record ? parse_record(first.data(), first.size(), &first_record, &reason)
                                  : parse_password_file(first.data(), first.size(), &first_file,
                                                        &reason);
        ASSERT_EQ(rc, RC_OK) << reason.text;
        // A password file holds a key and no password, so it can be verified only against a
        // record; the one read from the present layout serves, as the layout does not alter the
        // key.
        if (is_record)
            EXPECT_EQ(check_password(&first_record, KNOWN_PASSWORD, nullptr), RC_OK);
        else
            EXPECT_EQ(check_password_file_key(&record, &first_file, "f.pwd", nullptr), RC_OK);
    }
}

TEST(Credential, PasswordsAndNodeNames)
{
    const std::string longest(MAX_PASSWORD_LENGTH, 'p');
    EXPECT_TRUE(password_valid("a"));
    // The space and the tilde are the two ends of printable ASCII, 0x20 and 0x7e, and both are
    // allowed, even a space in front.
    EXPECT_TRUE(password_valid(" ~!"));
    EXPECT_TRUE(password_valid(longest.c_str()));
    EXPECT_FALSE(password_valid(""));
    EXPECT_FALSE(password_valid((longest + "p").c_str()));
    EXPECT_FALSE(password_valid("tab\there"));
    // 0x7f lies just past the tilde and is refused in the middle of a password as well as alone;
    // the last case has the two UTF-8 bytes of an accented letter, both above 0x7f.
    EXPECT_FALSE(password_valid("del\x7fhere"));
    EXPECT_FALSE(password_valid("\x7f"));
    EXPECT_FALSE(password_valid("caf\xc3\xa9"));

    NodeName upper;
    // Digits, dot, underscore and hyphen pass through unchanged; only the letters are raised to
    // upper case.
    EXPECT_TRUE(node_name_from("ostrelda1.db_2-a", &upper));
    EXPECT_STREQ(upper.text, "OSTRELDA1.DB_2-A");
    // A dot is refused only in front, which keeps out "." and ".." while the name above keeps its
    // inner one. The last entry is made of allowed letters and fails by its length alone.
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "../x", "a b", "n\xc3\xa9",
                            "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"})
        EXPECT_FALSE(node_name_from(bad, &upper)) << bad;
}

} // namespace
