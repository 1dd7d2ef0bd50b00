// Byte strings made readable in failure messages: printable ASCII as it
// is, every other byte as \xHH.
#pragma once

#include <string>
#include <vector>

inline std::string Show(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            r += static_cast<char>(c);
        } else {
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

inline std::string Show(const std::vector<std::string> &list)
{
    std::string r = "{";
    for (size_t i = 0; i < list.size(); ++i)
        r += (i ? ", '" : "'") + Show(list[i]) + "'";
    return r + "}";
}
