// Splitting a command line handed over as one string into arguments, as
// the Windows build must do: its C runtime would split by other rules.
#pragma once

#include <string>
#include <vector>

// Splits a command line handed over as one string. Blanks (bytes 1 to 32)
// and pairs of double quotes between arguments are skipped; outside quotes
// an argument runs to the next blank; a double quote opens a stretch that
// runs to the next one, and the quotes themselves are dropped. There is no
// escape: the backslash is an ordinary byte. Bytes are taken one at a time,
// whatever stands before them. The line ends at its first NUL; no argument
// in the answer is empty. The program's own name, when the line holds one,
// is the first argument.
std::vector<std::string> SplitCommandLine(const std::string &line);

// The line after its first n arguments (as SplitCommandLine counts them,
// the program's name included) and the blanks that follow them, as it is
// written there.
std::string LineAfter(const std::string &line, size_t n);

// The program a command line names, as CreateProcessW reads it there: a
// quoted stretch at its start without the quotes, else the line up to its
// first space or tab.
std::string ProgramAsWritten(const std::string &line);
