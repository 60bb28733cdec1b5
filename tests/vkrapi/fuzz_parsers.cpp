// Random bytes through the stand-in's three readers: the client options file, the server's
// record and the client's password file. The first byte picks the reader. Whatever the
// bytes, a reader must not crash, and what it accepts must come back unchanged through
// its writer.
#include "credential.h"
#include "options.h"
#include "platform/file.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    Detail reason;
    char written[RECORD_TEXT_SIZE];
    switch (data[0] % 3) {
    case 0: {
        OptionsFile options;
        if (parse_options(text, length, &options, &reason) == RC_OK) {
            char upper[VKR_NAME_SIZE];
            if (memchr(options.node_name, '\0', sizeof options.node_name) == nullptr ||
                memchr(options.server_dir, '\0', sizeof options.server_dir) == nullptr ||
                !path_is_absolute(options.server_dir, strlen(options.server_dir)) ||
                !path_is_absolute(options.password_dir, strlen(options.password_dir)) ||
                (options.node_name[0] != '\0' && !normalise_node_name(options.node_name, upper)))
                abort();
        } else if (memchr(reason.text, '\0', sizeof reason.text) == nullptr) {
            abort();
        }
        break;
    }
    case 1: {
        NodeRecord record;
        NodeRecord again;
        if (parse_record(text, length, &record, &reason) != RC_OK)
            break;
        size_t out = format_record(&record, written, sizeof written);
        if (out != length || memcmp(written, text, length) != 0 ||
            parse_record(written, out, &again, &reason) != RC_OK || memcmp(&again, &record, sizeof record) != 0)
            abort();
        break;
    }
    case 2: {
        PasswordFile file;
        PasswordFile again;
        if (parse_password_file(text, length, &file, &reason) != RC_OK)
            break;
        size_t out = format_password_file(&file, written, sizeof written);
        if (out != length || memcmp(written, text, length) != 0 ||
            parse_password_file(written, out, &again, &reason) != RC_OK || memcmp(&again, &file, sizeof file) != 0)
            abort();
        break;
    }
    }
    return 0;
}
