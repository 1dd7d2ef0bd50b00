/* The floor bench/run measures the filter against: the least a program
 * must do to turn standard input into the filter's records, done as
 * cheaply as plain C allows, so that the distance between the two is what
 * the filter's own structure costs.
 *
 *   floor < input > records
 *
 * The same essential work as a plain run of the filter:
 *   - reads of 256 KiB, everything pending written before each one;
 *   - the LFs of a read found 64 bytes at a time (SSE2, which every x86-64
 *     has), CR and Ctrl-Z tested in the same pass;
 *   - the clock read once per read, the local time (localtime_r) and the
 *     stamp text made once per second;
 *   - each record, "stamp","line" CR LF, built with copies of a fixed size
 *     into one large output buffer, and handed on with write.
 *
 * Left out, as no bench corpus needs it: a CR inside a line is kept (the
 * filter drops every CR; here only that of a CR LF goes); the time
 * separator is always ':' (the filter takes the locale's); years past 9999
 * lose digits; the stop signals are not caught; a failed read or write
 * ends the run at once with perror's message. For LF-ended lines without
 * CR, in a locale whose separator is ':', the bytes are the filter's:
 * bench/run compares the two at a clock that stands still before it times
 * them. Linux only (the pipe size), as bench/run is.
 *
 * Built with -DEXTRA_NS=n it waits, busy, n nanoseconds after each read:
 * the floor with the cost of more work per read, for the latency's sake
 * (HACKING.md).
 */
#define _GNU_SOURCE
#include <emmintrin.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum {
    READ_SIZE = 256 * 1024,
    OUT_SIZE = 256 * 1024,
    SLACK = 128,         /* scan and copy slack past any buffer's end */
    SHORT_LINE = 128,    /* longer lines are copied with memcpy */
    /* Room for the records of the lines that end in one block of 64
     * bytes, copied short: 64 stamps and ends, the bytes of the lines,
     * and the slack the last copy runs over. */
    BLOCK_ROOM = 64 * 26 + SHORT_LINE + 64 + SLACK,
};

static char *in;                /* carried part of a line, then the read */
static size_t in_cap;           /* of in, less the slack */
static char out[OUT_SIZE + SLACK];
static char *pending = out;     /* the end of the bytes waiting in out */
static char prefix[32];         /* '"', the stamp, '","' */
static size_t prefix_len;
static time_t stamp_second = -1;

static void fail(const char *what)
{
    perror(what);
    exit(1);
}

static void write_all(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(1, p, n);
        if (w <= 0)
            fail("floor: write");
        p += w;
        n -= (size_t)w;
    }
}

static char *flush(void)
{
    write_all(out, (size_t)(pending - out));
    return pending = out;
}

static void put2(char *p, int v)
{
    p[0] = (char)('0' + v / 10);
    p[1] = (char)('0' + v % 10);
}

/* The stamp of the second the clock shows; the first second after
 * midnight shows the date alone, as the filter's does. */
static void make_stamp(time_t second)
{
    struct tm t;
    localtime_r(&second, &t);
    int year = t.tm_year + 1900;
    char *p = prefix;
    *p++ = '"';
    put2(p, year / 100 % 100);
    put2(p + 2, year % 100);
    p[4] = '-';
    put2(p + 5, t.tm_mon + 1);
    p[7] = '-';
    put2(p + 8, t.tm_mday);
    p += 10;
    if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) {
        p[0] = ' ';
        put2(p + 1, t.tm_hour);
        p[3] = ':';
        put2(p + 4, t.tm_min);
        p[6] = ':';
        put2(p + 7, t.tm_sec);
        p += 9;
    }
    memcpy(p, "\",\"", 3);
    prefix_len = (size_t)(p + 3 - prefix);
    stamp_second = second;
}

/* Busy for EXTRA_NS nanoseconds of the monotonic clock, or not at all. */
static void extra_work(void)
{
#ifdef EXTRA_NS
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    do
        clock_gettime(CLOCK_MONOTONIC, &b);
    while ((b.tv_sec - a.tv_sec) * 1000000000L + (b.tv_nsec - a.tv_nsec) < EXTRA_NS);
#endif
}

static void read_clock(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != stamp_second)
        make_stamp(ts.tv_sec);
}

/* Answers o, or the start of an emptied buffer when less than a block's
 * room is left after o. */
static char *make_room(char *o)
{
    if (out + OUT_SIZE - o >= BLOCK_ROOM)
        return o;
    pending = o;
    return flush();
}

/* The record of a line longer than SHORT_LINE; answers the new end of the
 * pending bytes, with a block's room after it. */
static __attribute__((noinline)) char *put_record_slow(char *o, const char *line, size_t n)
{
    if ((size_t)(out + OUT_SIZE - o) < prefix_len + n + 3) {
        pending = o;
        o = flush();
    }
    if (prefix_len + n + 3 > OUT_SIZE) {
        write_all(prefix, prefix_len);
        write_all(line, n);
        write_all("\"\r\n", 3);
        return o;
    }
    memcpy(o, prefix, prefix_len);
    memcpy(o + prefix_len, line, n);
    memcpy(o + prefix_len + n, "\"\r\n", 3);
    return make_room(o + prefix_len + n + 3);
}

