// An input as a stream of lines: LF ends a line, CR is dropped (or, with
// /K, ends a line too), and on standard input a Ctrl-Z ends the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "bytescan.h"

// Fills buf with at most cap bytes, as many as one read gives; 0 means the
// input has ended. Errors do not return: the source raises them itself.
using ByteSource = std::function<size_t(char *buf, size_t cap)>;

// The most one read takes, unless the caller asks for another size.
const size_t kReadSize = 128 * 1024;

// A line put together across reads. Grown by realloc, which moves the pages
// of a large block instead of copying them: a line of hundreds of
// megabytes is then not copied again at every doubling.
struct JoinedLine {
    std::unique_ptr<char, void (*)(void *)> data{nullptr, free};
    size_t size = 0;
    size_t capacity = 0;
};

// A joined line's room beyond this is given back before the next read
// once the line is done with, so that one long line does not hold its
// memory for the rest of an endless stream.
const size_t kJoinedKeep = 4 << 20;

// Bytes after a read that the scans may look at, the padding of the read
// buffer (the line buffer): zeroed after every read, so that past a line
// lies the rest of the read or zeros, never an older read's bytes. A line
// of the read buffer is a padded line (PaddedLine), read up to kPastLine
// bytes past its end; the walk with a word's places (ForEachLineWithWord)
// reads a word's length more past a read's last 64 bytes.
const size_t kScanSlack = 128;
static_assert(kScanSlack >= kPastLine, "a line of the read buffer is padded");

// How far ahead of a line the LFs are listed at a time.
const size_t kListStretch = 4096;

// What a Ctrl-Z byte is: on standard input the end of the input, in the
// output of a command (binary output among it) a byte like any other.
enum CtrlZRule { kCtrlZEnds, kCtrlZIsAByte };

// What a CR is: dropped wherever it stands, or (/K) the end of a line too,
// at once, where its line holds a byte; a CR with nothing before it in its
// line ends nothing, and an LF right after a CR that ended a line (CRs
// between it and the LF aside) is part of that line end, so that CR LF is
// one end wherever the reads fall. Under kCREnds lines are taken with
// ReadOnce and TakeLine (TakePlainLines first), never with NextLine.
enum CRRule { kCRDropped, kCREnds };

// A buffer that starts a page: the kernel copies a read into it fastest
// when it lies at the same place in its page as the file's bytes in theirs
// (on some processors several times faster than 16 bytes off).
struct PageFree {
    void operator()(char *p) const { operator delete[](p, std::align_val_t(kPageSize)); }
    static const size_t kPageSize = 4096;
};
using PageBuffer = std::unique_ptr<char[], PageFree>;

inline PageBuffer NewPageBuffer(size_t n)
{
    return PageBuffer(static_cast<char *>(operator new[](n, std::align_val_t(PageFree::kPageSize))));
}

struct LineInput {
    ByteSource source;
    bool ctrlZEnds;        // the rule: a read is searched for a Ctrl-Z
    bool crEnds;           // the rule: a CR ends a line (/K)
    bool afterCR = false;  // under /K: the last line ended at a CR, and
                           // only CRs came after it: an LF next is its end
    PageBuffer buf;        // room for one read and the scan slack
    size_t size;           // of buf, less the slack: the most one read takes
    size_t len = 0;        // bytes of the last read, up to a Ctrl-Z that ends it
    size_t pos = 0;        // first unused byte of buf
    size_t cr = 0;         // first CR at or after pos, len when there is none
    bool ended = false;    // no further read will be made: the input ended
                           // or a Ctrl-Z cut it short
    JoinedLine joined;     // a line that spans reads or holds a CR
    bool unfinished = false;   // joined holds the start of a line whose end
                               // a later read brings (TakeLine)
    // The LFs of buf from pos up to listed, in order, found 64 bytes at a
    // time: a line's end is taken from the list, not searched for with a
    // call per line.
    std::unique_ptr<uint32_t[]> ends;
    size_t nextEnd = 0;    // the first of them at or after pos
    size_t endCount = 0;
    size_t listed = 0;

    // bufsize is below 4 GiB: the list holds positions in 32 bits.
    LineInput(ByteSource src, CtrlZRule rule = kCtrlZEnds, size_t bufsize = kReadSize,
              CRRule cr = kCRDropped);
};

// True when no further line will come. Reads only when every buffered byte
// has been used, so a complete line is never held back.
bool AtEnd(LineInput &in);

// The whole lines from the read position on that need no joining: each
// ended by LF, none holding a CR, all in the buffer now; the position
// moves past them. Empty when the next line is not of that kind. The view
// holds until the next call, and kScanSlack bytes past its end may be read.
std::string_view TakePlainLines(LineInput &in);

// The bytes of lines this input handed on, which the caller may rewrite in
// place, to make them shorter, until the next call: they lie in the read
// buffer or in the joined line, both the input's own, and are not read
// again.
inline char *Rewritable(std::string_view taken)
{
    return const_cast<char *>(taken.data());
}

// The next line, without its end. Call only after AtEnd answered false.
// The line is seen where it lies in the read buffer, uncopied, unless it
// spans reads or holds a CR other than that of its CR LF; the view holds
// until the next call.
std::string_view NextLine(LineInput &in);

// The same for an input read only when the caller knows a read has bytes
// or the end to give, as one of several inputs waited on together: the
// caller makes each read, and takes the lines it brought without another.

// One read. Call only once TakeLine has answered false.
void ReadOnce(LineInput &in);

// The next line whose end the reads so far brought, without its end; false
// when there is none, the start of an unfinished line kept for the next
// read. At the end of the input an unfinished line is the last line. The
// view holds until the next call.
bool TakeLine(LineInput &in, std::string_view &line);

// True once the input has ended and every line of it has been taken.
bool Drained(const LineInput &in);

// Ends the input where the reads got to: an unfinished line is the last.
void CutShort(LineInput &in);
