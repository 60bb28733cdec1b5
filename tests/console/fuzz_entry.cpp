// Fuzz target: random terminal input through the key decoder and the line editor.
//
// Input: byte 0 picks the buffer's size, byte 1 how often the escape timeout expires
// (after every Nth byte that leaves the decoder inside a sequence; 0: never), the rest is
// what the terminal sends; end of input follows it. Entries are read until every key is
// used. Checked on every input:
//   - the decoder yields no code 0, and 224 only followed by one of the four scan codes;
//   - each entry's line is NUL-terminated, zeros after it, at most min(64, size - 1)
//     characters, all printable, and the bytes past the buffer are untouched;
//   - the echo holds only "*", " " and backspaces, and a model terminal fed it shows exactly
//     as many stars as the line has characters, nothing after them, and its cursor where a
//     model of the editor (the key table applied to a string) has its cursor and its line.
#include "console/key_decoder.h"
#include "line_editor.h"
#include "printable.h"
#include "scripted_console.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr size_t SIZES[] = {1, 2, 4, 16, 64, 65, 66, 1025};
constexpr size_t GUARD = 16; // bytes past the buffer that must stay untouched

void require(bool condition)
{
    if (!condition)
        abort();
}

// Returns the codes the console delivers for the input, checking the decoder on the way.
std::vector<int> decode(const uint8_t* data, size_t size, size_t timeout_every)
{
    KeyDecoder decoder;
    key_decoder_reset(&decoder);
    std::vector<int> all;
    size_t bytes_in_sequence = 0;
    auto feed = [&](int event) {
        int codes[DECODER_MAX_CODES];
        size_t count = key_decoder_feed(&decoder, event, codes);
        require(count <= DECODER_MAX_CODES);
        for (size_t i = 0; i < count; ++i) {
            require(codes[i] >= 1 && codes[i] <= 255);
            if (codes[i] == KEY_PREFIX_EXTENDED) {
                require(i + 1 < count);
                int scan = codes[i + 1];
                require(scan == KEY_SCAN_LEFT || scan == KEY_SCAN_RIGHT || scan == KEY_SCAN_INSERT ||
                        scan == KEY_SCAN_DELETE);
                all.push_back(codes[i++]);
            }
            all.push_back(codes[i]);
        }
    };
    for (size_t i = 0; i < size; ++i) {
        feed(data[i]);
        if (timeout_every != 0 && key_decoder_awaits_timeout(&decoder) &&
            ++bytes_in_sequence % timeout_every == 0)
            feed(DECODER_TIMEOUT);
    }
    feed(DECODER_END_OF_INPUT);
    return all;
}

// The editor as its key table describes it, over a string.
struct ModelEntry {
    std::string line;
    size_t cursor = 0;
    size_t keys_read = 0;
};

ModelEntry model_entry(const std::vector<int>& codes, size_t first, size_t limit)
{
    ModelEntry m;
    bool insert_mode = false;
    auto next = [&]() {
        size_t at = first + m.keys_read++;
        return at < codes.size() ? codes[at] : 13;
    };
    while (m.line.size() < 64) {
        int key = next();
        if (key == 0 || key == 224)
            key = next() + 128;
        if (key == 13)
            break;
        if (key == 8 && m.cursor > 0) {
            m.line.erase(--m.cursor, 1);
        } else if (key == 211 && m.cursor < m.line.size()) {
            m.line.erase(m.cursor, 1);
        } else if (key == 203 && m.cursor > 0) {
            --m.cursor;
        } else if (key == 205 && m.cursor < m.line.size()) {
            ++m.cursor;
        } else if (key == 210) {
            insert_mode = !insert_mode;
        } else if (printable_ascii(key)) {
            char c = static_cast<char>(key);
            if (insert_mode && m.line.size() < limit)
                m.line.insert(m.cursor++, 1, c);
            else if (!insert_mode && m.cursor < m.line.size())
                m.line[m.cursor++] = c;
            else if (!insert_mode && m.line.size() < limit)
                m.line.insert(m.cursor++, 1, c);
        }
    }
    return m;
}

// Feeds echo to a terminal line and checks what it shows against the model's entry.
void check_echo(const std::string& echo, const ModelEntry& model)
{
    std::vector<char> cells(128, '\0'); // '\0': never written
    size_t cursor = 0;
    for (char c : echo) {
        require(c == '*' || c == ' ' || c == '\b');
        if (c == '\b') {
            require(cursor > 0);
            --cursor;
        } else {
            require(cursor < cells.size());
            cells[cursor++] = c;
        }
    }
    for (size_t i = 0; i < cells.size(); ++i)
        require((cells[i] == '*') == (i < model.line.size()));
    require(cursor == model.cursor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t buffer_size = SIZES[data[0] % (sizeof SIZES / sizeof SIZES[0])];
    std::vector<int> codes = decode(data + 2, size - 2, data[1] % 8);

    scripted_console_load(codes);
    std::vector<char> buffer(buffer_size + GUARD);
    size_t keys_before = 0;
    size_t echo_before = 0;
    do {
        memset(buffer.data(), 'Z', buffer.size());
        size_t length = read_masked_line(buffer.data(), buffer_size);
        const ConsoleRecord& record = scripted_console_record();
        ModelEntry model = model_entry(codes, keys_before, buffer_size - 1);

        require(length <= 64 && length <= buffer_size - 1);
        require(length == model.line.size());
        require(memcmp(buffer.data(), model.line.data(), length) == 0);
        for (size_t i = 0; i < length; ++i)
            require(printable_ascii(static_cast<unsigned char>(buffer[i])));
        for (size_t i = length; i < buffer_size; ++i)
            require(buffer[i] == '\0');
        for (size_t i = buffer_size; i < buffer.size(); ++i)
            require(buffer[i] == 'Z');
        require(record.keys_read - keys_before == model.keys_read);
        check_echo(record.echo.substr(echo_before), model);
        require(!record.used_outside_entry);

        keys_before = record.keys_read;
        echo_before = record.echo.size();
    } while (keys_before < codes.size());
    return 0;
}
