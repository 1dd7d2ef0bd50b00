#include "transforms.h"

#include <algorithm>

#include "bytescan.h"
#include "parstext.h"

namespace {

// Token n of the line; with n of 0 or less no token is ever cut, and the
// line becomes the empty token.
void PickToken(int32_t n, std::string_view &line)
{
    if (n <= 0) {
        line = line.substr(0, 0);
        return;
    }
    size_t start, len;
    FindNthToken(line, n, ' ', start, len);
    line = line.substr(start, len);
}

void TrimFront(int32_t n, std::string_view &line)
{
    if (n > 0)
        line.remove_prefix(std::min(line.size(), static_cast<size_t>(n)));
}

// A ping reply keeps only its round-trip time: "time=14ms TTL=57" gives 14.
// The 999 bytes cut after "ms " leave a second piece, tail, only on a line
// longer than that.
void PingTime(std::string_view &line, std::string_view &tail)
{
    const size_t none = std::string_view::npos;
    // "timed out" holds "time", so it cannot stand before the first "time".
    size_t p = FindWord(line, "time", 0);
    if (p == none || FindWord(line, "timed out", p) != none)
        return;
    size_t start = std::min(p + 5, line.size());
    size_t q = FindWord(line, "ms ", start);
    if (q == none || line.size() - q <= 999) {
        line = line.substr(start, q == none ? none : q - start);
        return;
    }
    tail = line.substr(q + 999);
    line = line.substr(start, q - start);
}

} // namespace

Transforms ReadTransforms(const ArgList &args)
{
    Transforms tf;
    tf.pick = SwitchPresent(args, 'X');
    tf.pickIndex = SwitchValue(args, 'X');
    tf.trim = SwitchPresent(args, 'T');
    tf.trimCount = SwitchValue(args, 'T');
    tf.ping = SwitchPresent(args, 'P');
    return tf;
}

void ApplyTransforms(const Transforms &tf, std::string_view &line, std::string_view &tail)
{
    tail = line.substr(line.size());
    if (tf.pick)
        PickToken(tf.pickIndex, line);
    if (tf.trim)
        TrimFront(tf.trimCount, line);
    if (tf.ping)
        PingTime(line, tail);
}
