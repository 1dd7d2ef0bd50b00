/*
 * Names a log's numbered copies, with the number put before the extension, and reads that number
 * back. It also matches file names against a pattern of fixed-width %Y, %m, %j, %d, %H and %M
 * fields, storing each field and the copy number into a LogAge. MatchLeaf strips a compressor
 * ending, MatchNumbered strips a copy number that NameNumber confirms, and MatchPart checks what
 * is left against the pattern. BeyondNewest then picks, from such ages, the files older than the
 * newest keep distinct ones.
 */
#include "lognames.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the last extension of the last part of a path starts, or its end
// when it has none.
size_t ExtensionAt(std::string_view name)
{
    // Both separators count; a dot at the leaf's first byte starts a hidden name, not an
    // extension: "logs/app.log" gives 8, "logs/.env" gives its size.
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
    // At most nine digits, so n cannot overflow an int; a leading zero, "0" itself among them, is
    // refused, so each number has one spelling.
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
    // Copy 0 is the name itself; otherwise the number goes before the extension: "app.log", 3
    // gives "app.3.log", and "README", 2 gives "README.2".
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
    // The size test leaves room for the dot and at least one digit, keeping the index and substr
    // in range; "app.10.log" against "app.log" takes digits at 4, of length 10 - 7 - 1 = 2.
    if (candidate.size() < name.size() + 2 || candidate.substr(0, stem.size()) != stem ||
        candidate[stem.size()] != '.' || candidate.substr(candidate.size() - ext.size()) != ext)
        return std::nullopt;
    return NumberText(candidate.substr(stem.size() + 1, candidate.size() - name.size() - 1));
}

int HighestNumber(std::string_view name, const std::vector<std::string> &names)
{
    // -1 when no name matches; 0 when only name itself is among them.
    int highest = -1;
    for (const std::string &n : names)
        if (std::optional<int> k = NameNumber(name, n); k && *k > highest)
            highest = *k;
    return highest;
}

std::string_view FolderOf(std::string_view path, std::string_view seps)
{
    size_t at = path.find_last_of(seps);
    // The folder keeps its trailing separator, so FolderOf and LeafOf joined give back the path.
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

std::string_view LeafOf(std::string_view path, std::string_view seps)
{
    size_t at = path.find_last_of(seps);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

namespace {

// What a compressor run on a closed file leaves in its place.
const char *const kCompressed[] = {".gz", ".bz2", ".xz", ".zst", ".lz4", ".lz", ".lzma", ".br", ".Z", ".zip", ".7z"};

bool EndsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A conversion's digits, its place in an age, and its range.
struct Conversion {
    char letter;
    size_t digits;
    size_t slot;
    int low, high;
};

const Conversion kConversions[] = {
    {'Y', 4, 0, 0, 9999}, {'m', 2, 1, 1, 12}, {'j', 3, 2, 1, 366},
    {'d', 2, 3, 1, 31},   {'H', 2, 4, 0, 23}, {'M', 2, 5, 0, 59},
};

const Conversion *FindConversion(char c)
{
    for (const Conversion &k : kConversions)
        if (k.letter == c)
            return &k;
    return nullptr;
}

} // namespace

bool MatchPart(std::string_view part, std::string_view name, LogAge &age)
{
    size_t at = 0;
    for (size_t i = 0; i < part.size(); i++) {
        // Only a known conversion letter makes a field; a '%' before another letter, or at the end
        // of part, is matched as a plain byte.
        const Conversion *k = part[i] == '%' && i + 1 < part.size() ? FindConversion(part[i + 1]) : nullptr;
        if (k == nullptr) {
            // A byte as it stands; %% is one '%'.
            if (part[i] == '%' && i + 1 < part.size() && part[i + 1] == '%')
                i++;
            if (at == name.size() || name[at] != part[i])
                return false;
            at++;
            continue;
        }
        i++;
        // Fields have a fixed width: "x%m" matches "x07" but not "x7", and "x13" fails the range 1
        // to 12.
        if (name.size() - at < k->digits)
            return false;
        int v = 0;
        for (size_t d = 0; d < k->digits; d++) {
            char c = name[at + d];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        if (v < k->low || v > k->high)
            return false;
        // A match that fails later may leave slots already written here.
        age[k->slot] = v;
        at += k->digits;
    }
    return at == name.size();
}

namespace {

// The same, without the compressor's ending.
bool MatchNumbered(std::string_view part, std::string_view name, LogAge &age)
{
    // Slot 6 holds the copy number, 0 for an unnumbered name.
    age[6] = 0;
    if (MatchPart(part, name, age))
        return true;
    // A number before the last extension, or at the end of a name without
    // one: the name it was put into must be the pattern's, and give back
    // this very name.
    const size_t dot = name.rfind('.');
    // For "app.3.log" the first cut runs from 3 to 5, leaving "app.log", which NameNumber confirms
    // as copy 3; the second cuts ".log", leaving "app.3", which does not rebuild the name. A dot
    // at 0 is skipped so dot - 1 cannot wrap.
    const size_t ends[] = {dot == std::string_view::npos || dot == 0 ? std::string_view::npos : name.rfind('.', dot - 1),
                           dot};
    for (size_t start : ends) {
        if (start == std::string_view::npos)
            continue;
        const size_t stop = start == dot ? name.size() : dot;
        std::string unnumbered(name.substr(0, start));
        unnumbered += name.substr(stop);
        std::optional<int> n = NameNumber(unnumbered, name);
        // Copy 0 is refused here: the name as a whole was already tried above.
        if (n && *n > 0 && MatchPart(part, unnumbered, age)) {
            age[6] = *n;
            return true;
        }
    }
    return false;
}

} // namespace

bool MatchLeaf(std::string_view part, std::string_view name, LogAge &age)
{
    for (const char *end : kCompressed)
        if (EndsWith(name, end) && name.size() > strlen(end) &&
            MatchNumbered(part, name.substr(0, name.size() - strlen(end)), age))
            return true;
    return MatchNumbered(part, name, age);
}

std::vector<size_t> BeyondNewest(const std::vector<LogAge> &ages, int keep)
{
    std::vector<LogAge> distinct(ages);
    std::sort(distinct.begin(), distinct.end());
    // Made distinct so that files sharing an age are kept or dropped together.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<size_t> old;
    if (distinct.size() <= static_cast<size_t>(keep))
        return old;
    // keep counts distinct ages from the newest: ages A, B, B, C with keep 2 give oldestKept B,
    // and only A's index is returned; indices come in ascending order.
    const LogAge &oldestKept = distinct[distinct.size() - static_cast<size_t>(keep)];
    for (size_t i = 0; i < ages.size(); i++)
        if (ages[i] < oldestKept)
            old.push_back(i);
    return old;
}
