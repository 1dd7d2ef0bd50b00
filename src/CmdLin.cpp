/*
 * Answers command-line queries over an argument list: it finds the "--" that ends the switches,
 * tells switches from plain parameters, and turns switch text into numbers. SwitchPresent and
 * SwitchValue both go through SwitchIndex. SwitchValue hands the text after the letter to
 * SwitchNumber, which passes at most 255 bytes of it to ParseInteger and turns any failure into 0.
 * ParseInteger skips spaces and one sign, then hands the digits to ParseHex or ParseDecimal, which
 * write out only on success.
 */
#include "CmdLin.h"

namespace {

// Index of the "--" that ends the switches, or the size of the list.
size_t SwitchesEnd(const ArgList &args)
{
    size_t i = 0;
    while (i < args.size() && args[i] != "--")
        i++;
    return i;
}

bool IsPlain(const ArgList &args, size_t i, size_t end)
{
    // Index end is the "--" itself, which counts as neither kind. Every argument after it is
    // plain, even one starting with '/', and one before it is plain unless it is a switch.
    return i > end || (i < end && !IsSwitch(args[i]));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseDecimal(const std::string &s, size_t i, bool negative, int32_t &out)
{
    // Accumulate the magnitude in 64 bits; 2147483648 is allowed only
    // when negated.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        // The check after each digit keeps v from overflowing. For example, "-2147483648" reaches
        // v = 2147483648, which passes only because the limit is raised when negative, and it
        // becomes INT32_MIN.
        if (v > limit)
            return false;
    }
    out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

bool ParseHex(const std::string &s, size_t i, bool negative, int32_t &out)
{
    uint32_t v = 0;
    int significant = 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); i++) {
        int d = HexDigit(s[i]);
        if (d < 0)
            return false;
        // Leading zeros are not counted, so "$000000001" passes with nine digits, while a ninth
        // nonzero digit fails.
        if (significant > 0 || d != 0)
            significant++;
        if (significant > 8)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    // The 32-bit pattern is the number; '-' negates it, wrapping as the
    // pattern does: -$FFFFFFFF is 1.
    if (negative)
        v = 0u - v;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

char LowerLetter(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IsSwitch(const std::string &arg)
{
    return !arg.empty() && (arg[0] == '-' || arg[0] == '/');
}

int SwitchLetter(const std::string &arg)
{
    if (arg.size() < 2 || !IsSwitch(arg))
        return -1;
    return static_cast<unsigned char>(LowerLetter(arg[1]));
}

int32_t SwitchNumber(std::string_view text)
{
    int32_t v = 0;
    return ParseInteger(std::string(text.substr(0, 255)), v) ? v : 0;
}

int SwitchIndex(const ArgList &args, char letter)
{
    const int want = static_cast<unsigned char>(LowerLetter(letter));
    size_t end = SwitchesEnd(args);
    // Only arguments before "--" are tried, and the index is 1-based so that 0 can mean none.
    for (size_t i = 0; i < end; i++)
        if (SwitchLetter(args[i]) == want)
            return static_cast<int>(i) + 1;
    return 0;
}

bool SwitchPresent(const ArgList &args, char letter)
{
    return SwitchIndex(args, letter) != 0;
}

int32_t SwitchValue(const ArgList &args, char letter)
{
    int i = SwitchIndex(args, letter);
    // A found switch has at least two bytes, so substr(2) skips the '/' or '-' and the letter. For
    // example, "/X3" gives "3", and "/X" alone gives empty text, hence 0.
    return i == 0 ? 0 : SwitchNumber(std::string_view(args[i - 1]).substr(2));
}

std::string PlainParam(const ArgList &args, int n)
{
    if (n < 1)
        return std::string();
    size_t end = SwitchesEnd(args);
    for (size_t i = 0; i < args.size(); i++)
        if (IsPlain(args, i, end) && --n == 0)
            return args[i];
    return std::string();
}

int PlainParamCount(const ArgList &args)
{
    size_t end = SwitchesEnd(args);
    int n = 0;
    for (size_t i = 0; i < args.size(); i++)
        if (IsPlain(args, i, end))
            n++;
    return n;
}

bool ParseInteger(const std::string &s, int32_t &out)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // A lone '$', 'x' or 'X' after the sign starts hex. "0x10" does not match here because s[i] is
    // '0', so it is caught by the next test.
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X'))
        return ParseHex(s, i + 1, negative, out);
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        return ParseHex(s, i + 2, negative, out);
    return ParseDecimal(s, i, negative, out);
}
