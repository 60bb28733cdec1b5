// The key decoder: every row of the terminal key table (terminal_keys.h), and one table of
// terminal input (bytes, timeouts, end of input) with the key codes the console delivers
// for it.
#include "console/key_decoder.h"

#include "case_name.h"
#include "terminal_keys.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

// Names a row in a failure by terminal and key, not its bytes (found by its type's namespace).
void PrintTo(const TerminalKey& row, std::ostream* out) { *out << row.terminal << " " << row.key; }

namespace {

constexpr std::string_view T = "<timeout>"; // the escape timeout expires here
constexpr std::string_view E = "<end>";     // input ends here

constexpr int IGNORED = KEY_IGNORED;

struct DecoderCase {
    const char* name;
    std::vector<std::string_view> input; // byte strings, T and E
    std::vector<int> codes;
};

// Feeds events (bytes, DECODER_TIMEOUT, DECODER_END_OF_INPUT) to a fresh decoder; returns
// every code it yields.
std::vector<int> decode_events(const std::vector<int>& events)
{
    KeyDecoder decoder;
    key_decoder_reset(&decoder);
    std::vector<int> all;
    for (int event : events) {
        int codes[DECODER_MAX_CODES];
        size_t count = key_decoder_feed(&decoder, event, codes);
        all.insert(all.end(), codes, codes + count);
    }
    return all;
}

// Appends bytes to events, one event a byte.
void add_bytes(std::vector<int>* events, std::string_view bytes)
{
    for (char byte : bytes)
        events->push_back(static_cast<unsigned char>(byte));
}

// Feeds input to a fresh decoder; returns every code it yields.
std::vector<int> decode(const std::vector<std::string_view>& input)
{
    std::vector<int> events;
    for (std::string_view piece : input) {
        if (piece == T)
            events.push_back(DECODER_TIMEOUT);
        else if (piece == E)
            events.push_back(DECODER_END_OF_INPUT);
        else
            add_bytes(&events, piece);
    }
    return decode_events(events);
}

// Returns the codes a key should decode to, once for each key in the row.
std::vector<int> expected_codes(const TerminalKey& row)
{
    if (row.decoded >= KEY_EXTENDED_OFFSET)
        return {KEY_PREFIX_EXTENDED, row.decoded - KEY_EXTENDED_OFFSET};
    if (row.decoded != KEY_IGNORED)
        return {row.decoded};
    // An ignored row may hold several keys; each is one ignored code.
    std::vector<int> codes;
    for (size_t i = 0; i < row.bytes.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(row.bytes[i]);
        bool starts_key = byte == 0x1b ? (i == 0 || row.bytes[i - 1] != 0x1b) : (byte >= 0xc0);
        if (starts_key)
            codes.push_back(IGNORED);
    }
    return codes;
}

class TerminalKeys : public testing::TestWithParam<TerminalKey> {};

// Between two characters, so that a key that leaked a byte into the line, or swallowed
// the character after it, would show.
TEST_P(TerminalKeys, DecodeWhole)
{
    const TerminalKey& row = GetParam();
    std::vector<int> expected = {'a'};
    std::vector<int> codes = expected_codes(row);
    expected.insert(expected.end(), codes.begin(), codes.end());
    expected.push_back('b');
    std::string input = "a" + std::string(row.bytes) + "b";
    EXPECT_EQ(decode({input}), expected);
}

// By terminal and key, without the row's place, so that a row added above leaves it alone.
std::string terminal_key_name(const testing::TestParamInfo<TerminalKey>& info)
{
    return case_name((std::string(info.param.terminal) + " " + info.param.key).c_str());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeys, testing::ValuesIn(TERMINAL_KEYS),
                         terminal_key_name);

const DecoderCase DECODER_CASES[] = {
    {"printable", {"a Z~"}, {'a', ' ', 'Z', '~'}},
    {"CR", {"a\r"}, {'a', 13}},
    {"LF", {"a\n"}, {'a', 13}},
    {"CR LF is one Enter", {"a\r\nb"}, {'a', 13, 'b'}},
    {"CR, CR LF, LF", {"\r\r\n\n"}, {13, 13, 13}},
    {"LF after a CR and a key", {"\ra\n"}, {13, 'a', 13}},
    {"DEL and BS are Backspace", {"\x7f\b"}, {8, 8}},
    {"control keys pass as themselves", {"\x03\x11\x13\t\x1a"}, {3, 17, 19, 9, 26}},
    {"NUL is one ignored key", {std::string_view("\0a", 2)}, {IGNORED, 'a'}},
    {"left", {"\x1b[D"}, {LEFT}},
    {"left, SS3", {"\x1bOD"}, {LEFT}},
    {"right", {"\x1b[C"}, {RIGHT}},
    {"right, SS3", {"\x1bOC"}, {RIGHT}},
    {"insert", {"\x1b[2~"}, {INSERT}},
    {"delete", {"\x1b[3~"}, {DELETE}},
    {"keys between editing keys", {"a\x1b[Db\x1b[3~c"}, {'a', LEFT, 'b', DELETE, 'c'}},
    {"up and down", {"\x1b[A\x1b[B\x1bOA"}, {IGNORED, IGNORED, IGNORED}},
    {"home and end, every form",
     {"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[F\x1bOF\x1b[4~\x1b[8~"},
     {IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED}},
    {"page up and down", {"\x1b[5~\x1b[6~"}, {IGNORED, IGNORED}},
    {"F1-F4, SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {IGNORED, IGNORED, IGNORED, IGNORED}},
    {"F1-F5, CSI", {"\x1b[11~\x1b[[A\x1b[[E"}, {IGNORED, IGNORED, IGNORED}},
    {"F5-F12, CSI", {"\x1b[15~\x1b[21~\x1b[23~\x1b[24~"}, {IGNORED, IGNORED, IGNORED, IGNORED}},
    {"editing keys with Ctrl or Alt",
     {"\x1b[1;5D\x1b[1;3C\x1b[2;5~\x1b[3;3~\x1bO5D\x1b[2^"},
     {IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED}},
    {"editing keys with Shift", {"\x1b[1;2C\x1b[2$\x1b[d\x1b[3;2~"}, {RIGHT, INSERT, LEFT, DELETE}},
    // rxvt's $ ends a sequence only after a parameter; right after ESC [ it is an
    // intermediate byte, and the final byte after it belongs to the same ignored key.
    {"a dollar right after ESC [ is no final byte", {"\x1b[$Da\x1b[$~b"}, {IGNORED, 'a', IGNORED, 'b'}},
    {"Shift with other parameters is not Shift",
     {"\x1b[1;2~\x1b[2;2D\x1b[1;22D\x1b[12D\x1b[4;2~\x1b[3K\x1b[2;2$\x1bO1;2D"},
     {IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED, IGNORED}},
    {"alt with a character", {"\x1b" "a\x1b\r\x1b\x7f"}, {IGNORED, IGNORED, IGNORED}},
    {"alt with left", {"\x1b\x1b[D"}, {IGNORED}},
    {"alt with @", {"\x1b@a"}, {IGNORED, 'a'}},
    // Escape Escape is Alt+Escape, a key whole; a byte after it that starts no sequence is
    // the next key, and Escape Escape [ D above is Alt+Left as rxvt sends it.
    {"escape escape, then a character",
     {"ab\x1b\x1b@c\x1b\x1bxd"},
     {'a', 'b', IGNORED, '@', 'c', IGNORED, 'x', 'd'}},
    {"escape escape, then Enter or a non-ASCII character",
     {"\x1b\x1b\r\x1b\x1b\xc3\xa9"},
     {IGNORED, 13, IGNORED, IGNORED}},
    {"escape escape, then nothing in time", {"\x1b\x1b", T, "a"}, {IGNORED, 'a'}},
    {"escape escape escape, then a character", {"\x1b\x1b\x1b@a"}, {IGNORED, IGNORED, 'a'}},
    {"alt with a non-ASCII character", {"\x1b\xc3\xa9"}, {IGNORED}},
    {"escape alone", {"\x1b", T, "a"}, {IGNORED, 'a'}},
    {"escape typed twice", {"\x1b", T, "\x1b", T}, {IGNORED, IGNORED}},
    {"escape escape, then a sequence", {"\x1b\x1b\x1b[D"}, {IGNORED, LEFT}},
    {"alt with [ or O, then nothing", {"\x1b[", T, "\x1bO", T}, {IGNORED, IGNORED}},
    {"a timeout outside a sequence changes nothing", {"a", T, "b"}, {'a', 'b'}},
    {"sequence cut off by end of input", {"\x1b[1;5", E}, {IGNORED}},
    {"escape cut off by end of input", {"ab\x1b", E}, {'a', 'b', IGNORED}},
    {"bracketed paste", {"\x1b[200~ab\x1b[201~"}, {IGNORED, 'a', 'b', IGNORED}},
    {"long parameters", {"\x1b[12345678901234567890~"}, {IGNORED}},
    {"non-ASCII characters", {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"}, {'a', IGNORED, IGNORED, IGNORED, 'z'}},
    {"character cut off by end of input", {"\xe2\x82", E}, {IGNORED}},
    {"byte 224 is no prefix", {"\xe0Kx"}, {IGNORED, 'K', 'x'}},
    {"stray bytes from 128 up", {"\x80\xbf\xc0\xff"}, {IGNORED, IGNORED, IGNORED, IGNORED}},
    {"sequence broken by a control key", {"\x1b[1\r"}, {IGNORED, 13}},
    {"sequence broken by DEL", {"\x1b[\x7f"}, {IGNORED, 8}},
    {"sequence broken by a new one", {"\x1b[1\x1b[D"}, {IGNORED, LEFT}},
    {"character broken by a key", {"\xe2\x82z"}, {IGNORED, 'z'}},
};

class Decoder : public testing::TestWithParam<DecoderCase> {};

TEST_P(Decoder, Codes)
{
    EXPECT_EQ(decode(GetParam().input), GetParam().codes);
}

// Names a case in CTest's listing by its name, not its bytes.
void PrintTo(const DecoderCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Input, Decoder, testing::ValuesIn(DECODER_CASES),
                         case_name<DecoderCase>);

// The console waits with a timeout only inside an escape sequence; anywhere else it blocks,
// so a slow typist's next key is never taken for the end of one.
TEST(Decoder, AwaitsTimeoutOnlyInsideEscapeSequences)
{
    const struct {
        std::string_view input;
        bool awaits;
    } cases[] = {
        {"", false},         {"a", false},       {"\x1b", true},  {"\x1b\x1b", true},
        {"\x1b[", true},     {"\x1b[1;", true},  {"\x1bO", true}, {"\x1b[[", true},
        {"\x1b[D", false},   {"\xc3", false},    {"\r", false},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        key_decoder_reset(&decoder);
        int codes[DECODER_MAX_CODES];
        for (char byte : c.input)
            key_decoder_feed(&decoder, static_cast<unsigned char>(byte), codes);
        EXPECT_EQ(key_decoder_awaits_timeout(&decoder), c.awaits) << testing::PrintToString(c.input);
    }
}

// A key a typist presses, as the terminal sends it, and the codes it must decode to.
struct TypedKey {
    std::string name;
    std::string bytes;
    std::vector<int> codes;
};

// Every key of the terminal key table; each printable character, and Enter; Alt with each
// printable character but [ and O (ESC [ and ESC O start the sequences, whatever comes
// next); Alt+Escape; Alt with each one-key sequence of the table as rxvt sends it (ESC
// before the key's own bytes); and Escape alone.
std::vector<TypedKey> typed_keys()
{
    std::vector<TypedKey> keys;
    for (const TerminalKey& row : TERMINAL_KEYS) {
        std::string name = std::string(row.terminal) + " " + row.key;
        keys.push_back({name, std::string(row.bytes), expected_codes(row)});
        bool one_sequence = row.bytes.size() > 2 && row.bytes[0] == '\x1b' &&
                            (row.bytes[1] == '[' || row.bytes[1] == 'O') &&
                            (row.decoded != KEY_IGNORED || expected_codes(row).size() == 1);
        if (one_sequence)
            keys.push_back({"Alt with " + name, "\x1b" + std::string(row.bytes), {IGNORED}});
    }
    for (char c = ' '; c <= '~'; ++c) {
        keys.push_back({std::string("character ") + c, std::string(1, c), {c}});
        if (c != '[' && c != 'O')
            keys.push_back({std::string("Alt+") + c, std::string("\x1b") + c, {IGNORED}});
    }
    keys.push_back({"Enter", "\r", {13}});
    keys.push_back({"Alt+Escape", "\x1b\x1b", {IGNORED}});
    keys.push_back({"Escape", "\x1b", {IGNORED}});
    return keys;
}

// Returns whether next must come apart from key, after the escape timeout: Escape alone is
// Escape only when nothing follows it in time (else it is Alt with what follows), and
// Alt+Escape followed at once by [ or O is the start of Alt with a sequence key.
bool must_come_apart(const TypedKey& key, const TypedKey& next)
{
    if (key.name == "Escape")
        return true;
    return key.name == "Alt+Escape" && (next.bytes[0] == '[' || next.bytes[0] == 'O');
}

// Random keys, each pair arriving together (in one read, or typed ahead) or apart (the
// escape timeout between them), decode to the keys typed, one after the other: no key
// takes a byte of the next one, and none depends on whether the next came with it.
TEST(Decoder, KeysTypedInAnyOrderAndTimingDecodeToThoseKeys)
{
    const std::vector<TypedKey> keys = typed_keys();
    std::mt19937 random(35);
    for (int round = 0; round < 20000; ++round) {
        size_t count = 1 + random() % 8;
        std::vector<const TypedKey*> typed;
        for (size_t i = 0; i < count; ++i)
            typed.push_back(&keys[random() % keys.size()]);
        std::vector<int> events;
        std::vector<int> expected;
        std::string typing; // the keys, with "|" where the timeout expires between two
        for (size_t i = 0; i < count; ++i) {
            add_bytes(&events, typed[i]->bytes);
            expected.insert(expected.end(), typed[i]->codes.begin(), typed[i]->codes.end());
            typing += typed[i]->name;
            if (i + 1 == count) {
                events.push_back(DECODER_END_OF_INPUT);
            } else if (must_come_apart(*typed[i], *typed[i + 1]) || random() % 2 == 0) {
                events.push_back(DECODER_TIMEOUT);
                typing += " | ";
            } else {
                typing += ", ";
            }
        }
        std::vector<int> codes = decode_events(events);
        if (codes != expected) {
            ADD_FAILURE() << "round " << round << ": " << typing << "\n  decoded "
                          << testing::PrintToString(codes) << "\n  typed   "
                          << testing::PrintToString(expected);
            return;
        }
    }
}

} // namespace
