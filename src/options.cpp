#include "options.h"

#include "filename.h"

namespace {

// A long option and the letter it stands for. A value is taken after '='
// by any that has one; those marked so also take the next argument when no
// '=' follows, so that "--token 3" never names a file 3.
struct LongOption {
    const char *name;
    char letter;
    bool hasValue;
    bool valueMayFollow;
};

const LongOption kLongOptions[] = {
    {"append", 'A', false, false},
    {"rotate", 'N', false, false},
    {"echo", 'E', false, false},
    {"first-only", 'F', false, false},
    {"iso", 'I', false, false},
    {"utc", 'U', false, false},
    {"fraction", 'S', true, false},
    {"quote", 'Q', false, false},
    {"rtt", 'R', false, false},
    {"ping", 'P', false, false},
    {"token", 'X', true, true},
    {"cut", 'T', true, true},
    {"elapsed", 'L', false, false},
    {"delta", 'D', false, false},
    {"json", 'J', false, false},
    {"stream", 'O', false, false},
};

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
        std::string letter = std::string("/") + o->letter;
        if (eq != std::string::npos)
            out.push_back(letter + a.substr(eq + 1));
        else if (!o->valueMayFollow)
            out.push_back(letter);
        else if (i + 1 < args.size())
            out.push_back(letter + args[++i]);
        else {
            refusal = "option " + a + " needs a value";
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
    ArgList given;
    for (size_t i = 0; i < run; i++)
        if (!all[i].empty())
            given.push_back(all[i]);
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
    const ArgList args = LetterForms(given, o.refusal);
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
    if (PlainParamCount(args) >= 1)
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
