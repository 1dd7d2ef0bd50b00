// Buffered output to one handle. Bytes are held until the buffer fills,
// the caller reaches a line end on a character device, or the caller
// flushes before it may wait for input. A full buffer hands on the whole
// records (the bytes up to the last line end) and keeps the unfinished
// one, so that no write ends inside a record: two runs appending to one
// file cannot tear each other's records.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform.h"

struct OutStream {
    platform::Handle handle;
    bool eachLine;         // handed on at every line end
    bool flushAtEnd;       // handed on at the next line end: every one
                           // where eachLine, and the end of a record too
                           // long for the block, which goes out on its own
    // One block, left untouched until written to: a stream that stays idle
    // costs no memory.
    std::unique_ptr<char[]> buf;
    size_t size = 0;       // of buf
    size_t used = 0;       // pending bytes at the front of buf
    size_t whole = 0;      // of them, those up to the last line end
    // With a size limit on its file (--max-size): the most the file may
    // hold, the bytes it holds, and what moves the stream to the next file
    // when a record would take this one past the limit (it sets the handle
    // and the size). A record is then held whole in the block, however
    // long, so that it is known to fit before any of it is written.
    uint64_t maxSize = 0;
    uint64_t fileSize = 0;
    void (*nextFile)(void *of) = nullptr;
    void *nextFileOf = nullptr;
};

const size_t kBlockSize = 256 * 1024;

OutStream OpenStream(platform::Handle h, size_t blocksize = kBlockSize);

// Each of these raises the I/O error of a failed write.
void PutSlow(OutStream &out, const char *p, size_t n);
// Inline: a record is a few short pieces, and most fit in the block.
inline void Put(OutStream &out, const char *p, size_t n)
{
    if (n > out.size - out.used)
        return PutSlow(out, p, n);
    memcpy(out.buf.get() + out.used, p, n);
    out.used += n;
}
// Puts the first n of the N bytes at p (n <= N) by copying all N: a copy
// of a constant size is a few moves, where one of any size is a library
// call.
template <size_t N>
inline void PutShort(OutStream &out, const char *p, size_t n)
{
    if (N > out.size - out.used)
        return PutSlow(out, p, n);
    memcpy(out.buf.get() + out.used, p, N);
    out.used += n;
}
// Room for n more bytes after those pending (n at most the block's size),
// for a caller that writes them in place and then adds to used what it
// wrote. Where the block lacks the room, the whole records go first, and
// where it lacks it even then, the record under way goes out on its own,
// as with Put.
char *RoomSlow(OutStream &out, size_t n);
inline char *Room(OutStream &out, size_t n)
{
    if (n > out.size - out.used)
        return RoomSlow(out, n);
    return out.buf.get() + out.used;
}
void Flush(OutStream &out);
// CR LF, which ends a record; handed on now where the handle takes each
// line, or where the record was too long for the block.
inline void EndLine(OutStream &out)
{
    Put(out, "\r\n", 2);
    out.whole = out.used;
    if (out.flushAtEnd)
        Flush(out);
}

// For the error path: hands on what it can, reports nothing.
void FlushQuietly(OutStream &out);
