// The names of a log's files: the number a size limit puts before a name's
// last extension (log.csv, log.1.csv, log.2.csv), and which of the files in
// a folder are a pattern's, and how new, for --keep. Pure functions over
// strings: the folders are listed elsewhere.
#pragma once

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
