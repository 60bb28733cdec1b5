/*
 * Turns the text of an options file into an OptionsFile, or into a reason that names the line at
 * fault. parse_options sets the defaults, cuts the text at newlines and passes each line to
 * parse_line, which splits name from value and looks the name up in a table. set_option then
 * checks the value by its kind and stores it at the field's offset. The first bad line ends the
 * parse, so the result counts only after RC_OK.
 */
#include "client/options.h"

#include "files/file.h"
#include "platform/site.h"
#include "server/credential.h"

#include <stdio.h>
#include <string.h>

namespace {

enum OptionKind {
    OPTION_NAME,            // any printable text that fits the field
    OPTION_NODE_NAME,       // a node name, as a sign-on takes it
    OPTION_PASSWORD_ACCESS, // generate or prompt
    OPTION_FOLDER,          // an absolute path that fits the field
};

// A field of the options file: its option name, its kind and where its value goes.
struct OptionsFileField {
    const char* name;
    OptionKind kind;
    size_t offset; // of the field in OptionsFile
    size_t size;   // of the field, for names
};

// An entry's position here is also its index in seen[]. PasswordAccess can have size 0 because
// set_option returns for that kind before it looks at the size.
const OptionsFileField OPTIONS_FILE_FIELDS[] = {
    {"ServerName", OPTION_NAME, offsetof(OptionsFile, server_name), VKR_NAME_SIZE},
    {"NodeName", OPTION_NODE_NAME, offsetof(OptionsFile, node_name), VKR_NAME_SIZE},
    {"PasswordAccess", OPTION_PASSWORD_ACCESS, offsetof(OptionsFile, password_access), 0},
    {"ServerDir", OPTION_FOLDER, offsetof(OptionsFile, server_dir), OPTIONS_PATH_SIZE},
    {"PasswordDir", OPTION_FOLDER, offsetof(OptionsFile, password_dir), OPTIONS_PATH_SIZE},
};
constexpr size_t OPTION_COUNT = sizeof OPTIONS_FILE_FIELDS / sizeof OPTIONS_FILE_FIELDS[0];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the n bytes at word equal name, ignoring case.
bool same_word(const char* word, size_t n, const char* name)
{
    // Equal lengths come first: word has no NUL of its own, and a mere prefix such as "Node" must
    // not match "NodeName".
    if (strlen(name) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(word[i]) != lower(name[i]))
            return false;
    return true;
}

ReturnCode set_option(const OptionsFileField& entry, const char* value, size_t value_length,
                      OptionsFile* options, int line, Detail* detail)
{
    char* field = reinterpret_cast<char*>(options) + entry.offset;
    if (entry.kind == OPTION_PASSWORD_ACCESS) {
        int32_t access;
        if (same_word(value, value_length, "generate"))
            access = VKR_PASSWORD_ACCESS_GENERATE;
        else if (same_word(value, value_length, "prompt"))
            access = VKR_PASSWORD_ACCESS_PROMPT;
        else
            return detailed_failure(RC_OPTIONS_INVALID, detail,
                                    "line %d: option %s takes generate or prompt", line,
                                    entry.name);
        // access must stay an int32_t like password_access, because the copy goes through a plain
        // char pointer and takes its width from access.
        memcpy(field, &access, sizeof access);
        return RC_OK;
    }
    // A relative folder would depend on where the program happens to be started.
    if (entry.kind == OPTION_FOLDER && !path_is_absolute(value, value_length))
        return detailed_failure(RC_OPTIONS_INVALID, detail,
                                "line %d: option %s takes an absolute path", line, entry.name);
    // The size includes the NUL: in a 512-byte folder field 511 characters fit and 512 are
    // refused, never cut short.
    if (value_length >= entry.size)
        return detailed_failure(RC_OPTIONS_INVALID, detail,
                                "line %d: value of option %s is longer than %zu characters", line,
                                entry.name, entry.size - 1);
    memcpy(field, value, value_length);
    field[value_length] = '\0';
    // A node name names the node's files, so it is checked here, before anyone types a
    // password, and not first at sign-on.
    if (entry.kind == OPTION_NODE_NAME && !node_name_from(field, &options->node)) {
        // The name was copied in before its check, so a refused one is taken out again and
        // node_name reads as not given.
        field[0] = '\0';
        return detailed_failure(RC_OPTIONS_INVALID, detail,
                                "line %d: option %s takes 1 to %zu letters, digits, '.', '_' or "
                                "'-', not starting with '.'",
                                line, entry.name, MAX_NODE_NAME_LENGTH);
    }
    return RC_OK;
}

// Parses one line (without its end); seen[] marks the options already given.
ReturnCode parse_line(const char* text, size_t length, int line, bool* seen,
                      OptionsFile* options, Detail* detail)
{
    // Dropped before the length check, so CRLF files get the same line limit. Only one is removed;
    // a second fails as a control character.
    if (length > 0 && text[length - 1] == '\r')
        --length;
    if (length > OPTIONS_MAX_LINE)
        return detailed_failure(RC_OPTIONS_INVALID, detail,
                                "line %d: line is longer than %zu characters", line,
                                OPTIONS_MAX_LINE);
    // Comment lines pass through this check too. It also refuses NUL bytes, so a stored value
    // cannot end early as a C string.
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because where char is signed a byte from 128 up would be negative and count as
        // a control character.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 32 && c != '\t') || c == 127)
            return detailed_failure(RC_OPTIONS_INVALID, detail,
                                    "line %d: control character (code %u) in line", line, c);
    }
    size_t start = 0;
    while (start < length && is_blank(text[start]))
        ++start;
    // The end test comes first so that a blank line is not read past its end. A '#' or '*' later
    // in the line is part of the name or value.
    if (start == length || text[start] == '*' || text[start] == '#')
        return RC_OK;
    size_t name_end = start;
    while (name_end < length && !is_blank(text[name_end]))
        ++name_end;
    size_t value_start = name_end;
    while (value_start < length && is_blank(text[value_start]))
        ++value_start;
    // Trims the blanks at the end but keeps those inside a value. For "NodeName  N1 " (13
    // characters) name_end is 8, value_start 10 and value_end 12, which leaves "N1". A name alone
    // gives value_start equal to value_end.
    size_t value_end = length;
    while (value_end > value_start && is_blank(text[value_end - 1]))
        --value_end;

