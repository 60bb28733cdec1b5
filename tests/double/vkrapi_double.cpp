// A test double of the client library: a drop-in libvkrapi.so.5 whose every answer comes
// from a small script, and which appends each call, with its arguments, to a trace file.
//
// The script (named by VKR_DOUBLE_SCRIPT; absent means every default) has one setting a
// line; "#" starts a comment:
//   level V R L         what vkrQueryApiLevel fills in (default APP_API_LEVEL, 5 3 2)
//   level none          vkrQueryApiLevel fills in nothing
//   password_access N   ClientOptions.password_access (default 1)
//   handle N            the SessionHandle vkrSignOn writes (default 7)
//   <operation> RC      the return code of an operation, e.g. "vkrSignOn 52" (default 0)
//   text RC TEXT...     the text vkrReturnCodeText gives for RC (default "text for RC")
//   fill RC             vkrReturnCodeText fills all VKR_TEXT_SIZE bytes for RC, with no NUL:
//                       the letters A to Z over and over (byte i is 'A' + i % 26)
//   delay <operation> MS  the operation takes MS milliseconds more, after its trace line,
//                       e.g. "delay vkrSetUp 3000" (a slow library)
// The trace (named by VKR_DOUBLE_TRACE) gets one line a call, e.g.
//   vkrSignOn(handle=0, level=5.3.2, node=NULL, owner=NULL, password="old",
//             type="QORVA WINDOWS", options=NULL, reserved=NULL)
// written and closed at once, so that it survives a process that ends abruptly.
#include "printable.h"
#include "sleep.h"
#include "trace_line.h"
#include "vkrapi.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

constexpr int MAX_TEXTS = 32;
constexpr int OPERATION_COUNT = 8;

const char* const OPERATIONS[OPERATION_COUNT] = {
    "vkrQueryApiLevel", "vkrSetUp",   "vkrQueryClientOptions", "vkrSignOn",
    "vkrChangePassword", "vkrSignOff", "vkrCleanUp",            "vkrReturnCodeText",
};
enum { QUERY_API_LEVEL, SET_UP, QUERY_CLIENT_OPTIONS, SIGN_ON, CHANGE_PASSWORD, SIGN_OFF,
       CLEAN_UP, RETURN_CODE_TEXT };

struct Script {
    bool loaded;
    bool fill_level;
    ApiLevel level;
    int32_t password_access;
    SessionHandle handle;
    ReturnCode results[OPERATION_COUNT];
    unsigned delays_ms[OPERATION_COUNT];
    int text_count;
    int fill_count;
    ReturnCode fill_codes[MAX_TEXTS];
    ReturnCode text_codes[MAX_TEXTS];
    char texts[MAX_TEXTS][VKR_TEXT_SIZE];
};

Script script;

void load_script()
{
    if (script.loaded)
        return;
    script.loaded = true;
    script.fill_level = true;
    script.level = APP_API_LEVEL;
    script.password_access = 1;
    script.handle = 7;
    const char* path = getenv("VKR_DOUBLE_SCRIPT");
    if (path == nullptr || path[0] == '\0')
        return;
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        fprintf(stderr, "library double: cannot open script %s\n", path);
        abort();
    }
    char line[2048];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        char key[64];
        int used = 0;
        if (line[0] == '#' || sscanf(line, "%63s%n", key, &used) != 1)
            continue;
        const char* rest = line + used;
        unsigned a = 0, b = 0, c = 0;
        if (strcmp(key, "level") == 0) {
            if (strstr(rest, "none") != nullptr) {
                script.fill_level = false;
            } else if (sscanf(rest, "%u %u %u", &a, &b, &c) == 3) {
                script.level = {static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                static_cast<uint16_t>(c)};
            } else {
                fprintf(stderr, "library double: bad line: %s\n", line);
                abort();
            }
        } else if (strcmp(key, "password_access") == 0) {
            if (sscanf(rest, "%d", &script.password_access) != 1) {
                fprintf(stderr, "library double: bad line: %s\n", line);
                abort();
            }
        } else if (strcmp(key, "handle") == 0 && sscanf(rest, "%u", &a) == 1) {
            script.handle = a;
        } else if (strcmp(key, "fill") == 0 && sscanf(rest, "%u", &a) == 1 &&
                   script.fill_count < MAX_TEXTS) {
            script.fill_codes[script.fill_count++] = static_cast<ReturnCode>(a);
        } else if (strcmp(key, "delay") == 0) {
            char name[64];
            bool known = false;
            if (sscanf(rest, "%63s %u", name, &a) == 2)
                for (int i = 0; i < OPERATION_COUNT; ++i)
                    if (strcmp(name, OPERATIONS[i]) == 0) {
                        script.delays_ms[i] = a;
                        known = true;
                    }
            if (!known) {
                fprintf(stderr, "library double: bad line: %s\n", line);
                abort();
            }
        } else if (strcmp(key, "text") == 0 && sscanf(rest, "%u %n", &a, &used) == 1 &&
                   script.text_count < MAX_TEXTS) {
            script.text_codes[script.text_count] = static_cast<ReturnCode>(a);
            snprintf(script.texts[script.text_count], VKR_TEXT_SIZE, "%s", rest + used);
            ++script.text_count;
        } else {
            bool known = false;
            for (int i = 0; i < OPERATION_COUNT; ++i) {
                if (strcmp(key, OPERATIONS[i]) == 0 && sscanf(rest, "%u", &a) == 1) {
                    script.results[i] = static_cast<ReturnCode>(a);
                    known = true;
                }
            }
            if (!known) {
                fprintf(stderr, "library double: bad line: %s\n", line);
                abort();
            }
        }
    }
    fclose(file);
}

