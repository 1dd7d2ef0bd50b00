#include "usage.h"

const std::string_view UsageText =
    "Usage: Chronoscriber  [OutFileName] [/switches]\r\n"
    "Inserts timestamps at start of lines piped into this program\r\n"
    "/P Ping Mode - parses ping command\r\n"
    "/Xn Parses out only token n from input line\r\n"
    "/Tn Trims off first n characters of input line or token\r\n"
    "/F Only timestamp first line, then indent the rest\r\n"
    "/E Also write timestamp to STDERR (usually screen unless redirected)\r\n";

const std::string_view VersionText = "chronoscriber " CHRONOSCRIBER_VERSION "\n";
