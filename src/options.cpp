#include "options.h"

#include <string_view>
#include <utility>

#include "cmdline_split.h"
#include "optionvalues.h"

namespace {

// A long option and the letter it stands for. A value is taken after '='
// by any that has one; those that say what it must be also take the next
// argument when no '=' follows, so that "--token 3" never names a file 3,
// and refuse one that is no such value. --output has no letter: it names
// the file, before any plain parameter.
struct LongOption {
    const char *name;
    char letter;
    bool hasValue;
    const char *nextValue; // "a number", "a file name", or none
};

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
    {"split-cr", 'K', false, nullptr},
    {"strip-ansi", 'B', false, nullptr},
    {"idle", 'W', true, kNumber},
    {"summary", 'M', false, nullptr},
    {"output", '\0', true, kFileName},
    {"max-size", '\0', true, kSize},
    {"keep", '\0', true, kCount},
    {"link", '\0', true, kFileName},
    {"on-close", '\0', true, kCommandText},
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
    return arg == "--command" || (arg.size() == 2 && SwitchLetter(arg) == 'c');
}

// A C switch with more joined to it (/Cmake): not taken for one that runs
// "make", nor ignored as another unknown letter would be.
bool IsJoinedCommandSwitch(const std::string &arg)
{
    return arg.size() > 2 && SwitchLetter(arg) == 'c';
}

std::string Needs(const LongOption &o)
{
    return std::string("option --") + o.name + " needs " + o.nextValue;
}

// What the one pass over the arguments found. Views point into the
// arguments.
struct Found {
    // Each letter's first occurrence, in either form, and its value text.
    bool letter[256] = {};
    std::string_view value[256];
    bool help = false;          // --help
    bool version = false;       // --version
    std::string_view output;    // the first --output name
    // The first value of each option of a log that looks after itself.
    std::string_view maxSize, keep, link, onClose;
    std::string_view plain;     // the first plain parameter that is not empty
    size_t commandAt = 0;       // where the command's program stands; 0 for none
    // The faults, from the one that refuses first: the command switch
    // with nothing after it, a /C with more joined to it anywhere before
    // "--", the first long option that cannot be read.
    std::string noCommand;
    std::string_view joined;
    std::string badLong;
};

void Note(Found &f, int letter, std::string_view value)
{
    if (!f.letter[letter]) {
        f.letter[letter] = true;
        f.value[letter] = value;
    }
}

void NoteJoined(Found &f, const std::string &arg)
{
    if (f.joined.empty() && IsJoinedCommandSwitch(arg))
        f.joined = arg;
}

void BadLong(Found &f, std::string why)
{
    if (f.badLong.empty())
        f.badLong = std::move(why);
}

// Where the first value of an option without a letter goes.
std::string_view &ValueOf(Found &f, const LongOption &o)
{
    const std::string_view name = o.name;
    return name == "max-size" ? f.maxSize : name == "keep" ? f.keep : name == "link" ? f.link
         : name == "on-close" ? f.onClose : f.output;
}

// The long option at args[i] and its value, which may be the argument
// after it: the index of the last argument it takes.
size_t ReadLong(Found &f, const ArgList &args, size_t i)
{
    const std::string &a = args[i];
    size_t eq = a.find('=');
    const LongOption *o = FindLongOption(a.substr(2, eq == std::string::npos ? eq : eq - 2));
    if (o == nullptr || (eq != std::string::npos && !o->hasValue)) {
        BadLong(f, "unknown option " + a + " (see --help)");
        return i;
    }
    std::string_view value;
    if (eq != std::string::npos)
        value = std::string_view(a).substr(eq + 1);
    else if (o->nextValue != nullptr) {
        // A command switch ends the arguments: it is never a value.
        if (i + 1 == args.size() || IsCommandSwitch(args[i + 1]) || !IsNextValue(o->nextValue, args[i + 1])) {
            BadLong(f, Needs(*o));
            return i;
        }
        value = args[++i];
        NoteJoined(f, args[i]);
    }
    if (o->letter != '\0')
        Note(f, static_cast<unsigned char>(LowerLetter(o->letter)), value);
    else if (!IsValue(o->nextValue, value))
        BadLong(f, Needs(*o));
    else if (std::string_view &first = ValueOf(f, *o); first.empty())
        first = value;
    return i;
}

