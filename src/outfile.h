// The output file: opened as the run's own, written out and synced before
// it is closed, and with /N left for the file the stamp names.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"
#include "outstream.h"
#include "upkeep.h"

struct OutFile {
    OutStream stream;
    bool open = false;
    std::string name;                 // the name it was opened by
    // /N: the pattern of names, empty without it; its names in UTC (/U) or
    // local time, as the stamp's; the stamp's second it was checked for.
    std::string pattern;
    bool utc = false;
    int64_t nameSecond = INT64_MIN;
    // --max-size: the most a file may hold (0 for no limit), the name
    // before its number (under /N the pattern's for the second), and the
    // number of the file open.
    uint64_t maxSize = 0;
    std::string base;
    int number = 0;
    Upkeep upkeep;                    // --keep, --link, --on-close
};

// A log that looks after itself, set before the first file is opened: a
// size limit, the oldest files deleted, a link to the file being written,
// a command on each file closed.
void LookAfterTheLog(OutFile &f, const Options &o);

// Opens name for the records: created, or truncated unless append is
// set. Raises the I/O error of a failure.
void OpenOutFile(OutFile &f, const std::string &name, bool append);

// /N: opens the file a stamp names, its missing folders made first (the
// folders of a pattern's name come and go with the days). It is appended
// to, at start-up too, so that a restart never empties the day; and it
// must be a regular file, so that a change of file never waits for a
// FIFO's reader nor hands the records to a device.
void OpenNamedFile(OutFile &f, const std::string &name);

// /N at start-up: the pattern kept, and the file it names for the second
// opened.
void OpenPatternFile(OutFile &f, const std::string &pattern, bool utc, int64_t second);

// Written out and synced before it is closed: once the run says it is
// done, the records are on the disk, not in the system's cache, where a
// failing write-back would lose them after the exit.
void CloseOutFile(OutFile &f);

// On the way out after an error: written out and closed as far as that
// goes, without a further error.
void AbandonOutFile(OutFile &f);

// /N, and a stamp of a second not yet looked at: the records go to the file
// the pattern names for it. When that is another than the one open, the
// open one is closed after its last whole record (the block holds whole
// records only, so none is split between two files), and the named one
// opened.
[[gnu::cold]] void FollowTheName(OutFile &f, int64_t second);

// Whether the records follow a pattern's names: /N.
inline bool Named(const OutFile &f)
{
    return !f.pattern.empty();
}
