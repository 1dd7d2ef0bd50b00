#include "cmdline_split.h"

namespace {

// Bytes 1 to 32 separate arguments; NUL ends the line before the loop sees it.
bool IsBlank(unsigned char c)
{
    return c <= ' ';
}

// The next argument of s from i on, and i moved past it; false at the end
// of the line. A lone quote at the very end makes an empty one.
bool NextArgument(const std::string &s, size_t &i, std::string &arg)
{
    // A written pair of double quotes, like a blank, stands between
    // arguments and never makes one.
    for (;;) {
        while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i])))
            i++;
        if (i + 1 < s.size() && s[i] == '"' && s[i + 1] == '"')
            i += 2;
        else
            break;
    }
    if (i == s.size())
        return false;
    arg.clear();
    while (i < s.size() && !IsBlank(static_cast<unsigned char>(s[i]))) {
        if (s[i] != '"') {
            arg += s[i++];
            continue;
        }
        // A quoted stretch, to the next quote or the end of the line.
        for (i++; i < s.size() && s[i] != '"';)
            arg += s[i++];
        if (i < s.size())
            i++;
    }
    return true;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string &line)
{
    const std::string s = line.substr(0, line.find('\0'));
    std::vector<std::string> args;
    std::string arg;
    size_t i = 0;
    // Only a lone quote at the very end gives nothing; it ends the line.
    while (NextArgument(s, i, arg))
        if (!arg.empty())
            args.push_back(arg);
    return args;
}

std::string LineAfter(const std::string &line, size_t n)
{
    const std::string s = line.substr(0, line.find('\0'));
    std::string arg;
    size_t i = 0;
    while (n > 0 && NextArgument(s, i, arg))
        n -= !arg.empty();
    while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i])))
        i++;
    return s.substr(i);
}

std::string ProgramAsWritten(const std::string &line)
{
    if (!line.empty() && line[0] == '"')
        return line.substr(1, line.find('"', 1) - 1);
    return line.substr(0, line.find_first_of(" \t"));
}
