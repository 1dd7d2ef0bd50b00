#include "options.h"

#include <utility>

#include "filename.h"

namespace {

// A long option and the letter it stands for. A value is taken after '='
// by any that has one; those that say what it must be also take the next
// argument when no '=' follows, so that "--token 3" never names a file 3,
// and refuse one that is no such value. --output has no letter: its
// letter form is --output=FILE, a switch that names the file.
struct LongOption {
    const char *name;
    char letter;
    bool hasValue;
    const char *nextValue; // "a number", "a file name", or none
};

const char kNumber[] = "a number";
const char kFileName[] = "a file name";

const LongOption kLongOptions[] = {
    {"append", 'A', false, nullptr},
    {"rotate", 'N', false, nullptr},
    {"echo", 'E', false, nullptr},
    {"first-only", 'F', false, nullptr},
    {"iso", 'I', false, nullptr},
    {"utc", 'U', false, nullptr},
    {"fraction", 'S', true, nullptr},
    {"quote", 'Q', false, nullptr},
    {"rtt", 'R', false, nullptr},
    {"ping", 'P', false, nullptr},
    {"token", 'X', true, kNumber},
    {"cut", 'T', true, kNumber},
    {"elapsed", 'L', false, nullptr},
    {"delta", 'D', false, nullptr},
    {"json", 'J', false, nullptr},
    {"stream", 'O', false, nullptr},
    {"output", '\0', true, kFileName},
};

const char kOutput[] = "--output=";

const LongOption *FindLongOption(const std::string &name)
{
    for (const LongOption &o : kLongOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

bool IsLong(const std::string &arg)
{
    return arg.size() > 2 && arg[0] == '-' && arg[1] == '-';
}

// /C, -c and the rest: the switch that runs a command.
bool IsCommandSwitch(const std::string &arg)
{
    return arg == "--command" ||
           (arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && LowerLetter(arg[1]) == 'c');
}

// A C switch with more joined to it (/Cmake): not taken for one that runs
// "make", nor ignored as another unknown letter would be.
bool IsJoinedCommandSwitch(const std::string &arg)
{
    return arg.size() > 2 && (arg[0] == '/' || arg[0] == '-') && LowerLetter(arg[1]) == 'c';
}

// Where the switch that runs a command stands, before any "--"; the size
// of the list when there is none.
size_t CommandSwitch(const ArgList &args)
{
    size_t i = 0;
    while (i < args.size() && args[i] != "--" && !IsCommandSwitch(args[i]))
        i++;
    return i < args.size() && args[i] == "--" ? args.size() : i;
}

int32_t FractionDigits(const ArgList &args)
{
    int32_t n = SwitchValue(args, 'S');
    return n <= 0 ? 3 : n > 9 ? 9 : n;
}

// A name pattern is read through before anything is opened: a % it does
// not know would otherwise show up as a file no one asked for.
std::string PatternRefusal(const std::string &pattern)
{
    std::string_view bad = UnknownConversion(pattern);
    if (bad.empty())
        return "";
    if (bad == "%")
        return "a lone % ends the output file name (see --help)";
    return "unknown " + std::string(bad) + " in the output file name (see --help)";
}

// Whether the argument after a long option is its value: a number by the
// integer rule, or any name but an empty one and the "--" that ends the
// switches.
bool IsNextValue(const LongOption &o, const std::string &next)
{
    int32_t n = 0;
    if (o.nextValue == kNumber)
        return ParseInteger(next, n);
    return !next.empty() && next != "--";
}

std::string Needs(const LongOption &o)
{
    return std::string("option --") + o.name + " needs " + o.nextValue;
}

// The name --output gives, before any "--"; empty for none.
std::string OutputName(const ArgList &args)
{
    const size_t n = sizeof kOutput - 1;
    for (size_t i = 0; i < args.size() && args[i] != "--"; i++)
        if (args[i].compare(0, n, kOutput) == 0)
            return args[i].substr(n);
    return "";
}

} // namespace

ArgList LetterForms(const ArgList &args, std::string &refusal)
{
    ArgList out;
    size_t i = 0;
    for (; i < args.size() && args[i] != "--"; i++) {
        const std::string &a = args[i];
        if (!IsLong(a) || a == "--help" || a == "--version") {
            out.push_back(a);
            continue;
        }
        size_t eq = a.find('=');
        const LongOption *o = FindLongOption(a.substr(2, eq == std::string::npos ? eq : eq - 2));
        if (o == nullptr || (eq != std::string::npos && !o->hasValue)) {
            refusal = "unknown option " + a + " (see --help)";
            return {};
        }
        std::string value;
        if (eq != std::string::npos)
            value = a.substr(eq + 1);
        else if (o->nextValue != nullptr) {
            if (i + 1 == args.size() || !IsNextValue(*o, args[i + 1])) {
                refusal = Needs(*o);
                return {};
            }
            value = args[++i];
        }
        if (o->letter != '\0')
            out.push_back(std::string("/") + o->letter + value);
        else if (!value.empty())
            out.push_back(kOutput + value);
        else {
            refusal = Needs(*o);
            return {};
        }
    }
    out.insert(out.end(), args.begin() + static_cast<ptrdiff_t>(i), args.end());
    return out;
}

Options ReadOptions(const ArgList &all)
{
    Options o;
    const size_t run = CommandSwitch(all);
    const ArgList given(all.begin(), all.begin() + static_cast<ptrdiff_t>(run));
    if (run + 1 == all.size()) {
        o.refusal = "option " + all[run] + " needs a command";
        return o;
    }
    if (run < all.size()) {
        o.commandAt = run + 1;
        o.command.assign(all.begin() + static_cast<ptrdiff_t>(run) + 1, all.end());
    }
    for (size_t i = 0; i < given.size() && given[i] != "--"; i++) {
        if (IsJoinedCommandSwitch(given[i])) {
            o.refusal = "unknown option " + given[i] + " (see --help)";
            return o;
        }
    }
    // Empty arguments are dropped once the long options are read: one
    // names no file, and a long option refuses one as its value.
    ArgList args;
    for (std::string &a : LetterForms(given, o.refusal))
        if (!a.empty())
            args.push_back(std::move(a));
    if (!o.refusal.empty())
        return o;
    size_t end = 0;
    while (end < args.size() && args[end] != "--")
        end++;
    for (size_t i = 0; i < end; i++) {
        o.help = o.help || args[i] == "--help";
        o.version = o.version || args[i] == "--version";
    }
    o.usage = SwitchPresent(args, 'H');
    o.help = o.help || SwitchPresent(args, '?');
    o.echo = SwitchPresent(args, 'E');
    o.firstOnly = SwitchPresent(args, 'F');
    o.quote = SwitchPresent(args, 'Q');
    o.append = SwitchPresent(args, 'A');
    o.elapsed = SwitchPresent(args, 'L');
    o.delta = SwitchPresent(args, 'D');
    o.json = SwitchPresent(args, 'J');
    o.stream = SwitchPresent(args, 'O');
    o.outFile = OutputName(args);
    if (o.outFile.empty())
        o.outFile = PlainParam(args, 1);
    // Without a file name there is nothing to name: /N does nothing.
    o.rotate = SwitchPresent(args, 'N') && !o.outFile.empty();
    if (o.rotate)
        o.refusal = PatternRefusal(o.outFile);
    o.layout.iso = SwitchPresent(args, 'I');
    o.layout.utc = SwitchPresent(args, 'U');
    if (SwitchPresent(args, 'S'))
        o.layout.fraction = FractionDigits(args);
    Transforms &tf = o.transforms;
    tf.pick = SwitchPresent(args, 'X');
    tf.pickIndex = SwitchValue(args, 'X');
    tf.trim = SwitchPresent(args, 'T');
    tf.trimCount = SwitchValue(args, 'T');
    tf.ping = SwitchPresent(args, 'P');
    tf.rtt = SwitchPresent(args, 'R');
    return o;
}