// Each argument read once, up to the command switch: a long option, a
// letter, "--", the command switch, or a plain parameter.
Found ReadArguments(const ArgList &args)
{
    Found f;
    size_t i = 0;
    for (; i < args.size() && args[i] != "--"; i++) {
        const std::string &a = args[i];
        NoteJoined(f, a);
        if (IsCommandSwitch(a)) {
            if (i + 1 == args.size())
                f.noCommand = "option " + a + " needs a command";
            else
                f.commandAt = i + 1;
            return f;
        }
        if (a == "--help")
            f.help = true;
        else if (a == "--version")
            f.version = true;
        else if (IsLong(a))
            i = ReadLong(f, args, i);
        else if (int letter = SwitchLetter(a); letter >= 0)
            Note(f, letter, std::string_view(a).substr(2));
        else if (f.plain.empty() && !IsSwitch(a))
            f.plain = a; // an empty one leaves it empty: it names nothing
    }
    // After "--" every argument is a plain one.
    for (i++; i < args.size() && f.plain.empty(); i++)
        f.plain = args[i];
    return f;
}

std::string Refusal(const Found &f)
{
    if (!f.noCommand.empty())
        return f.noCommand;
    if (!f.joined.empty())
        return "unknown option " + std::string(f.joined) + " (see --help)";
    return f.badLong;
}

} // namespace

Options ReadOptions(const ArgList &args, const std::optional<std::string> &line)
{
    const Found f = ReadArguments(args);
    auto given = [&f](char letter) { return f.letter[static_cast<unsigned char>(letter)]; };
    auto number = [&f](char letter) { return SwitchNumber(f.value[static_cast<unsigned char>(letter)]); };
    Options o;
    o.refusal = Refusal(f);
    if (f.commandAt != 0) {
        o.commandAt = f.commandAt;
        o.command.assign(args.begin() + static_cast<ptrdiff_t>(f.commandAt), args.end());
        // The line's first argument is the program's own name.
        if (line)
            o.commandLine = LineAfter(*line, o.commandAt + 1);
    }
    if (!o.refusal.empty())
        return o;
    o.usage = given('h');
    o.help = f.help || given('?');
    o.version = f.version;
    o.echo = given('e');
    o.firstOnly = given('f');
    o.quote = given('q');
    o.append = given('a');
    o.elapsed = given('l');
    o.delta = given('d');
    o.json = given('j');
    o.stream = given('o');
    o.splitCR = given('k');
    o.stripCodes = given('b');
    o.outFile = f.output.empty() ? f.plain : f.output;
    // Without a file name there is nothing to name: /N does nothing.
    o.rotate = given('n') && !o.outFile.empty();
    if (o.rotate)
        o.refusal = PatternRefusal(o.outFile);
    o.layout.iso = given('i');
    o.layout.utc = given('u');
    if (given('s'))
        o.layout.fraction = FractionDigits(number('s'));
    Transforms &tf = o.transforms;
    tf.pick = given('x');
    tf.pickIndex = number('x');
    tf.trim = given('t');
    tf.trimCount = number('t');
    tf.ping = given('p');
    tf.rtt = given('r');
    // Without an output file there is no file to look after.
    if (!o.outFile.empty()) {
        int32_t keep = 0;
        ParseInteger(std::string(f.keep), keep);
        o.maxSize = ParseSize(f.maxSize);
        o.keep = keep;
        o.link = f.link;
        o.onClose = f.onClose;
    }
    if (given('w'))
        o.idle = IdleSeconds(number('w'));
    o.summary = given('m');
    return o;
}
