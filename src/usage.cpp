#include "usage.h"

namespace {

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
    "  /Tn     --cut=n        cut the first n characters of each line (or of\n"
    "                         its token)\n"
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
    "  /J      --json         each record a JSON object on one line, the line as\n"
    "                         JSON text (invalid UTF-8 as \\ufffd)\n"
    "  /O      --stream       with /C, a field before the line: out or err, its\n"
    "                         stream; and a last record, end: exit N or signal N\n"
    "  /H      print the short usage text and exit\n"
    "  --help, /?, -?  print this help and exit\n"
    "  --version       print the version and exit\n"
    "  --      end of the switches: what follows is a file name, even /var/x.csv\n"
    "--token and --cut also take their value from the next argument: --token 3.\n"
    "\n"
    "Records go to OutFileName when it is given (created, or truncated without\n"
    "/A), else to standard output. With /N each goes to the file its stamp\n"
    "names, folders made as needed; a file the run moves on to is appended to.\n"
    "/L and /D count on a clock that setting the time leaves alone, with the\n"
    "digits of /S (3 without it), never rounded up.\n"
    "Exit status: 0 at the end of the input, with the records stored, and\n"
    "after a help or the version; 1 after an error, which is reported on\n"
    "standard error; 2 for an unknown or incomplete --option, or a % that /N\n"
    "does not know.\n"
    "\n"
    "/C ends this program's arguments. The command gets this program's\n"
    "standard input; its standard output is a new terminal (a pipe on\n"
    "Windows), so that it writes each line as it makes it, and its standard\n"
    "error a pipe. A line of either becomes a record when its end arrives.\n"
    "The exit status is then the command's (128+N after signal N), or 127\n"
    "when its program is not found and 126 when it cannot be started.\n"
    "A stop request goes to the command and what it started; another one\n"
    "(not the same signal within a second) kills them and ends this program.\n";

} // namespace

const std::string_view UsageText =
    "Usage: Chronoscriber  [OutFileName] [/switches]\r\n"
    "Inserts timestamps at start of lines piped into this program\r\n"
    "/P Ping Mode - parses ping command\r\n"
    "/Xn Parses out only token n from input line\r\n"
    "/Tn Trims off first n characters of input line or token\r\n"
    "/F Only timestamp first line, then indent the rest\r\n"
    "/E Also write timestamp to STDERR (usually screen unless redirected)\r\n";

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

const std::string_view VersionText = "chronoscriber " CHRONOSCRIBER_VERSION "\n";
