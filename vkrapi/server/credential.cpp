#include "server/credential.h"

#include "printable.h"
#include "secure/secret.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace {

// Both files end in a checksum line, "sha256 " and the SHA-256 of every byte before it, so
// that a damaged file is told from a wrong password. Files of the first layout (header
// "... 1", no checksum line) are still read, and are written in the present layout on the
// next change. A file is of the present layout exactly when it ends in a checksum line;
// no first-layout file does (its last line is set-at or client-key), and no change of one
// byte of a present-layout file gets it read as a first-layout one: a file that still ends
// in a checksum line fails the checksum, and one whose checksum line was broken still has
// the header "... 2", whose reader wants the checksum line.
constexpr const char* RECORD_HEADER = "vkr-node-record 2";       // first line of a record
constexpr const char* RECORD_HEADER_1 = "vkr-node-record 1";     // ... of the first layout
constexpr const char* PASSWORD_HEADER = "vkr-password-file 2";   // first line of a password file
constexpr const char* PASSWORD_HEADER_1 = "vkr-password-file 1"; // ... of the first layout
constexpr const char CHECKSUM_KEY[] = "sha256";                  // key of the last line
constexpr size_t CHECKSUM_LINE_LENGTH = sizeof CHECKSUM_KEY + 2 * KEY_SIZE + 1; // with " ", "\n"
constexpr const char CLIENT_KEY_LABEL[] = "Client Key";        // HMAC message of the client key

enum FieldKind {
    FIELD_NODE,   // an upper-case node name
    FIELD_UINT32, // a decimal number from minimum to maximum, no leading zero
    FIELD_HEX,    // size bytes as 2 * size lower-case hexadecimal digits
    FIELD_YES_NO, // a bool as "yes" or "no"
    FIELD_TIME,   // seconds since 1970 as a decimal number, no sign
};

// One line of a file, "key value": where its value lives in the struct that the file holds.
struct Field {
    const char* key;
    FieldKind kind;
    size_t offset;    // of the value in its struct
    size_t size;      // bytes, for FIELD_HEX
    uint32_t minimum; // for FIELD_UINT32
    uint32_t maximum; // for FIELD_UINT32
};

// A file's layout: its header line, then one line per field in this order, then the
// checksum line. The writer and the reader both follow it, so that no field can be
// written one way and read another.
struct FileFormat {
    const char* header;       // first line of the present layout
    const char* first_header; // first line of the first layout (no checksum line)
    const Field* fields;
    size_t field_count;
    ReturnCode invalid; // the code of a damaged file
};

const Field RECORD_FIELDS[] = {
    {"node", FIELD_NODE, offsetof(NodeRecord, node_name), 0, 0, 0},
    {"iterations", FIELD_UINT32, offsetof(NodeRecord, iterations), 0, MIN_ITERATIONS,
     MAX_ITERATIONS},
    {"salt", FIELD_HEX, offsetof(NodeRecord, salt), SALT_SIZE, 0, 0},
    {"stored-key", FIELD_HEX, offsetof(NodeRecord, stored_key), KEY_SIZE, 0, 0},
    {"min-length", FIELD_UINT32, offsetof(NodeRecord, min_length), 0, 1,
     static_cast<uint32_t>(MAX_PASSWORD_LENGTH)},
    {"expired", FIELD_YES_NO, offsetof(NodeRecord, expired), 0, 0, 0},
    {"set-at", FIELD_TIME, offsetof(NodeRecord, set_time), 0, 0, 0},
};

const Field PASSWORD_FILE_FIELDS[] = {
    {"node", FIELD_NODE, offsetof(PasswordFile, node_name), 0, 0, 0},
    {"iterations", FIELD_UINT32, offsetof(PasswordFile, iterations), 0, MIN_ITERATIONS,
     MAX_ITERATIONS},
    {"salt", FIELD_HEX, offsetof(PasswordFile, salt), SALT_SIZE, 0, 0},
    {"client-key", FIELD_HEX, offsetof(PasswordFile, client_key), KEY_SIZE, 0, 0},
};

