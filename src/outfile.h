// The output file: opened as the run's own, written out and synced before
// it is closed, and with /N left for the file the stamp names.
#pragma once

#include <cstdint>
#include <string>

#include "outstream.h"

struct OutFile {
    OutStream stream;
    bool open = false;
    std::string name;                 // the name it was opened by
    int64_t nameSecond = INT64_MIN;   // /N: the stamp's second it was checked for
};

// Opens name for the records: created, or truncated unless append is
// set. Raises the I/O error of a failure.
void OpenOutFile(OutFile &f, const std::string &name, bool append);

// /N: opens the file a stamp names, its missing folders made first (the
// folders of a pattern's name come and go with the days). It is appended
// to, at start-up too, so that a restart never empties the day; and it
// must be a regular file, so that a change of file never waits for a
// FIFO's reader nor hands the records to a device.
void OpenNamedFile(OutFile &f, const std::string &name);

// Written out and synced before it is closed: once the run says it is
// done, the records are on the disk, not in the system's cache, where a
// failing write-back would lose them after the exit.
void CloseOutFile(OutFile &f);

// On the way out after an error: written out and closed as far as that
// goes, without a further error.
void AbandonOutFile(OutFile &f);

// /N, and a stamp of a second not yet looked at: the records go to the file
// the stamp names. When that is another than the one open, the open one is
// closed after its last whole record (the block holds whole records only,
// so none is split between two files), and the named one opened.
void FollowTheName(OutFile &f, const std::string &name, int64_t second);
