// What the common terminals send for the keys the editor uses, with Shift and without, and
// for the other keys they send, is one table of rows, terminal by terminal:
// tests/console/terminal_keys.h, which the decoder's test runs row by row. No mode change
// is ever sent to the terminal, so it stays in normal cursor and numeric keypad mode unless
// a program before this one left it otherwise.
//
// Shift does not change an editing key: Shift+Left is Left, Shift+Insert is Insert. Ctrl
// and Alt do: Ctrl+Left, Alt+Left, Ctrl+Delete ... are other keys, ignored (the second
// parameter of ESC [ 1 ; 5 D and the like says which: 3 Alt, 5 Ctrl, 4, 6, 7, 8 and up with
// Shift or more). The emulator trial presses Shift+Left, Shift+Right, Shift+Delete,
// Ctrl+Left, Ctrl+Right, Alt+Left, Ctrl+Delete and Alt+x in each emulator it runs.
//
// The keypad's arrows, Ins and Del (Num Lock off) send the same as the keys above in every
// one of them (but for mlterm's keypad Del, which sends nothing at all); its other keys and
// the application keypad forms (ESC O p ... ESC O y), which only a mode change would bring,
// are ignored. Every other key they send is ignored whole (the table's ignored rows).
//
// Where two send the same bytes for different keys:
//   ESC O D, ESC O C  Left/Right in application cursor mode (every terminal above but the
//                     Linux console's normal setup), Ctrl+Left/Ctrl+Right in PuTTY: Left and
//                     Right win, since a cursor mode left on by another program must not
//                     break the arrows, and Ctrl+Left moving one column is harmless.
//   ESC [ P           Delete in st, F4 in PuTTY's SCO keyboard (not its default): Delete wins,
//                     st's default.
//   DEL (127)         Backspace in every default above, Ctrl+Delete in PuTTY (and pterm),
//                     Delete in PuTTY's SCO keyboard: Backspace wins.
//   BS (8)            Backspace where the terminal is set to send ^H (vt100, vt220, a PuTTY
//                     option), Ctrl+Backspace in xterm, VTE, kitty: Backspace either way.
//   ESC [ L, ESC [ M  Ctrl+Insert and Ctrl+Delete in st, Insert and F1 in PuTTY's SCO
//                     keyboard: ignored, as neither is a default's plain Insert or Delete.
// macOS Terminal has no Insert key (nor Home and End, which scroll its window): there the
// line is edited in overwrite mode only; nothing the program could send would change that.
//
// Sources: Debian's terminfo (ncurses-term 6.4, `infocmp -1 -x` of xterm-256color,
// vte-256color, konsole, rxvt-unicode-256color, st-256color, kitty, alacritty, foot, linux,
// tmux-256color, screen-256color, putty-256color, putty-sco, nsterm-256color: kcub1, kcuf1,
// kich1, kdch1, kbs, khome, kend and the modified keys kLFT, kRIT, kIC, kDC, kLFT5, kDC5;
// xterm+pcc0 to xterm+pcc3 for xterm's modifyCursorKeys forms).
// Terminfo lists the application cursor form (kcub1=ESC O D) where the terminal, outside
// smkx, sends ESC [ D; the normal forms and st's ESC [ 4 h and ESC [ P (sent when the
// keypad is not in application mode) come from the emulators' own key tables: xterm's
// ctlseqs ("PC-Style Function Keys"), st's config.def.h key table (ESC [ 4 l and ESC [ 2 K
// for Shift+Insert and Shift+Delete), rxvt-unicode's manual
// (urxvt(7), "Key Codes"), the Linux console's keymap (man console_codes, "Linux Console
// Private CSI Sequences" and the default keymap), PuTTY's manual (4.4, "The Keyboard panel").
// Every terminal in the table but the Linux console, tmux, GNU screen and macOS Terminal is run
// with these keys, set up as it comes, in the emulator trial (tests/console/test_emulators.py),
// and sent the bytes shown.
//
// What the decoder delivers for them, in the codes of key_codes.h (an extended key as
// KEY_PREFIX_EXTENDED and its scan code):
//
//   bytes                        key                       codes
//   32..126                      a printable character     the byte
//   CR, LF, CR LF                Enter                     KEY_ENTER (an LF right after a CR
//                                                          is dropped)
//   127, 8                       Backspace                 KEY_BACKSPACE
//   1..31 others                 Tab, Ctrl+C, ...          the byte (the editor ignores them)
//   ESC [ D, ESC O D             Left                      KEY_SCAN_LEFT
//   ESC [ 1;2 D, ESC [ 2 D,      Shift+Left
//   ESC [ >1;2 D, ESC O 2 D,
//   ESC [ d
//   ESC [ C, ESC O C             Right                     KEY_SCAN_RIGHT
//   (as Left, with C and c)      Shift+Right
//   ESC [ 2 ~, ESC [ 4 h         Insert                    KEY_SCAN_INSERT
//   ESC [ 2;2 ~, ESC [ 2 $,      Shift+Insert
//   ESC [ 4 l
//   ESC [ 3 ~, ESC [ P           Delete                    KEY_SCAN_DELETE
//   ESC [ 3;2 ~, ESC [ 3 $,      Shift+Delete
//   ESC [ 2 K
//   ESC [ params inter. final    any other CSI sequence:   KEY_IGNORED
//                                Up/Down, Home/End, PgUp/PgDn, F5-F12, a key with Ctrl
//                                or Alt (ESC [ 1 ; 5 D is Ctrl+Left), the paste markers
//                                ESC [ 200 ~ and ESC [ 201 ~
//   ESC [ params $               rxvt's other shifted keys KEY_IGNORED
//   ESC [ [ final                F1-F5 of the Linux console KEY_IGNORED
//   ESC O params final           any other SS3 sequence:   KEY_IGNORED
//                                F1-F4, Home/End, keypad keys
//   ESC ESC sequence             Alt with a sequence key   KEY_IGNORED
//   ESC ESC, then a byte but     Alt+Escape, and then that KEY_IGNORED, then the byte's key
//   [ or O                       byte as a key of its own
//   ESC byte, ESC UTF-8 char     Alt with a character      KEY_IGNORED
//   ESC, then nothing in time    Escape                    KEY_IGNORED
//   UTF-8 lead + continuations   a non-ASCII character     KEY_IGNORED
//   NUL, a stray byte >= 128     Ctrl+Space, noise         KEY_IGNORED
//
// A sequence broken by a byte that cannot belong to it (a control character, DEL or a byte
// from 128 up) counts as one ignored key, and that byte is then decoded afresh. A sequence
// cut off by the timeout or by end of input is one ignored key too. So no byte from the
// terminal is ever delivered as 0 or 224, and nothing of a sequence reaches the line.
#include "console/key_decoder.h"