const FileFormat RECORD_FORMAT = {RECORD_HEADER, RECORD_HEADER_1, RECORD_FIELDS,
                                  sizeof RECORD_FIELDS / sizeof RECORD_FIELDS[0],
                                  RC_RECORD_INVALID};
const FileFormat PASSWORD_FILE_FORMAT = {PASSWORD_HEADER, PASSWORD_HEADER_1, PASSWORD_FILE_FIELDS,
                                         sizeof PASSWORD_FILE_FIELDS /
                                             sizeof PASSWORD_FILE_FIELDS[0],
                                         RC_PASSWORD_FILE_INVALID};

// The checksum line, read as one more field where a file is of neither layout.
const Field CHECKSUM_FIELD = {CHECKSUM_KEY, FIELD_HEX, 0, KEY_SIZE, 0, 0};

#ifdef VKRAPI_TEST_HOOKS
uint32_t derivations = 0; // client keys derived from a password, for the tests
#endif

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the value of field (length bytes at value, on line) into target.
ReturnCode parse_value(const Field& field, void* target, const char* value, size_t length,
                       int line, ReturnCode invalid, Detail* detail)
{
    switch (field.kind) {
    case FIELD_NODE: {
        char name[VKR_NAME_SIZE];
        if (length > MAX_NODE_NAME_LENGTH)
            return detailed_failure(invalid, detail,
                                    "line %d (%s): name longer than %zu characters", line,
                                    field.key, MAX_NODE_NAME_LENGTH);
        memcpy(name, value, length);
        name[length] = '\0';
        NodeName node;
        if (!node_name_from(name, &node) || strcmp(name, node.text) != 0)
            return detailed_failure(invalid, detail, "line %d (%s): not an upper-case node name",
                                    line, field.key);
        memcpy(target, node.text, sizeof node.text);
        return RC_OK;
    }
    case FIELD_UINT32: {
        uint64_t number = 0;
        if (!parse_decimal(value, length, field.maximum, &number) || number < field.minimum)
            return detailed_failure(invalid, detail,
                                    "line %d (%s): not a number from %" PRIu32 " to %" PRIu32, line,
                                    field.key, field.minimum, field.maximum);
        *static_cast<uint32_t*>(target) = static_cast<uint32_t>(number);
        return RC_OK;
    }
    case FIELD_HEX: {
        uint8_t* bytes = static_cast<uint8_t*>(target);
        if (length != 2 * field.size)
            return detailed_failure(invalid, detail, "line %d (%s): not %zu hexadecimal digits",
                                    line, field.key, 2 * field.size);
        for (size_t i = 0; i < field.size; ++i) {
            int high = hex_value(value[2 * i]);
            int low = hex_value(value[2 * i + 1]);
            if (high < 0 || low < 0)
                return detailed_failure(invalid, detail, "line %d (%s): not %zu hexadecimal digits",
                                        line, field.key, 2 * field.size);
            bytes[i] = static_cast<uint8_t>(high * 16 + low);
        }
        return RC_OK;
    }
    case FIELD_YES_NO:
        if (length == 3 && memcmp(value, "yes", 3) == 0)
            *static_cast<bool*>(target) = true;
        else if (length == 2 && memcmp(value, "no", 2) == 0)
            *static_cast<bool*>(target) = false;
        else
            return detailed_failure(invalid, detail, "line %d (%s): neither yes nor no", line,
                                    field.key);
        return RC_OK;
    case FIELD_TIME: {
        uint64_t seconds = 0;
        if (!parse_decimal(value, length, INT64_MAX, &seconds))
            return detailed_failure(invalid, detail, "line %d (%s): not a time in seconds", line,
                                    field.key);
        *static_cast<int64_t*>(target) = static_cast<int64_t>(seconds);
        return RC_OK;
    }
    }
    return detailed_failure(invalid, detail, "line %d: unknown field kind", line);
}

