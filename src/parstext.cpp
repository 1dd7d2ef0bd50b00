#include "parstext.h"

size_t FindToken(const std::string &text, size_t from, char delim, size_t &start, size_t &len)
{
    const char *p = text.data();
    size_t size = text.size();
    while (from < size && static_cast<unsigned char>(p[from]) <= 32)
        from++;
    // Tokens are short: one walk that stops at either end byte beats a
    // library scan for each of them.
    const char tab = delim == ' ' ? '\t' : delim;
    size_t end = from;
    while (end < size && p[end] != delim && p[end] != tab)
        end++;
    start = from;
    len = end - from;
    return end < size ? end + 1 : size;
}

void NextToken(std::string &text, std::string &token, char delim)
{
    size_t start, len;
    size_t rest = FindToken(text, 0, delim, start, len);
    token.assign(text, start, len);
    text.erase(0, rest);
}
