// Buffered output to one handle. Bytes are held until the buffer fills,
// the caller reaches a line end on a character device, or the caller
// flushes before it may wait for input.
#pragma once

#include <cstddef>
#include <string>

#include "platform.h"

struct OutStream {
    platform::Handle handle;
    bool charDevice;
    std::string buf;       // pending bytes; capacity is the block size
};

OutStream OpenStream(platform::Handle h, size_t blocksize = 64 * 1024);

// Each of these raises the I/O error of a failed write.
void Put(OutStream &out, const char *p, size_t n);
inline void Put(OutStream &out, const std::string &s) { Put(out, s.data(), s.size()); }
void EndLine(OutStream &out);      // CR LF, handed on now on a character device
void Flush(OutStream &out);

// For the error path: hands on what it can, reports nothing.
void FlushQuietly(OutStream &out);