// Parses "header\n" then one "key value\n" line per field of format, in order, into
// object, and nothing else; with sum not null, then the checksum line too, as one more
// field, into sum.
ReturnCode parse_fields(const char* text, size_t length, const char* header,
                        const FileFormat& format, void* object, uint8_t* sum, Detail* detail)
{
    const ReturnCode invalid = format.invalid;
    const size_t line_count = format.field_count + (sum != nullptr ? 1 : 0);
    size_t start = 0;
    for (size_t index = 0; index <= line_count; ++index) {
        int line = static_cast<int>(index + 1);
        const Field* field = index == 0                   ? nullptr
                             : index <= format.field_count ? &format.fields[index - 1]
                                                           : &CHECKSUM_FIELD;
        const char* expected = field == nullptr ? header : field->key;
        if (start >= length)
            return detailed_failure(invalid, detail, "truncated: ends before line %d (%s)", line,
                                    expected);
        const void* newline = memchr(text + start, '\n', length - start);
        if (newline == nullptr)
            return detailed_failure(invalid, detail, "truncated: line %d (%s) has no end", line,
                                    expected);
        size_t end = static_cast<size_t>(static_cast<const char*>(newline) - text);
        const char* content = text + start;
        size_t content_length = end - start;
        start = end + 1;
        for (size_t i = 0; i < content_length; ++i) {
            unsigned char c = static_cast<unsigned char>(content[i]);
            if (!printable_ascii(c))
                return detailed_failure(invalid, detail, "line %d: byte %u is not printable text",
                                        line, c);
        }
        if (field == nullptr) {
            if (content_length != strlen(header) || memcmp(content, header, content_length) != 0)
                return detailed_failure(invalid, detail, "line 1: not \"%s\"", header);
            continue;
        }
        size_t key_length = strlen(field->key);
        if (content_length <= key_length || memcmp(content, field->key, key_length) != 0 ||
            content[key_length] != ' ')
            return detailed_failure(invalid, detail, "line %d: \"%s\" expected", line, field->key);
        void* target = field == &CHECKSUM_FIELD ? static_cast<void*>(sum)
                                                : static_cast<char*>(object) + field->offset;
        ReturnCode rc = parse_value(*field, target, content + key_length + 1,
                                    content_length - key_length - 1, line, invalid, detail);
        if (rc != RC_OK)
            return rc;
    }
    if (start != length)
        return detailed_failure(invalid, detail, "line %zu: unexpected text after the last field",
                                line_count + 2);
    return RC_OK;
}