#include "console/console.h"

#include <string.h>

namespace {

enum DecoderState : int {
    GROUND = 0,   // between keys
    ESCAPE,       // after ESC (or ESC ESC)
    CSI,          // after ESC [
    CSI_BRACKET,  // after ESC [ [: one final byte follows
    SS3,          // after ESC O
    UTF8,         // inside a multi-byte character
};

constexpr int ESC = 27;
constexpr int CR = 13;
constexpr int LF = 10;
constexpr int DEL = 127;
constexpr int BS = 8; // the byte some terminals send for Backspace (and Ctrl+H)

struct Output {
    int* codes;
    size_t count;
};

void emit(Output* out, int code)
{
    out->codes[out->count++] = code;
}

void emit_extended(Output* out, int scan_code)
{
    emit(out, KEY_PREFIX_EXTENDED);
    emit(out, scan_code);
}

bool is_parameter(int byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(int byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// Returns the number of continuation bytes that follow a UTF-8 lead byte, or 0 for a byte
// that does not start a multi-byte character.
int utf8_continuations(int byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return 1;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 2;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 3;
    return 0;
}

void start_sequence(KeyDecoder* decoder, int state)
{
    decoder->state = state;
    decoder->intermediate = false;
    decoder->parameter_count = 0;
}

void end_sequence(KeyDecoder* decoder)
{
    decoder->state = GROUND;
    decoder->alt = false;
}

bool parameters_are(const KeyDecoder* decoder, const char* text)
{
    size_t length = strlen(text);
    return decoder->parameter_count == length && memcmp(decoder->parameters, text, length) == 0;
}

void add_parameter(KeyDecoder* decoder, int byte)
{
    if (decoder->parameter_count < DECODER_PARAMETER_ROOM)
        decoder->parameters[decoder->parameter_count] = static_cast<char>(byte);
    if (decoder->parameter_count <= DECODER_PARAMETER_ROOM)
        ++decoder->parameter_count; // one past the room marks "too long to be a key we know"
}

// Returns whether the sequence so far is plain: no Alt, no intermediate byte.
bool plain(const KeyDecoder* decoder)
{
    return !decoder->alt && !decoder->intermediate;
}

// Returns whether the sequence so far is plain and has exactly the parameters in one of
// the texts of forms (a list ending in nullptr).
bool plain_with(const KeyDecoder* decoder, const char* const* forms)
{
    if (!plain(decoder))
        return false;
    for (const char* const* form = forms; *form != nullptr; ++form)
        if (parameters_are(decoder, *form))
            return true;
    return false;
}

// The parameters of an arrow key alone, and with Shift alone (xterm's forms, set up with
// modifyCursorKeys 2, 1 and 3).
const char* const ARROW[] = {"", "1;2", "2", ">1;2", nullptr};
// The parameters of Insert or Delete in the ESC [ n ~ form, alone and with Shift alone.
const char* const INSERT_TILDE[] = {"2", "2;2", nullptr};
const char* const DELETE_TILDE[] = {"3", "3;2", nullptr};
const char* const NONE[] = {"", nullptr};
const char* const TWO[] = {"2", nullptr};
const char* const THREE[] = {"3", nullptr};
const char* const FOUR[] = {"4", nullptr};

void finish_csi(KeyDecoder* decoder, int final_byte, Output* out)
{
    if ((final_byte == 'D' && plain_with(decoder, ARROW)) ||
        (final_byte == 'd' && plain_with(decoder, NONE)))
        emit_extended(out, KEY_SCAN_LEFT);
    else if ((final_byte == 'C' && plain_with(decoder, ARROW)) ||
             (final_byte == 'c' && plain_with(decoder, NONE)))
        emit_extended(out, KEY_SCAN_RIGHT);
    else if ((final_byte == '~' && plain_with(decoder, INSERT_TILDE)) ||
             (final_byte == '$' && plain_with(decoder, TWO)) ||
             ((final_byte == 'h' || final_byte == 'l') && plain_with(decoder, FOUR)))
        emit_extended(out, KEY_SCAN_INSERT);
    else if ((final_byte == '~' && plain_with(decoder, DELETE_TILDE)) ||
             (final_byte == '$' && plain_with(decoder, THREE)) ||
             (final_byte == 'P' && plain_with(decoder, NONE)) ||
             (final_byte == 'K' && plain_with(decoder, TWO)))
        emit_extended(out, KEY_SCAN_DELETE);
    else
        emit(out, KEY_IGNORED);
    end_sequence(decoder);
}

// The parameters of an arrow key in the ESC O form, alone and with Shift alone (xterm's
// modifyCursorKeys 0).
const char* const SS3_ARROW[] = {"", "2", nullptr};

void finish_ss3(KeyDecoder* decoder, int final_byte, Output* out)
{
    if (final_byte == 'D' && plain_with(decoder, SS3_ARROW))
        emit_extended(out, KEY_SCAN_LEFT);
    else if (final_byte == 'C' && plain_with(decoder, SS3_ARROW))
        emit_extended(out, KEY_SCAN_RIGHT);
    else
        emit(out, KEY_IGNORED);
    end_sequence(decoder);
}

void decode_ground(KeyDecoder* decoder, int byte, Output* out)
{
    bool after_cr = decoder->after_cr;
    decoder->after_cr = false;
    if (byte == ESC) {
        start_sequence(decoder, ESCAPE);
    } else if (byte == CR) {
        emit(out, KEY_ENTER);
        decoder->after_cr = true;
    } else if (byte == LF) {
        if (!after_cr)
            emit(out, KEY_ENTER);
    } else if (byte == DEL || byte == BS) {
        emit(out, KEY_BACKSPACE);
    } else if (byte == 0) {
        emit(out, KEY_IGNORED);
    } else if (byte < 128) {
        emit(out, byte);
    } else if (utf8_continuations(byte) > 0) {
        decoder->state = UTF8;
        decoder->utf8_remaining = utf8_continuations(byte);
    } else {
        emit(out, KEY_IGNORED);
    }
}

// Ends a sequence that byte cannot belong to as one ignored key, and decodes byte afresh.
void break_sequence(KeyDecoder* decoder, int byte, Output* out)
{
    emit(out, KEY_IGNORED);
    end_sequence(decoder);
    decode_ground(decoder, byte, out);
}

void decode_byte(KeyDecoder* decoder, int byte, Output* out)
{
    switch (decoder->state) {
    case GROUND:
        decode_ground(decoder, byte, out);
        return;
    case ESCAPE:
        decoder->after_cr = false;
        if (byte == '[') {
            start_sequence(decoder, CSI);
        } else if (byte == 'O') {
            start_sequence(decoder, SS3);
        } else if (decoder->alt) {
            // ESC ESC and a byte that starts no sequence (a third ESC too): the two were
            // Alt+Escape, a key whole, and the byte begins the next key, as Windows reports
            // the same keys.
            break_sequence(decoder, byte, out);
        } else if (byte == ESC) {
            decoder->alt = true;
        } else if (utf8_continuations(byte) > 0) {
            // Alt with a non-ASCII character: the whole character is part of the one key.
            decoder->state = UTF8;
            decoder->utf8_remaining = utf8_continuations(byte);
            decoder->alt = false;
        } else {
            emit(out, KEY_IGNORED);
            end_sequence(decoder);
        }
        return;
    case CSI:
        if (byte == '[' && decoder->parameter_count == 0 && !decoder->intermediate)
            decoder->state = CSI_BRACKET;
        else if (is_parameter(byte) && !decoder->intermediate)
            add_parameter(decoder, byte);
        else if (byte == '$' && decoder->parameter_count > 0 && !decoder->intermediate)
            finish_csi(decoder, byte, out); // rxvt's shifted keys end in $
        else if (is_intermediate(byte))
            decoder->intermediate = true;
        else if (is_final(byte))
            finish_csi(decoder, byte, out);
        else
            break_sequence(decoder, byte, out);
        return;
    case CSI_BRACKET:
        if (is_final(byte)) {
            emit(out, KEY_IGNORED);
            end_sequence(decoder);
        } else {
            break_sequence(decoder, byte, out);
        }
        return;
    case SS3:
        if (is_parameter(byte) && !decoder->intermediate)
            add_parameter(decoder, byte);
        else if (is_intermediate(byte))
            decoder->intermediate = true;
        else if (is_final(byte))
            finish_ss3(decoder, byte, out);
        else
            break_sequence(decoder, byte, out);
        return;
    case UTF8:
        if (byte >= 0x80 && byte <= 0xBF) {
            if (--decoder->utf8_remaining == 0) {
                emit(out, KEY_IGNORED);
                end_sequence(decoder);
            }
        } else {
            break_sequence(decoder, byte, out);
        }
        return;
    default:
        return;
    }
}

} // namespace

void key_decoder_reset(KeyDecoder* decoder)
{
    memset(decoder, 0, sizeof *decoder);
}

size_t key_decoder_feed(KeyDecoder* decoder, int event, int* codes)
{
    Output out = {codes, 0};
    if (event == DECODER_TIMEOUT || event == DECODER_END_OF_INPUT) {
        // An unfinished sequence is complete as it stands: one key, and an ignored one.
        if (decoder->state != GROUND) {
            emit(&out, KEY_IGNORED);
            end_sequence(decoder);
        }
        if (event == DECODER_END_OF_INPUT)
            decoder->after_cr = false;
    } else if (event >= 0 && event <= 255) {
        decode_byte(decoder, event, &out);
    }
    return out.count;
}

bool key_decoder_awaits_timeout(const KeyDecoder* decoder)
{
    return decoder->state == ESCAPE || decoder->state == CSI || decoder->state == CSI_BRACKET ||
           decoder->state == SS3;
}
