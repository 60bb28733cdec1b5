// Checks for the plain C++ test programs: those that run under Wine as Windows programs
// too, where the build has no GoogleTest. A failed check prints its file and line, the
// expression and, for a comparison, both values, and the program goes on to its next check;
// check_summary then gives the program's exit status.
//
//   CHECK(condition);                 fails when condition is false
//   CHECK_EQ(actual, expected);       fails when they differ, printing both
//   CheckCase named("a case's name"); names the failures until it goes out of scope
//   return check_summary();           0 when every check passed, 1 otherwise
#pragma once

#include <stdio.h>

#include <string>
#include <type_traits>

// The checks run so far in this program, and how many of them failed.
inline int check_count = 0;
inline int check_failures = 0;

// The name of the case being checked, printed with each failure (null for none).
inline const char* check_case_name = nullptr;

// Names the failures of the checks in its scope (one case of a table, say), then gives the
// name back to the case around it.
struct CheckCase {
    const char* outer;
    explicit CheckCase(const char* name) : outer(check_case_name) { check_case_name = name; }
    ~CheckCase() { check_case_name = outer; }
    CheckCase(const CheckCase&) = delete;
    CheckCase& operator=(const CheckCase&) = delete;
};

// A string as a failure shows it: quoted, its control characters escaped, so that an echo's
// backspaces or an escape sequence can be read.
inline std::string check_quoted(const std::string& text)
{
    std::string shown = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\b') {
            shown += "\\b";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

// A value as a failure shows it: a truth value, a number (an enumerator as its number), a
// string quoted, a container as its elements in braces.
template <typename T>
std::string check_shown(const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_integral_v<T>)
        return std::to_string(value);
    else if constexpr (std::is_convertible_v<const T&, std::string>)
        return check_quoted(value);
    else {
        std::string shown;
        for (const auto& element : value)
            shown += (shown.empty() ? "" : ", ") + check_shown(element);
        return "{" + shown + "}";
    }
}

// Counts one check, and when it failed prints where it is and what it checked.
inline bool check_counted(bool passed, const char* what, const char* file, int line)
{
    ++check_count;
    if (passed)
        return true;
    ++check_failures;
    printf("FAIL %s:%d: %s%s%s\n", file, line, check_case_name ? check_case_name : "",
           check_case_name ? ": " : "", what);
    return false;
}

// The two values of a comparison that failed, each as it shows.
template <typename Actual, typename Expected>
bool check_equal(const Actual& actual, const Expected& expected, const char* what,
                 const char* file, int line)
{
    if (check_counted(actual == expected, what, file, line))
        return true;
    printf("  expected: %s\n  actual:   %s\n", check_shown(expected).c_str(),
           check_shown(actual).c_str());
    return false;
}

#define CHECK(condition) check_counted(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected) \
    check_equal((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)

// The program's exit status from its checks: 0 when every one passed, 1 when one failed or
// none ran (a program that checked nothing has shown nothing). Prints the counts.
inline int check_summary()
{
    printf("%d checks, %d failed\n", check_count, check_failures);
    return check_count > 0 && check_failures == 0 ? 0 : 1;
}
