// What a log that looks after itself does besides writing, at start-up and
// at each change of file: the link to the file being written moved
// (--link), the command run on the file closed (--on-close), the oldest
// files deleted (--keep).
#pragma once

#include <string>
#include <vector>

#include "platform.h"

struct Upkeep {
    int keep = 0;                  // files kept; 0 for all
    // The names of the run's files: /N's pattern, or the file's name with
    // each % doubled. A size limit's numbers come on top.
    std::string pattern;
    std::string link;              // empty for none, and once it failed
    std::string onClose;           // empty for none
    std::vector<std::string> undeletable;   // said once each
    platform::Background started;
};

// The refusal of a link name that stands for something else already: the
// run never deletes a file it did not make. Empty when all is well.
std::string LinkRefusal(const std::string &link);

// Once the first file is open: the link made.
void StartUpkeep(Upkeep &u, const std::string &open);

// After the file closed was synced and closed, and open opened in its
// place: the link moved, the command started on closed, the oldest
// deleted.
void AfterChange(Upkeep &u, const std::string &closed, const std::string &open);

// At the end of the run: the commands still running let go.
void EndUpkeep(Upkeep &u);