// Returns where the checksum line starts when text ends in one ("sha256 " and 64
// hexadecimal digits, at the start of a line), with *sum its value; else length.
size_t find_checksum_line(const char* text, size_t length, uint8_t* sum)
{
    if (length < CHECKSUM_LINE_LENGTH)
        return length;
    size_t start = length - CHECKSUM_LINE_LENGTH;
    const char* line = text + start;
    if ((start > 0 && text[start - 1] != '\n') || text[length - 1] != '\n' ||
        memcmp(line, CHECKSUM_KEY, sizeof CHECKSUM_KEY - 1) != 0 ||
        line[sizeof CHECKSUM_KEY - 1] != ' ')
        return length;
    const char* digits = line + sizeof CHECKSUM_KEY;
    for (size_t i = 0; i < KEY_SIZE; ++i) {
        int high = hex_value(digits[2 * i]);
        int low = hex_value(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return length;
        sum[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return start;
}

// Parses a file of either layout of format (see the top of this file) into object: a
// checksum line at the end is checked before anything else is read, so a damaged file
// says so.
ReturnCode parse_checked(const char* text, size_t length, const FileFormat& format, void* object,
                         Detail* detail)
{
    uint8_t sum[KEY_SIZE];
    size_t body = find_checksum_line(text, length, sum);
    if (body < length) {
        uint8_t actual[KEY_SIZE];
        if (!crypto_sha256(text, body, actual))
            return RC_CRYPTO_FAILED;
        if (memcmp(actual, sum, KEY_SIZE) != 0)
            return detailed_failure(format.invalid, detail,
                                    "its checksum does not match its contents: damaged or changed");
        return parse_fields(text, body, format.header, format, object, nullptr, detail);
    }
    size_t first_length = strlen(format.first_header);
    if (length > first_length && memcmp(text, format.first_header, first_length) == 0 &&
        text[first_length] == '\n')
        return parse_fields(text, length, format.first_header, format, object, nullptr, detail);
    // Neither layout: the present one's reader, with the checksum as one more field, says
    // where the text goes wrong.
    ReturnCode rc = parse_fields(text, length, format.header, format, object, sum, detail);
    return rc != RC_OK ? rc
                       : detailed_failure(format.invalid, detail, "its checksum line is not valid");
}

// Text being written into a caller's buffer; full once anything did not fit.
struct Writer {
    char* text;
    size_t capacity;
    size_t length;
    bool full;
};

void put_hex(Writer* out, const uint8_t* bytes, size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    if (out->full || out->length + 2 * size >= out->capacity) {
        out->full = true;
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        out->text[out->length++] = DIGITS[bytes[i] >> 4];
        out->text[out->length++] = DIGITS[bytes[i] & 15];
    }
    out->text[out->length] = '\0';
}

void put(Writer* out, const char* format, ...)
{
    if (out->full)
        return;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(out->text + out->length, out->capacity - out->length, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= out->capacity - out->length)
        out->full = true;
    else
        out->length += static_cast<size_t>(written);
}

// Ends the text with its checksum line (see the top of this file).
void put_checksum(Writer* out)
{
    uint8_t sum[KEY_SIZE];
    if (out->full || !crypto_sha256(out->text, out->length, sum)) {
        out->full = true;
        return;
    }
    put(out, "%s ", CHECKSUM_KEY);
    put_hex(out, sum, KEY_SIZE);
    put(out, "\n");
}

size_t finish(const Writer& out)
{
    return out.full ? 0 : out.length;
}

// Writes one "key value" line of field, its value read from object.
void put_field(Writer* out, const Field& field, const void* object)
{
    const char* value = static_cast<const char*>(object) + field.offset;
    put(out, "%s ", field.key);
    switch (field.kind) {
    case FIELD_NODE:
        put(out, "%s", value);
        break;
    case FIELD_UINT32: {
        uint32_t number;
        memcpy(&number, value, sizeof number);
        put(out, "%" PRIu32, number);
        break;
    }
    case FIELD_HEX:
        put_hex(out, reinterpret_cast<const uint8_t*>(value), field.size);
        break;
    case FIELD_YES_NO: {
        bool yes;
        memcpy(&yes, value, sizeof yes);
        put(out, "%s", yes ? "yes" : "no");
        break;
    }
    case FIELD_TIME: {
        int64_t seconds;
        memcpy(&seconds, value, sizeof seconds);
        put(out, "%" PRId64, seconds);
        break;
    }
    }
    put(out, "\n");
}

// Writes object as a file of the present layout of format into text (capacity bytes);
// returns its length, 0 if it did not fit (or the checksum could not be computed).
size_t format_fields(const FileFormat& format, const void* object, char* text, size_t capacity)
{
    Writer out = {text, capacity, 0, capacity == 0};
    put(&out, "%s\n", format.header);
    for (size_t i = 0; i < format.field_count; ++i)
        put_field(&out, format.fields[i], object);
    put_checksum(&out);
    return finish(out);
}

} // namespace

bool parse_decimal(const char* text, size_t length, uint64_t limit, uint64_t* value)
{
    if (length == 0 || length > 19 || (length > 1 && text[0] == '0'))
        return false;
    uint64_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (result > limit)
        return false;
    *value = result;
    return true;
}

bool password_valid(const char* password)
{
    size_t length = 0;
    for (; password[length] != '\0'; ++length) {
        if (length == MAX_PASSWORD_LENGTH)
            return false;
        unsigned char c = static_cast<unsigned char>(password[length]);
        if (!printable_ascii(c))
            return false;
    }
    return length > 0;
}

bool node_name_from(const char* name, NodeName* node)
{
    *node = NodeName{}; // the whole value, so that a copy of it into a record is all defined
    char* upper_name = node->text;
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        if (length == MAX_NODE_NAME_LENGTH) {
            upper_name[0] = '\0';
            return false;
        }
        char c = name[length];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
        // A leading '.' could make the record a hidden file or name the folder itself.
        if (!allowed || (length == 0 && c == '.')) {
            upper_name[0] = '\0';
            return false;
        }
        upper_name[length] = c;
    }
    upper_name[length] = '\0';
    return length > 0;
}

ReturnCode derive_client_key(const char* password, const uint8_t* salt, uint32_t iterations,
                             uint8_t* client_key)
{
#ifdef VKRAPI_TEST_HOOKS
    ++derivations;
#endif
    uint8_t salted[KEY_SIZE];
    bool ok = crypto_pbkdf2_sha256(password, strlen(password), salt, SALT_SIZE, iterations, salted,
                                   sizeof salted) &&
              crypto_hmac_sha256(salted, sizeof salted, CLIENT_KEY_LABEL,
                                 sizeof CLIENT_KEY_LABEL - 1, client_key);
    secure_wipe(salted, sizeof salted);
    return ok ? RC_OK : RC_CRYPTO_FAILED;
}

ReturnCode derive_stored_key(const uint8_t* client_key, uint8_t* stored_key)
{
    return crypto_sha256(client_key, KEY_SIZE, stored_key) ? RC_OK : RC_CRYPTO_FAILED;
}

ReturnCode check_password(const NodeRecord* record, const char* password, Detail* detail)
{
    uint8_t client_key[KEY_SIZE];
    uint8_t stored_key[KEY_SIZE];
    ReturnCode rc = derive_client_key(password, record->salt, record->iterations, client_key);
    if (rc == RC_OK)
        rc = derive_stored_key(client_key, stored_key);
    if (rc == RC_OK && !crypto_equal(stored_key, record->stored_key, KEY_SIZE))
        rc = detailed_failure(RC_WRONG_PASSWORD, detail, "%s", record->node_name);
    secure_wipe(client_key, sizeof client_key);
    secure_wipe(stored_key, sizeof stored_key);
    return rc;
}

ReturnCode check_password_file_key(const NodeRecord* record, const PasswordFile* file,
                                   const char* path, Detail* detail)
{
    if (strcmp(record->node_name, file->node_name) != 0 || record->iterations != file->iterations ||
        memcmp(record->salt, file->salt, SALT_SIZE) != 0)
        return detailed_failure(RC_PASSWORD_FILE_STALE, detail, "%s", path);
    uint8_t stored_key[KEY_SIZE];
    ReturnCode rc = derive_stored_key(file->client_key, stored_key);
    if (rc == RC_OK && !crypto_equal(stored_key, record->stored_key, KEY_SIZE))
        rc = detailed_failure(RC_PASSWORD_FILE_STALE, detail, "%s", path);
    secure_wipe(stored_key, sizeof stored_key);
    return rc;
}

ReturnCode make_credential(const char* password, uint32_t iterations, NodeRecord* record,
                           PasswordFile* file)
{
    record->iterations = iterations;
    if (!crypto_random(record->salt, SALT_SIZE))
        return RC_CRYPTO_FAILED;
    memcpy(file->node_name, record->node_name, sizeof file->node_name);
    file->iterations = iterations;
    memcpy(file->salt, record->salt, SALT_SIZE);
    ReturnCode rc = derive_client_key(password, record->salt, iterations, file->client_key);
    return rc != RC_OK ? rc : derive_stored_key(file->client_key, record->stored_key);
}

size_t format_record(const NodeRecord* record, char* text, size_t capacity)
{
    return format_fields(RECORD_FORMAT, record, text, capacity);
}

ReturnCode parse_record(const char* text, size_t length, NodeRecord* record, Detail* detail)
{
    memset(record, 0, sizeof *record);
    return parse_checked(text, length, RECORD_FORMAT, record, detail);
}

size_t format_password_file(const PasswordFile* file, char* text, size_t capacity)
{
    return format_fields(PASSWORD_FILE_FORMAT, file, text, capacity);
}

ReturnCode parse_password_file(const char* text, size_t length, PasswordFile* file,
                               Detail* detail)
{
    memset(file, 0, sizeof *file);
    return parse_checked(text, length, PASSWORD_FILE_FORMAT, file, detail);
}

#ifdef VKRAPI_TEST_HOOKS
uint32_t test_derivation_count()
{
    return derivations;
}
#endif
