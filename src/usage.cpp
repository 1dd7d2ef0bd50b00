/*
 * Holds the three texts the program prints on request. The short /H text has fixed CR LF line
 * ends. The full help is kept with LF ends, and HelpText rewrites each LF to the line end its
 * caller gives. The version line is a single line ended by LF. The help lines sit in an unnamed
 * namespace, so only HelpText reaches them.
 */
#include "usage.h"

namespace {

// The full help: one string, each line ended by a single LF that HelpText replaces, and no line
// over 80 columns. The \" are escaped quotes that print as plain ". The switches, the exit
// statuses (0, 1, 2, and 126, 127 or 128+N for a command) and the /C behaviour stated here are
// what a reader of --help is told, so any change to them shows up here as text.
const std::string_view kHelpLines =
    "Usage: chronoscriber [switches] [--] [OutFileName]\n"
    "       chronoscriber [switches] [OutFileName] /C program [argument...]\n"
    "       chronoscriber /H | --help | /? | --version\n"
    "\n"
    "Writes every line of standard input as a record \"stamp\",\"line\" ended by\n"
    "CR LF, the stamp being the time the line arrived (yyyy-mm-dd hh:mm:ss).\n"
    "\n"
    "Switches start with / or -, in either case, anywhere among the arguments;\n"
    "the first of a letter counts, and a long option counts as its letter.\n"
    "n is a number: 12, $0C or 0x0C. An unknown --option is refused.\n"
    "  /E      --echo         also write each stamp to standard error\n"
    "  /F      --first-only   a full record for the first line only; later\n"
    "                         lines indented\n"
    "  /Xn     --token=n      keep only token n of each line (tokens are\n"
    "                         separated by blanks)\n"
    "  /Tn     --cut=n        cut the first n bytes of each line (or of its\n"
    "                         token); a UTF-8 character may be cut in two,\n"
    "                         which /J shows as U+FFFD\n"
    "  /P      --ping         Ping Mode: keep the round-trip time of a Windows\n"
    "                         ping reply\n"
    "  /R      --rtt          keep the round-trip time of any ping reply:\n"
    "                         time=0.06 ms gives 0.06\n"
    "  /I      --iso          ISO 8601 stamp with the UTC offset:\n"
    "                         2026-10-25T02:30:00+01:00\n"
    "  /U      --utc          the time in UTC; with /I the offset is written Z\n"
    "  /Sn     --fraction[=n] n digits of the second's fraction, 1 to 9 (3 when\n"
    "                         n is left out)\n"
    "  /Q      --quote        double every \" of the line, for CSV readers;\n"
    "                         with /F \"\",\"line\"\n"
    "  /A      --append       append to the output file instead of truncating it\n"
    "  /C      --command      run the rest of the arguments as a command and\n"
    "                         record the lines of its output and its errors\n"
    "  /N      --rotate       a file per day or hour: in OutFileName, %Y %m %d\n"
    "                         %H %M, %j (day of the year) and %% stand for the\n"
    "                         time of each record's stamp\n"
    "  /L      --elapsed      a field after the stamp: the seconds since the run\n"
    "                         started, 93784.250\n"
    "  /D      --delta        a field after the stamp (and /L's): the seconds\n"
    "                         since the line before\n"
    "  /J      --json         each record a JSON object on one line: the time in\n"
    "                         ISO 8601 with its offset, the line as JSON text\n"
    "                         (invalid UTF-8 as \\ufffd)\n"
    "  /O      --stream       with /C, errors kept apart, and a field before the\n"
    "                         line: out or err, its stream; and a last record,\n"
    "                         end: exit N or signal N (in JSON \"exit\":N or\n"
    "                         \"signal\":N for the line)\n"
    "  /Wn     --idle=n       after n seconds with no input (1 to 86400, 10 when\n"
    "                         n is left out), a record (no input for n s), and\n"
    "                         one at every further n seconds; with /O its\n"
    "                         stream is idle, in JSON \"idle\":n for the line\n"
    "  /M      --summary      at the end a summary on standard error: lines, run\n"
    "                         time, the longest silence; with /R or /P the ping\n"
    "                         replies, round-trip times and replies lost\n"
    "  --output=FILE          the output file, whatever its name looks like, in\n"
    "                         every mode; it wins over OutFileName\n"
    "  /H      print the short usage text and exit\n"
    "  --help, /?, -?  print this help and exit\n"
    "  --version       print the version and exit\n"
    "  --      end of the switches: what follows is a file name, even /var/x.csv\n"
    "--token, --cut and --idle also take the next argument when it is a number\n"
    "(--token 3), --output any but -- or /C; else the run is refused. After --\n"
    "nothing is a switch, not even /C: to run a command, name an absolute path\n"
    "with --output:\n"
    "  chronoscriber --output=/var/log/build.csv /C make\n"
    "\n"
    "Records go to the FILE of --output, else to OutFileName, when one is given\n"
    "(created, or truncated without /A), else to standard output. With /N\n"
    "each goes to the file its stamp names, folders made as needed, and every\n"
    "file is appended to, /A or not; a name that is no regular file is refused.\n"
    "/L and /D count on a clock that setting the time leaves alone, with the\n"
    "digits of /S (3 without it), never rounded up.\n"
    "Exit status: 0 at the end of the input, with the records stored, and\n"
    "after a help or the version; 1 after an error, which is reported on\n"
    "standard error; 2 for an unknown or incomplete --option, or a % that /N\n"
    "does not know.\n"
    "\n"
    "/C ends this program's arguments. The command gets this program's\n"
    "standard input; its standard output and error are one new terminal (a\n"
    "pipe on Windows), so that it writes each line as it makes it, in the\n"
    "order it wrote them; with /O its errors have a terminal of their own. A\n"
    "line becomes a record when its end arrives. The exit status is then the\n"
    "command's (128+N after signal N), or, after a line that says why it\n"
    "could not be started, 127 when its program is not found, else 126.\n"
    "A stop request goes to the command and what it started; another one\n"
    "(not the same signal within a second) kills them and ends this program.\n";

} // namespace

// Printed exactly as it stands, with CR LF ends on every platform, unlike the help. Its seven
// lines name only /P, /X, /T, /F and /E, with the switch after the file name.
const std::string_view UsageText =
    "Usage: Chronoscriber  [OutFileName] [/switches]\r\n"
    "Inserts timestamps at start of lines piped into this program\r\n"
    "/P Ping Mode - parses ping command\r\n"
    "/Xn Parses out only token n from input line\r\n"
    "/Tn Trims off first n characters of input line or token\r\n"
    "/F Only timestamp first line, then indent the rest\r\n"
    "/E Also write timestamp to STDERR (usually screen unless redirected)\r\n";

// The text is built one byte at a time, and each LF is replaced by lineEnd: with "\r\n", "a\nb\n"
// becomes "a\r\nb\r\n". An empty lineEnd runs all the lines together.
std::string HelpText(std::string_view lineEnd)
{
    std::string text;
    for (char c : kHelpLines) {
        if (c == '\n')
            text += lineEnd;
        else
            text += c;
    }
    return text;
}

// The adjacent literals are joined at compile time, so CHRONOSCRIBER_VERSION has to expand to a
// string literal. The line ends in LF alone on every platform.
const std::string_view VersionText = "chronoscriber " CHRONOSCRIBER_VERSION "\n";
