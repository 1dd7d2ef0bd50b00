#include "parstext.h"

#include <algorithm>

void NextToken(std::string &text, std::string &token, char delim)
{
    size_t skip = 0;
    while (skip < text.size() && static_cast<unsigned char>(text[skip]) <= 32)
        skip++;
    text.erase(0, skip);

    size_t end = text.find(delim);
    if (delim == ' ')
        end = std::min(end, text.find('\t'));
    if (end == std::string::npos) {
        token.swap(text);
        text.clear();
        return;
    }
    token.assign(text, 0, end);
    text.erase(0, end + 1);
}
