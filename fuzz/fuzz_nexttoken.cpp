// The token rule's cut, called until the text is used up: it never grows
// the text (it shrinks it while anything is left), the text it was given is
// exactly the stripped blanks, the token, one delimiter and what it leaves,
// and after n cuts at the space, the delimiter /X cuts at, FindNthToken
// finds the same token n.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "next_token.h"
#include "parstext.h"

namespace {

bool Ends(char c, char delim)
{
    return c == delim || (delim == ' ' && c == '\t');
}

void CheckCut(const std::string &before, const std::string &token, const std::string &after,
              char delim)
{
    size_t i = 0;
    while (i < before.size() && static_cast<unsigned char>(before[i]) <= 32)
        i++;
    std::string s = before.substr(i);
    for (char c : token)
        if (Ends(c, delim))
            abort();
    if (s.empty()) {
        if (!token.empty() || !after.empty())
            abort();
        return;
    }
    if (after.size() >= before.size())
        abort();
    if (s == token)
        return;            // no delimiter: the token is all there was
    if (s.size() != token.size() + 1 + after.size() || s.compare(0, token.size(), token) != 0 ||
        !Ends(s[token.size()], delim) || s.compare(token.size() + 1, std::string::npos, after) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    char delim = fdp.ConsumeBool() ? ' ' : fdp.ConsumeIntegral<char>();
    std::string text = fdp.ConsumeRemainingBytesAsString();
    const std::string original = text;
    std::string token = "left over from before";
    for (size_t calls = 0; calls <= original.size(); calls++) {
        std::string before = text;
        NextToken(text, token, delim);
        CheckCut(before, token, text, delim);
        size_t start, len;
        FindNthToken(original, static_cast<int32_t>(calls + 1), start, len);
        if (delim == ' ' && original.compare(start, len, token) != 0)
            abort();
        if (before.empty())
            return 0;
    }
    abort();    // more cuts than bytes: the text did not shrink
}
