// Random bytes through the stand-in's three readers: the client options file, the server's
// record and the client's password file. The first byte picks the reader. Whatever the
// bytes, a reader must not crash, and what it accepts must come back through its writer:
// unchanged, or, for a record or password file of the first layout, in the present one,
// which reads back the same. A record or password file of the present layout that is
// accepted is refused again with one of its bytes changed.
#include "client/options.h"
#include "files/file.h"
#include "server/credential.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Returns true when the text begins with the line header.
bool begins_with_line(const char* text, size_t length, const char* header)
{
    size_t n = strlen(header);
    return length > n && memcmp(text, header, n) == 0 && text[n] == '\n';
}

// Checks what a reader accepted against what its writer makes of it (see the top).
template <typename Value, typename Parse, typename Format>
void check_written_back(const char* text, size_t length, const Value& value, Parse parse,
                        Format format, const char* first_header, const char* header)
{
    char written[RECORD_TEXT_SIZE];
    Value again;
    Detail reason;
    size_t out = format(&value, written, sizeof written);
    if (out == 0 || parse(written, out, &again, &reason) != RC_OK ||
        memcmp(&again, &value, sizeof value) != 0 || !begins_with_line(written, out, header))
        abort();
    if (begins_with_line(text, length, first_header))
        return;
    if (out != length || memcmp(written, text, length) != 0)
        abort();
    // One byte changed, at a place and to a value that the text picks.
    size_t at = (static_cast<unsigned char>(text[length / 2]) * 7919u + length) % length;
    unsigned flip = 1 + static_cast<unsigned char>(text[length / 3]) % 255;
    written[at] = static_cast<char>(static_cast<unsigned char>(written[at]) ^ flip);
    if (parse(written, out, &again, &reason) == RC_OK)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    Detail reason;
    switch (data[0] % 3) {
    case 0: {
        OptionsFile options;
        if (parse_options(text, length, &options, &reason) == RC_OK) {
            NodeName upper;
            if (memchr(options.node_name, '\0', sizeof options.node_name) == nullptr ||
                memchr(options.server_dir, '\0', sizeof options.server_dir) == nullptr ||
                !path_is_absolute(options.server_dir, strlen(options.server_dir)) ||
                !path_is_absolute(options.password_dir, strlen(options.password_dir)) ||
                (options.node_name[0] != '\0' &&
                 (!node_name_from(options.node_name, &upper) ||
                  strcmp(upper.text, options.node.text) != 0)))
                abort();
        } else if (memchr(reason.text, '\0', sizeof reason.text) == nullptr) {
            abort();
        }
        break;
    }
    case 1: {
        NodeRecord record;
        if (parse_record(text, length, &record, &reason) == RC_OK)
            check_written_back(text, length, record, parse_record, format_record,
                               "vkr-node-record 1", "vkr-node-record 2");
        break;
    }
    case 2: {
        PasswordFile file;
        if (parse_password_file(text, length, &file, &reason) == RC_OK)
            check_written_back(text, length, file, parse_password_file, format_password_file,
                               "vkr-password-file 1", "vkr-password-file 2");
        break;
    }
    }
    return 0;
}
