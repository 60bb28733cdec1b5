// Names of the unit tests' parameterised cases: made of each case's own words, so that
// CTest lists a case by a short name that stays the same from build to build.
#pragma once

#include <gtest/gtest.h>

#include <ctype.h>

#include <string>

// The letters and digits of words, each word begun with a capital ("a file, missing" gives
// AFileMissing).
inline std::string case_name(const char* words)
{
    std::string name;
    bool upper = true;
    for (const char* c = words; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// The name of a case for INSTANTIATE_TEST_SUITE_P, from its record's name or what field.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    if constexpr (requires { info.param.name; })
        return case_name(info.param.name);
    else
        return case_name(info.param.what);
}
