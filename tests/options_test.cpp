// The switches read into one value: letters, long options, precedence
// between them, the output file name and the refusals.
#include "options.h"

#include <gtest/gtest.h>

#include "cmdline_split.h"
#include "show.h"

#include <string>

namespace {

// What a run was asked for, as one line: the letters given, with the
// values they carry, then the file name.
std::string Summary(const Options &o)
{
    if (!o.refusal.empty())
        return "refused: " + o.refusal;
    std::string s;
    auto flag = [&s](bool on, const std::string &name) {
        if (on)
            s += name + " ";
    };
    flag(o.usage, "H");
    flag(o.help, "help");
    flag(o.version, "version");
    flag(o.append, "A");
    flag(o.rotate, "N");
    flag(o.echo, "E");
    flag(o.firstOnly, "F");
    flag(o.layout.iso, "I");
    flag(o.layout.utc, "U");
    flag(o.layout.fraction != 0, "S" + std::to_string(o.layout.fraction));
    flag(o.quote, "Q");
    flag(o.elapsed, "L");
    flag(o.delta, "D");
    flag(o.json, "J");
    flag(o.transforms.rtt, "R");
    flag(o.transforms.ping, "P");
    flag(o.transforms.pick, "X" + std::to_string(o.transforms.pickIndex));
    flag(o.transforms.trim, "T" + std::to_string(o.transforms.trimCount));
    flag(o.stream, "O");
    flag(o.splitCR, "K");
    flag(o.stripCodes, "B");
    flag(o.idle != 0, "W" + std::to_string(o.idle));
    flag(o.summary, "M");
    s += "file=" + o.outFile;
    if (!o.command.empty()) {
        s += " run@" + std::to_string(o.commandAt) + ":";
        for (const std::string &a : o.command)
            s += " [" + a + "]";
    }
    return s;
}

struct Case {
    ArgList args;
    std::string want;
};

TEST(OptionsTest, LettersAndTheFileName)
{
    const Case cases[] = {
        {{}, "file="},
        {{"out.csv", "/a", "-E", "/f", "/I", "/u", "/S6", "/q", "/r", "/P", "-x2", "/T4"},
         "A E F I U S6 Q R P X2 T4 file=out.csv"},
        {{"/j", "-L", "/d", "x.json"}, "L D J file=x.json"},
        {{"/Json", "/Lines", "-Delta"}, "L D J file="},
        {{"/E", "a.csv", "b.csv"}, "E file=a.csv"},
        {{"/Echo", "/Xylophone", "/Tq"}, "E X0 T0 file="},
        {{"/S"}, "S3 file="}, {{"/S0"}, "S3 file="}, {{"/S-4"}, "S3 file="},
        {{"/S12"}, "S9 file="}, {{"/S4", "/S7"}, "S4 file="},
        {{"/H", "x.csv"}, "H file=x.csv"},
        {{"/?"}, "help file="}, {{"-?x"}, "help file="},
        // A letter no one asks about is ignored, and is no file name.
        {{"/Z", "/9"}, "file="},
        {{"--", "/E", "--help"}, "file=/E"},
        {{"/X3", "--", "/X5", "b"}, "X3 file=/X5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, EachLongOptionIsItsLetter)
{
    const Case cases[] = {
        {{"--append"}, "A file="},
        {{"--rotate", "d-%d.csv"}, "N file=d-%d.csv"},
        {{"--echo"}, "E file="},
        {{"--first-only"}, "F file="},
        {{"--iso"}, "I file="},
        {{"--utc"}, "U file="},
        {{"--fraction"}, "S3 file="},
        {{"--fraction=6"}, "S6 file="},
        {{"--fraction=0x5"}, "S5 file="},
        {{"--fraction=x"}, "S3 file="},
        {{"--quote"}, "Q file="},
        {{"--rtt"}, "R file="},
        {{"--ping"}, "P file="},
        {{"--token=2"}, "X2 file="},
        {{"--token", "3"}, "X3 file="},
        {{"--token="}, "X0 file="},
        {{"--token", "-1"}, "X-1 file="},
        {{"--cut=4"}, "T4 file="},
        {{"--cut", "$10"}, "T16 file="},
        {{"--elapsed"}, "L file="},
        {{"--delta"}, "D file="},
        {{"--json"}, "J file="},
        {{"--help"}, "help file="},
        {{"--version"}, "version file="},
        {{"--idle=5"}, "W5 file="},
        {{"--idle", "2"}, "W2 file="},
        {{"--summary"}, "M file="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// The seconds of silence before a record says so: 1 to a day, 10 when the
// value is missing, malformed or below 1, a day above.
TEST(OptionsTest, IdleSecondsAndTheSummary)
{
    const Case cases[] = {
        {{"/W"}, "W10 file="}, {{"/W0"}, "W10 file="}, {{"/W-3"}, "W10 file="},
        {{"/Wx"}, "W10 file="}, {{"/W1"}, "W1 file="}, {{"/W$10"}, "W16 file="},
        {{"/W86400"}, "W86400 file="}, {{"/W86401"}, "W86400 file="},
        {{"/W2", "/W7"}, "W2 file="}, {{"--idle=3", "/W7"}, "W3 file="},
        {{"--idle="}, "W10 file="},
        {{"/M", "/R"}, "R M file="}, {{"-m", "x.csv"}, "M file=x.csv"},
        {{"--idle"}, "refused: option --idle needs a number"},
        {{"--idle", "log.csv"}, "refused: option --idle needs a number"},
        {{"--summary=1"}, "refused: unknown option --summary=1 (see --help)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// The switches for what a program draws on a terminal.
TEST(OptionsTest, TerminalSwitches)
{
    const Case cases[] = {
        {{"/K", "/b"}, "K B file="},
        {{"--split-cr", "--strip-ansi", "log.csv"}, "K B file=log.csv"},
        {{"-kill", "-Bold"}, "K B file="},
        {{"/B", "--output=b.csv", "/C", "ls", "/K"}, "B file=b.csv run@3: [ls] [/K]"},
        {{"--split-cr=1"}, "refused: unknown option --split-cr=1 (see --help)"},
        {{"--strip-ansi=yes"}, "refused: unknown option --strip-ansi=yes (see --help)"},
        {{"--strip"}, "refused: unknown option --strip (see --help)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, ValuesFileNamesAndPrecedence)
{
    const Case cases[] = {
        // The value after --token and --cut is never a file name.
        {{"--token", "3", "out.csv"}, "X3 file=out.csv"},
        {{"out.csv", "--cut", "2"}, "T2 file=out.csv"},
        // --fraction takes a value only with '='.
        {{"--fraction", "6"}, "S3 file=6"},
        // Where it stands, a long option is its letter: the first wins.
        {{"--token=2", "/X3"}, "X2 file="},
        {{"/X3", "--token=2"}, "X3 file="},
        {{"-t1", "--cut", "5"}, "T1 file="},
        {{"--fraction=2", "/S7"}, "S2 file="},
        {{"/S7", "--fraction"}, "S7 file="},
        // After "--" nothing is an option.
        {{"--", "--append"}, "file=--append"},
        {{"--", "--bogus", "--token"}, "file=--bogus"},
        {{"/E", "--", "--help"}, "E file=--help"},
        // /N without a file name has nothing to do; without /N a '%' is
        // a character like any other.
        {{"/N"}, "file="},
        {{"/N", "--", "%q"}, "refused: unknown %q in the output file name (see --help)"},
        {{"x%q%"}, "file=x%q%"},
        {{"/n", "ping-%Y-%m-%d.csv"}, "N file=ping-%Y-%m-%d.csv"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, UnreadableLongOptionsAreRefused)
{
    const Case cases[] = {
        {{"--apend", "out.csv"}, "refused: unknown option --apend (see --help)"},
        {{"out.csv", "--foo"}, "refused: unknown option --foo (see --help)"},
        {{"--APPEND"}, "refused: unknown option --APPEND (see --help)"},
        {{"--app"}, "refused: unknown option --app (see --help)"},
        {{"--append=yes"}, "refused: unknown option --append=yes (see --help)"},
        {{"--json=1"}, "refused: unknown option --json=1 (see --help)"},
        {{"--JSON"}, "refused: unknown option --JSON (see --help)"},
        {{"--help=1"}, "refused: unknown option --help=1 (see --help)"},
        {{"---"}, "refused: unknown option --- (see --help)"},
        {{"--token"}, "refused: option --token needs a number"},
        {{"/E", "--cut"}, "refused: option --cut needs a number"},
        {{"--output"}, "refused: option --output needs a file name"},
        // A refusal comes before anything else, the usage text included.
        {{"/H", "--foo"}, "refused: unknown option --foo (see --help)"},
        {{"--help", "--foo"}, "refused: unknown option --foo (see --help)"},
        // A /N name with a % the pattern does not know, the usage text
        // and the help included.
        {{"/N", "log-%Y-%e.csv"}, "refused: unknown %e in the output file name (see --help)"},
        {{"x%", "--rotate"}, "refused: a lone % ends the output file name (see --help)"},
        {{"/H", "/N", "%s"}, "refused: unknown %s in the output file name (see --help)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// --token and --cut take the next argument only when it is a number by the
// integer rule: anything else is refused, so that a switch or a file name
// is never read as one and lost.
TEST(OptionsTest, TheNextArgumentIsAValueOnlyWhenANumber)
{
    const Case cases[] = {
        {{"--token", "0x10"}, "X16 file="},
        {{"--cut", "x10"}, "T16 file="},
        {{"--token", " +3", "a.csv"}, "X3 file=a.csv"},
        {{"--cut", "-2147483648"}, "T-2147483648 file="},
        {{"--token", "--append", "log.csv"}, "refused: option --token needs a number"},
        {{"--token", "--cut", "2"}, "refused: option --token needs a number"},
        {{"--cut", "/A", "2"}, "refused: option --cut needs a number"},
        {{"--cut", "out.csv"}, "refused: option --cut needs a number"},
        {{"--token", "2x"}, "refused: option --token needs a number"},
        {{"--token", "2147483648"}, "refused: option --token needs a number"},
        {{"--token", "$"}, "refused: option --token needs a number"},
        {{"--token", ""}, "refused: option --token needs a number"},
        {{"--token", "", "3"}, "refused: option --token needs a number"},
        {{"--token", "--", "3"}, "refused: option --token needs a number"},
        // After '=' the value follows the letter's rule: malformed is 0.
        {{"--token=x", "log.csv"}, "X0 file=log.csv"},
        {{"--cut=--append"}, "T0 file="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// --output names the file whatever it looks like, before any plain
// argument; after "--" it is a plain argument itself.
TEST(OptionsTest, OutputNamesTheFile)
{
    const Case cases[] = {
        {{"--output=/var/log/b.csv"}, "file=/var/log/b.csv"},
        {{"--output", "/var/log/b.csv"}, "file=/var/log/b.csv"},
        {{"--output", "-x.csv", "/E"}, "E file=-x.csv"},
        {{"--output", "--append"}, "file=--append"},
        {{"--output=--help"}, "file=--help"},
        {{"--output=/C", "make"}, "file=/C"},
        {{"--output=a.csv", "b.csv"}, "file=a.csv"},
        {{"b.csv", "--output", "a.csv"}, "file=a.csv"},
        {{"--output=a.csv", "--output=b.csv"}, "file=a.csv"},
        {{"--output", "a.csv", "--output=b.csv", "c.csv"}, "file=a.csv"},
        {{"--output=a.csv", "--", "b.csv"}, "file=a.csv"},
        {{"--", "--output=a.csv"}, "file=--output=a.csv"},
        {{"b.csv", "--", "--output=a.csv"}, "file=b.csv"},
        {{"/A", "--output", "/var/log/b.csv"}, "A file=/var/log/b.csv"},
        {{"/N", "--output=/var/log/p-%Y.csv"}, "N file=/var/log/p-%Y.csv"},
        {{"--rotate", "--output", "%q"}, "refused: unknown %q in the output file name (see --help)"},
        {{"--output=/var/log/b.csv", "/C", "make"}, "file=/var/log/b.csv run@2: [make]"},
        {{"/E", "--output", "/b.csv", "x.csv", "/C", "make", "-j8"},
         "E file=/b.csv run@5: [make] [-j8]"},
        {{"/C", "make", "--output=b.csv"}, "file= run@1: [make] [--output=b.csv]"},
        {{"--output="}, "refused: option --output needs a file name"},
        {{"--output", ""}, "refused: option --output needs a file name"},
        {{"--output", "", "a.csv"}, "refused: option --output needs a file name"},
        {{"--output", "--", "a.csv"}, "refused: option --output needs a file name"},
        {{"a.csv", "--output"}, "refused: option --output needs a file name"},
        {{"--outputs=a.csv"}, "refused: unknown option --outputs=a.csv (see --help)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, CommandEndsTheArguments)
{
    const Case cases[] = {
        {{"/C", "make"}, "file= run@1: [make]"},
        {{"out.csv", "/O", "-c", "make", "-j8"}, "O file=out.csv run@3: [make] [-j8]"},
        {{"--stream", "--command", "ls"}, "O file= run@2: [ls]"},
        // After it nothing is this program's: no switch, no file name, no
        // refusal, an empty argument kept.
        {{"/E", "/C", "x", "/F", "--foo", "--", "out.csv", "", "/C"},
         "E file= run@2: [x] [/F] [--foo] [--] [out.csv] [] [/C]"},
        {{"", "/C", "", "a"}, "file= run@2: [] [a]"},
        // After "--" it is a file name.
        {{"--", "/C", "make"}, "file=/C"},
        {{"--token", "3", "/C", "x"}, "X3 file= run@3: [x]"},
        // A value is no command: --token takes none from beyond it.
        {{"--token", "/C", "x"}, "refused: option --token needs a number"},
        {{"--output", "/C", "x"}, "refused: option --output needs a file name"},
        {{"/C"}, "refused: option /C needs a command"},
        {{"a.csv", "--command"}, "refused: option --command needs a command"},
        {{"/Cmake"}, "refused: unknown option /Cmake (see --help)"},
        {{"-cx", "/C", "ls"}, "refused: unknown option -cx (see --help)"},
        {{"--command=ls"}, "refused: unknown option --command=ls (see --help)"},
        {{"--stream=1"}, "refused: unknown option --stream=1 (see --help)"},
        // Without a command /O has no effect of its own, but is read.
        {{"/o"}, "O file="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// Long options and letters mixed: each argument is one occurrence of its
// letter where it stands, whichever form it is written in.
TEST(OptionsTest, LongAndLetterFormsMixed)
{
    const Case cases[] = {
        {{"-x7", "--token", "3", "a.csv"}, "X7 file=a.csv"},
        {{"--cut=2", "-T9", "--iso", "/i"}, "I T2 file="},
        {{"/S4", "--fraction=7"}, "S4 file="},
        {{"--fraction=12", "/S2"}, "S9 file="},
        {{"--utc", "-utc", "/Utc"}, "U file="},
        {{"--token=2x", "/X4"}, "X0 file="},
        {{"/Xylophone", "/X5"}, "X0 file="},
        {{"-xylophone", "--token=5"}, "X0 file="},
        {{"--append", "/a", "-A", "--rotate", "%Y.csv"}, "A N file=%Y.csv"},
        // Only the first two bytes of a switch decide.
        {{"-utc"}, "U file="}, {{"-fraction"}, "F file="}, {{"/help"}, "H file="},
        {{"-help"}, "H file="}, {{"/version"}, "file="}, {{"-Stream"}, "S3 file="},
        {{"/X", "3"}, "X0 file=3"}, {{"-T", "-2"}, "T0 file="},
        // A lone switch character is a switch without a letter: nothing,
        // and no file name.
        {{"-"}, "file="}, {{"/"}, "file="}, {{"-", "/", "a"}, "file=a"},
        {{"--version", "--help"}, "help version file="},
        {{"/H", "--version", "/?"}, "H help version file="},
        {{"/?", "a"}, "help file=a"},
        {{"--help", "--help=1"}, "refused: unknown option --help=1 (see --help)"},
        {{"--Command", "x"}, "refused: unknown option --Command (see --help)"},
        {{"--=3"}, "refused: unknown option --=3 (see --help)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, WhereTheSwitchesEnd)
{
    const Case cases[] = {
        {{"--", "--"}, "file=--"},
        {{"a.csv", "--", "b.csv"}, "file=a.csv"},
        {{"/E", "--"}, "E file="},
        {{"--", "-"}, "file=-"},
        {{"--", "/"}, "file=/"},
        {{"/X3", "--", "--token=5"}, "X3 file=--token=5"},
        {{"--token", "3", "--", "/X5"}, "X3 file=/X5"},
        {{"--output=a", "--", "--output=b"}, "file=a"},
        {{"--", "/Cmake"}, "file=/Cmake"},
        {{"--", "--output"}, "file=--output"},
        {{"--", "--version", "/H"}, "file=--version"},
        {{"/N", "--", "%Y.csv", "%q"}, "N file=%Y.csv"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// Empty arguments before the command name no file and are no value; after
// the command switch they are the command's.
TEST(OptionsTest, EmptyArguments)
{
    const Case cases[] = {
        {{"", "a.csv"}, "file=a.csv"},
        {{"", "", ""}, "file="},
        {{"/X3", "", "b"}, "X3 file=b"},
        {{"--token=", ""}, "X0 file="},
        {{"--", ""}, "file="},
        {{"", "--", "", "y"}, "file=y"},
        {{"/C", ""}, "file= run@1: []"},
        {{"", "/C"}, "refused: option /C needs a command"},
        {{"--cut", ""}, "refused: option --cut needs a number"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// A value's text is cut to 255 bytes before the integer rule reads it,
// in either form; a next argument is taken when it is a number whole.
TEST(OptionsTest, ValueTextIsCutAt255Bytes)
{
    const std::string spaces253(253, ' '), spaces254(254, ' ');
    const Case cases[] = {
        {{"/X" + spaces253 + "12"}, "X12 file="},
        {{"/X" + spaces254 + "12"}, "X1 file="},
        {{"-t" + spaces254 + "-12"}, "T0 file="},
        {{"--token=" + spaces254 + "12"}, "X1 file="},
        {{"--token", spaces254 + "12", "a"}, "X1 file=a"},
        {{"--token", std::string(300, ' ') + "3"}, "X0 file="},
        {{"--cut", spaces253 + "-7"}, "T-7 file="},
        {{"/S" + std::string(255, ' ') + "5"}, "S3 file="},
        {{"--fraction=" + spaces253 + "5"}, "S5 file="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

TEST(OptionsTest, OutputWhereverItStands)
{
    const Case cases[] = {
        {{"/X3", "--output", "-1"}, "X3 file=-1"},
        {{"--token", "--output", "a"}, "refused: option --token needs a number"},
        {{"--output", "3", "--token", "4"}, "X4 file=3"},
        {{"--output", "/X5"}, "file=/X5"},
        {{"--output", "-"}, "file=-"},
        {{"--output", "/"}, "file=/"},
        {{"--output", "--output", "b"}, "file=--output"},
        {{"--output", "--help"}, "file=--help"},
        {{"a", "--output=b", "--", "c"}, "file=b"},
        {{"--output=b", "--foo"}, "refused: unknown option --foo (see --help)"},
        {{"--output", "-C"}, "refused: option -C needs a command"},
        {{"--output=", "x"}, "refused: option --output needs a file name"},
        {{"--output", "x", "/N", "/C", "ls"}, "N file=x run@4: [ls]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// Where the command switch stands, and which refusal a line with several
// faults gets: a missing command first, then a joined /C anywhere before
// "--", then the first long option that cannot be read, then the /N name.
TEST(OptionsTest, CommandPositionsAndRefusalOrder)
{
    const Case cases[] = {
        {{"/C", "--"}, "file= run@1: [--]"},
        {{"--", "x", "/C", "make"}, "file=x"},
        {{"x.csv", "/c", "/C"}, "file=x.csv run@2: [/C]"},
        {{"/X3", "-C", "ls", "-l"}, "X3 file= run@2: [ls] [-l]"},
        {{"--command", "--command"}, "file= run@1: [--command]"},
        {{"-C"}, "refused: option -C needs a command"},
        {{"--foo", "/C"}, "refused: option /C needs a command"},
        {{"/Cmake", "/C"}, "refused: option /C needs a command"},
        {{"--token", "/C"}, "refused: option /C needs a command"},
        {{"/N", "%q", "/C"}, "refused: option /C needs a command"},
        {{"--foo", "/Cmake"}, "refused: unknown option /Cmake (see --help)"},
        {{"--output", "/Cx"}, "refused: unknown option /Cx (see --help)"},
        {{"--token", "-cx"}, "refused: unknown option -cx (see --help)"},
        {{"/Cmake", "--", "/Cx"}, "refused: unknown option /Cmake (see --help)"},
        {{"/H", "/Cx", "/C", "ls"}, "refused: unknown option /Cx (see --help)"},
        {{"--foo", "/C", "x"}, "refused: unknown option --foo (see --help)"},
        {{"--bar", "--foo"}, "refused: unknown option --bar (see --help)"},
        {{"--token", "x", "--foo"}, "refused: option --token needs a number"},
        {{"--foo", "--token", "x"}, "refused: unknown option --foo (see --help)"},
        {{"/N", "%q", "--foo"}, "refused: unknown option --foo (see --help)"},
        {{"/N", "%q", "/C", "x"}, "refused: unknown %q in the output file name (see --help)"},
        {{"/C", "x", "--foo", "/Cx"}, "file= run@1: [x] [--foo] [/Cx]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, Summary(ReadOptions(c.args))) << Show(c.args);
}

// Where the system hands over one command line, the command is also taken
// from it as written there: the line after this program's arguments.
TEST(OptionsTest, TheCommandAsTheLineWritesIt)
{
    const struct {
        std::string line;
        std::string command;
    } cases[] = {
        {"cs.exe /E /C make  -j8", "make  -j8"},
        {"cs.exe /C \t  cmd /c \"echo a\"\"b\"  ", "cmd /c \"echo a\"\"b\"  "},
        {"\"C:\\my prog.exe\" \"\" out.csv \"/C\" a\"b c\" \"d\"", "a\"b c\" \"d\""},
        {"cs.exe --token 3 --output \"a b.csv\" -c x y", "x y"},
        {"cs.exe /C /C", "/C"},
        {"cs.exe /E out.csv", ""},
        {"cs.exe -- /C x", ""},
        {"cs.exe /C", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ArgList args = SplitCommandLine(c.line);
        args.erase(args.begin());
        const Options o = ReadOptions(args, c.line);
        EXPECT_EQ(c.command, o.commandLine);
        // The list handed over alone has no line to take it from.
        EXPECT_EQ("", ReadOptions(args).commandLine);
    }
}

} // namespace

namespace {

// The options of a log that looks after itself, as one line.
std::string LogSummary(const Options &o)
{
    if (!o.refusal.empty())
        return "refused: " + o.refusal;
    return "max=" + std::to_string(o.maxSize) + " keep=" + std::to_string(o.keep) + " link=" + o.link +
           " on-close=" + o.onClose + " file=" + o.outFile;
}

TEST(OptionsTest, TheOptionsOfALogThatLooksAfterItself)
{
    const Case cases[] = {
        {{"--max-size=50M", "log.csv"}, "max=52428800 keep=0 link= on-close= file=log.csv"},
        {{"--max-size=1", "log.csv"}, "max=1 keep=0 link= on-close= file=log.csv"},
        {{"--max-size", "2k", "log.csv"}, "max=2048 keep=0 link= on-close= file=log.csv"},
        {{"log.csv", "--max-size=3G"}, "max=3221225472 keep=0 link= on-close= file=log.csv"},
        {{"--keep=30", "--keep", "2", "log.csv"}, "max=0 keep=30 link= on-close= file=log.csv"},
        {{"--link=ping.csv", "--on-close=xz -9", "log.csv"},
         "max=0 keep=0 link=ping.csv on-close=xz -9 file=log.csv"},
        {{"--link", "cur", "--on-close", "gzip", "--", "/var/log/x.csv"},
         "max=0 keep=0 link=cur on-close=gzip file=/var/log/x.csv"},
        // The first of two wins; a name never counts as the output file.
        {{"--link=a", "--link=b", "log.csv"}, "max=0 keep=0 link=a on-close= file=log.csv"},
        // Without an output file there is nothing to look after.
        {{"--max-size=1K", "--keep=3", "--link=x", "--on-close=gzip"}, "max=0 keep=0 link= on-close= file="},
        // Values that are none.
        {{"--max-size=0", "log.csv"}, "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--max-size=1T", "log.csv"}, "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--max-size=M", "log.csv"}, "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--max-size=-1", "log.csv"}, "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--max-size=99999999999G", "log.csv"},
         "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--max-size", "log.csv"}, "refused: option --max-size needs a size (bytes, or a number and K, M or G)"},
        {{"--keep=0", "log.csv"}, "refused: option --keep needs a number above 0"},
        {{"--keep=-3", "log.csv"}, "refused: option --keep needs a number above 0"},
        {{"--keep", "log.csv"}, "refused: option --keep needs a number above 0"},
        {{"--link=", "log.csv"}, "refused: option --link needs a file name"},
        {{"--link"}, "refused: option --link needs a file name"},
        {{"--on-close=", "log.csv"}, "refused: option --on-close needs a command"},
        {{"--on-close", "--", "log.csv"}, "refused: option --on-close needs a command"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, LogSummary(ReadOptions(c.args))) << Show(c.args);
}

} // namespace
