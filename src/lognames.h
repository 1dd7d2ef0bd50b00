// The names of a log's files: the number a size limit puts before a name's
// last extension (log.csv, log.1.csv, log.2.csv), and which of the files in
// a folder are a pattern's, and how new, for --keep. Pure functions over
// strings: the folders are listed elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The name with the number n before its last extension: log.csv and 2
// give log.2.csv, log gives log.2; 0 gives the name itself. Only the last
// part of a path has an extension, and a dot that starts it (.log) makes
// none.
std::string NumberedName(std::string_view name, int n);

// The number that NumberedName put into candidate for name: 0 for the name
// itself, nothing when candidate is not one of its numbered names.
std::optional<int> NameNumber(std::string_view name, std::string_view candidate);

// The highest number of name among the names of its folder, -1 when
// neither it nor any numbered one is there.
int HighestNumber(std::string_view name, const std::vector<std::string> &names);

// The folder part of a path, up to its last separator (one of seps), and
// the rest; "" and the whole when there is none.
std::string_view FolderOf(std::string_view path, std::string_view seps);
std::string_view LeafOf(std::string_view path, std::string_view seps);

// How new a name of a pattern's is, by the time it stands for: the year,
// month, day of the year, day, hour and minute its conversions show (0 for
// those the pattern lacks), then its number. A larger one is newer.
using LogAge = std::array<int, 7>;

// Whether name is one that a part of a pattern (no separator in it: a
// folder's, or the file's own) makes for some time, the values it shows
// set in age. Each conversion is its digits: %Y four, %m %d %H %M two, %j
// three, in their ranges.
bool MatchPart(std::string_view part, std::string_view name, LogAge &age);

// The same for the file's own part, with the numbers of a size limit and
// the endings a compressor gives a file it replaces (.gz, .xz and the
// like), so that log.2.csv.gz is as old as log.2.csv.
bool MatchLeaf(std::string_view part, std::string_view name, LogAge &age);

// Which of the ages are beyond the keep newest (equal ages are one file,
// compressed or not): their indexes.
std::vector<size_t> BeyondNewest(const std::vector<LogAge> &ages, int keep);