    const char* name = text + start;
    size_t name_length = name_end - start;
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        if (!same_word(name, name_length, OPTIONS_FILE_FIELDS[i].name))
            continue;
        if (seen[i])
            return detailed_failure(RC_OPTIONS_INVALID, detail,
                                    "line %d: option %s is given more than once", line,
                                    OPTIONS_FILE_FIELDS[i].name);
        if (value_end == value_start)
            return detailed_failure(RC_OPTIONS_INVALID, detail, "line %d: option %s has no value",
                                    line, OPTIONS_FILE_FIELDS[i].name);
        seen[i] = true;
        return set_option(OPTIONS_FILE_FIELDS[i], text + value_start, value_end - value_start, options,
                          line, detail);
    }
    // The name is printable ASCII by the check above; cut it short in the reason.
    return detailed_failure(RC_OPTIONS_INVALID, detail, "line %d: unknown option \"%.*s\"", line,
                            static_cast<int>(name_length < 64 ? name_length : 64), name);
}

} // namespace

ReturnCode parse_options(const char* text, size_t length, OptionsFile* options, Detail* detail)
{
    // Zeroing leaves both names empty, which is how callers see that an option was not given;
    // vkrSetUp refuses an empty node name, this parser does not.
    memset(options, 0, sizeof *options);
    options->password_access = VKR_PASSWORD_ACCESS_PROMPT;
    // The default folders go in before any line is read, so a ServerDir or PasswordDir line simply
    // overwrites them, and an empty file yields RC_OK with defaults.
    snprintf(options->server_dir, sizeof options->server_dir, "%s", default_server_dir());
    snprintf(options->password_dir, sizeof options->password_dir, "%s", default_password_dir());
    if (length > OPTIONS_MAX_FILE_SIZE)
        return detailed_failure(RC_OPTIONS_INVALID, detail, "larger than %zu bytes",
                                OPTIONS_MAX_FILE_SIZE);
    bool seen[OPTION_COUNT] = {};
    int line = 1;
    size_t start = 0;
    while (start < length) {
        // The search is bounded by length, as text need not end in a NUL; a last line without a
        // newline runs to length.
        const void* newline = memchr(text + start, '\n', length - start);
        size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - text)
                                        : length;
        ReturnCode rc = parse_line(text + start, end - start, line, seen, options, detail);
        if (rc != RC_OK)
            return rc;
        // Steps over the newline. For "a\nb" start goes 0, 2, 4 and the loop ends; a newline at
        // the very end adds no further line.
        start = end + 1;
        // Blank and comment lines count too, so the number in a reason matches the line in the
        // file.
        ++line;
    }
    return RC_OK;
}