// Appends one formatted line to the trace.
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append_trace_line("VKR_DOUBLE_TRACE", format, args);
    va_end(args);
}

// Quotes a string argument for the trace: NULL, or "..." with \", \\ and \xNN escapes.
const char* quoted(const char* text, char* out, size_t size)
{
    if (text == nullptr)
        return "NULL";
    size_t n = 0;
    out[n++] = '"';
    for (const char* p = text; *p != '\0' && n + 6 < size; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '"' || ch == '\\') {
            out[n++] = '\\';
            out[n++] = static_cast<char>(ch);
        } else if (!printable_ascii(ch)) {
            n += static_cast<size_t>(snprintf(out + n, size - n, "\\x%02x", ch));
        } else {
            out[n++] = static_cast<char>(ch);
        }
    }
    out[n++] = '"';
    out[n] = '\0';
    return out;
}

// Takes the operation's scripted time, whatever signals arrive meanwhile.
void take_time(int operation)
{
    double_sleep_ms(script.delays_ms[operation]);
}

} // namespace

extern "C" {

ReturnCode vkrQueryApiLevel(ApiLevel* level)
{
    load_script();
    trace("vkrQueryApiLevel(level=%s)", level == nullptr ? "NULL"
                                         : all_zero(level, sizeof *level) ? "zeroed" : "dirty");
    take_time(QUERY_API_LEVEL);
    if (level != nullptr && script.fill_level)
        *level = script.level;
    return script.results[QUERY_API_LEVEL];
}

ReturnCode vkrSetUp(int32_t multithreaded, EnvironmentSetup* setup)
{
    load_script();
    trace("vkrSetUp(%d, setup=%s)", static_cast<int>(multithreaded),
          setup == nullptr ? "NULL" : all_zero(setup, sizeof *setup) ? "zeroed" : "dirty");
    take_time(SET_UP);
    return script.results[SET_UP];
}

ReturnCode vkrQueryClientOptions(ClientOptions* options)
{
    load_script();
    trace("vkrQueryClientOptions(options=%s)", options == nullptr ? "NULL" : "set");
    take_time(QUERY_CLIENT_OPTIONS);
    if (options != nullptr && script.results[QUERY_CLIENT_OPTIONS] == 0) {
        memset(options, 0, sizeof *options);
        snprintf(options->server_name, sizeof options->server_name, "DOUBLE");
        snprintf(options->node_name, sizeof options->node_name, "NODE1");
        options->password_access = script.password_access;
    }
    return script.results[QUERY_CLIENT_OPTIONS];
}

ReturnCode vkrSignOn(SessionHandle* handle, const ApiLevel* level, const char* node_name,
                     const char* owner_name, const char* password,
                     const char* application_type, const char* options, const char* reserved)
{
    load_script();
    char node[256], owner[256], secret[256], type[256], opts[256], rsv[256];
    char level_text[32] = "NULL";
    if (level != nullptr)
        snprintf(level_text, sizeof level_text, "%u.%u.%u", level->version, level->release,
                 level->level);
    char handle_text[32] = "NULL";
    if (handle != nullptr)
        snprintf(handle_text, sizeof handle_text, "%u", *handle);
    trace("vkrSignOn(handle=%s, level=%s, node=%s, owner=%s, password=%s, type=%s, options=%s, "
          "reserved=%s)",
          handle_text, level_text, quoted(node_name, node, sizeof node),
          quoted(owner_name, owner, sizeof owner), quoted(password, secret, sizeof secret),
          quoted(application_type, type, sizeof type), quoted(options, opts, sizeof opts),
          quoted(reserved, rsv, sizeof rsv));
    take_time(SIGN_ON);
    ReturnCode rc = script.results[SIGN_ON];
    if (handle != nullptr && (rc == 0 || rc == RC_PASSWORD_EXPIRED))
        *handle = script.handle;
    return rc;
}

ReturnCode vkrChangePassword(SessionHandle handle, const char* old_password,
                             const char* new_password)
{
    load_script();
    char old_text[256], new_text[256];
    trace("vkrChangePassword(%u, %s, %s)", handle, quoted(old_password, old_text, sizeof old_text),
          quoted(new_password, new_text, sizeof new_text));
    take_time(CHANGE_PASSWORD);
    return script.results[CHANGE_PASSWORD];
}

ReturnCode vkrSignOff(SessionHandle handle)
{
    load_script();
    trace("vkrSignOff(%u)", handle);
    take_time(SIGN_OFF);
    return script.results[SIGN_OFF];
}

ReturnCode vkrCleanUp(int32_t multithreaded)
{
    load_script();
    trace("vkrCleanUp(%d)", static_cast<int>(multithreaded));
    take_time(CLEAN_UP);
    return script.results[CLEAN_UP];
}

ReturnCode vkrReturnCodeText(SessionHandle handle, ReturnCode rc, char* text)
{
    load_script();
    trace("vkrReturnCodeText(%u, %u)", handle, static_cast<unsigned>(rc));
    take_time(RETURN_CODE_TEXT);
    if (text == nullptr)
        return script.results[RETURN_CODE_TEXT];
    for (int i = 0; i < script.fill_count; ++i)
        if (script.fill_codes[i] == rc) {
            for (int at = 0; at < VKR_TEXT_SIZE; ++at)
                text[at] = static_cast<char>('A' + at % 26);
            return script.results[RETURN_CODE_TEXT];
        }
    snprintf(text, VKR_TEXT_SIZE, "text for %u", static_cast<unsigned>(rc));
    for (int i = 0; i < script.text_count; ++i)
        if (script.text_codes[i] == rc)
            snprintf(text, VKR_TEXT_SIZE, "%s", script.texts[i]);
    return script.results[RETURN_CODE_TEXT];
}

} // extern "C"