static __m128i load16(const char *p)
{
    return _mm_loadu_si128((const __m128i *)p);
}

static void store16(char *p, __m128i v)
{
    _mm_storeu_si128((__m128i *)p, v);
}

/* Bit i set where byte i of the 64 in a, b, c, d is the byte in want. */
static uint64_t mask64(__m128i a, __m128i b, __m128i c, __m128i d, __m128i want)
{
    return (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a, want)) |
           (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, want)) << 16 |
           (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(c, want)) << 32 |
           (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(d, want)) << 48;
}

/* Nonzero when one of the 64 bytes lies in 11..26, the control bytes from
 * VT to Ctrl-Z: CR and Ctrl-Z among them, TAB and LF not. A subtraction a
 * vector, the four folded by their minimum, then one test: half the work
 * of a compare for each of the two bytes. */
static int any_rare(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i from = _mm_set1_epi8(11), span = _mm_set1_epi8(15);
    __m128i low = _mm_min_epu8(_mm_min_epu8(_mm_sub_epi8(a, from), _mm_sub_epi8(b, from)),
                               _mm_min_epu8(_mm_sub_epi8(c, from), _mm_sub_epi8(d, from)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(low, span), _mm_setzero_si128()));
}

/* Writes the record of every line that ends in in[from, len), which
 * is followed by SLACK zero bytes; answers where the unfinished line starts.
 * A Ctrl-Z cuts len where it stands and sets *ended. */
static size_t put_lines(size_t from, size_t *len, int *ended)
{
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), ctrlz = _mm_set1_epi8(26);
    const __m128i stamp0 = load16(prefix), stamp1 = load16(prefix + 16);
    const size_t plen = prefix_len;
    char *o = pending;
    int cr_seen = from > 0 && in[from - 1] == '\r';   /* a CR LF split by the read */
    size_t start = 0;
    for (size_t b = from; b < *len; b += 64) {
        const char *q = in + b;
        o = make_room(o);
        __m128i v0 = load16(q), v1 = load16(q + 16), v2 = load16(q + 32), v3 = load16(q + 48);
        uint64_t m = mask64(v0, v1, v2, v3, lf);
        if (any_rare(v0, v1, v2, v3)) {
            uint64_t z = mask64(v0, v1, v2, v3, ctrlz);
            uint64_t valid = z != 0 ? (1ull << __builtin_ctzll(z)) - 1 : ~0ull;
            if (z != 0) {
                *len = b + (size_t)__builtin_ctzll(z);
                *ended = 1;
                m &= valid;
            }
            cr_seen |= (mask64(v0, v1, v2, v3, cr) & valid) != 0;
        }
        for (; m != 0; m &= m - 1) {
            size_t end = b + (size_t)__builtin_ctzll(m);
            const char *line = in + start;
            size_t n = end - start;
            start = end + 1;
            if (cr_seen && n > 0 && line[n - 1] == '\r')
                n--;
            if (n > SHORT_LINE) {
                o = put_record_slow(o, line, n);
                continue;
            }
            /* Copies of a constant size: the stamp's 32 bytes, the line's
             * 128, the end's 4; what lands past a piece is overwritten by
             * the next, or lies past the pending bytes, in the slack. The
             * line's are read from the input's slack where it is short. */
            store16(o, stamp0);
            store16(o + 16, stamp1);
            o += plen;
#pragma GCC unroll 8
            for (int k = 0; k < SHORT_LINE; k += 16)
                store16(o + k, load16(line + k));
            o += n;
            memcpy(o, "\"\r\n", 4);
            o += 3;
        }
    }
    pending = o;
    return start;
}

int main(void)
{
    /* As the filter does: a pipe that takes a whole output block in one
     * write wakes its reader once a block. Anything but a pipe refuses. */
    fcntl(1, F_SETPIPE_SZ, OUT_SIZE);
    in_cap = 2 * READ_SIZE;
    in = calloc(in_cap + SLACK, 1);
    if (!in)
        fail("floor");
    size_t carry = 0;   /* bytes of an unfinished line at the front of in */
    int ended = 0;
    while (!ended) {
        if (in_cap - carry < READ_SIZE) {
            in_cap = carry + READ_SIZE;
            in = realloc(in, in_cap + SLACK);
            if (!in)
                fail("floor");
        }
        flush();
        ssize_t got = read(0, in + carry, READ_SIZE);
        if (got < 0)
            fail("floor: read");
        read_clock();
        extra_work();
        if (got == 0)
            break;
        size_t len = carry + (size_t)got;
        memset(in + len, 0, SLACK);
        size_t start = put_lines(carry, &len, &ended);
        carry = len - start;
        memmove(in, in + start, carry);
    }
    if (carry > 0)
        pending = put_record_slow(pending, in, carry);
    flush();
    return 0;
}
