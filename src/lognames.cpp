#include "lognames.h"

namespace {

// Where the last extension of the last part of a path starts, or its end
// when it has none.
size_t ExtensionAt(std::string_view name)
{
    size_t leaf = name.find_last_of("/\\");
    leaf = leaf == std::string_view::npos ? 0 : leaf + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= leaf)
        return name.size();
    return dot;
}

// A number as NumberedName writes it: decimal, no leading zero, from 1.
std::optional<int> NumberText(std::string_view digits)
{
    if (digits.empty() || digits.size() > 9 || digits[0] == '0')
        return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

std::string NumberedName(std::string_view name, int n)
{
    if (n == 0)
        return std::string(name);
    size_t at = ExtensionAt(name);
    std::string out(name.substr(0, at));
    out += '.';
    out += std::to_string(n);
    out += name.substr(at);
    return out;
}

std::optional<int> NameNumber(std::string_view name, std::string_view candidate)
{
    if (candidate == name)
        return 0;
    const size_t at = ExtensionAt(name);
    const std::string_view stem = name.substr(0, at), ext = name.substr(at);
    if (candidate.size() < name.size() + 2 || candidate.substr(0, stem.size()) != stem ||
        candidate[stem.size()] != '.' || candidate.substr(candidate.size() - ext.size()) != ext)
        return std::nullopt;
    return NumberText(candidate.substr(stem.size() + 1, candidate.size() - name.size() - 1));
}

int HighestNumber(std::string_view name, const std::vector<std::string> &names)
{
    int highest = -1;
    for (const std::string &n : names)
        if (std::optional<int> k = NameNumber(name, n); k && *k > highest)
            highest = *k;
    return highest;
}

std::string_view FolderOf(std::string_view path, std::string_view seps)
{
    size_t at = path.find_last_of(seps);
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

std::string_view LeafOf(std::string_view path, std::string_view seps)
{
    size_t at = path.find_last_of(seps);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}
