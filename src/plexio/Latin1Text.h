// SPDX-License-Identifier: Apache-2.0
#pragma once
// USB strings arrive as wide characters; the library's texts are 8-bit.
#include <cctype>
#include <string>

namespace plexio {

/// Latin-1 form of a wide string; characters beyond it become '?'.
inline std::string latin1FromWide(const wchar_t *text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (; *text != L'\0'; ++text)
        out.push_back(static_cast<unsigned long>(*text) <= 0xFF ? static_cast<char>(*text) : '?');
    return out;
}

inline std::string upperAscii(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace plexio
