#include "parstext.h"

std::string_view CutToken(std::string_view &text, char delim)
{
    size_t skip = 0;
    while (skip < text.size() && static_cast<unsigned char>(text[skip]) <= 32)
        skip++;
    text.remove_prefix(skip);

    size_t end = text.find(delim);
    // Only up to the delimiter: a search for a tab over the whole rest
    // would make each cut cost the length of the line.
    if (delim == ' ') {
        size_t tab = text.substr(0, end).find('\t');
        if (tab != std::string_view::npos)
            end = tab;
    }
    std::string_view token = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return token;
}

void NextToken(std::string &text, std::string &token, char delim)
{
    std::string_view rest(text);
    token.assign(CutToken(rest, delim));
    text.erase(0, text.size() - rest.size());
}
