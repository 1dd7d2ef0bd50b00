// The fields a record carries between its stamp and its line, /L's elapsed
// and /D's delta, in the two forms records take: CSV and JSON. Their texts
// are made only when a value changes, and the lines of one read share
// their values: that is once or twice a read, not once a line.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for every field in either form: a number is 20 bytes at most, a
// name and its punctuation under 16.
const size_t kFieldsRoom = 128;

// The streams a record of a command's run comes from (/O): the command's
// standard output and standard error, in the order the command's module
// numbers them, the record of its end, and a record of silence.
enum : int {
    kStreamOut = 0,
    kStreamErr = 1,
    kStreamEnd = 2,
    kStreamIdle = 3,   // a record of silence (/W)
};

struct Fields {
    bool elapsed = false;          // /L: nanoseconds since the run started
    bool delta = false;            // /D: nanoseconds since the previous line's
    bool stream = false;           // /O with /C: the stream the line came on
    int digits = 3;                // of each number's fraction
    size_t count = 0;              // fields shown: every record has as many
    // The values the texts were made for.
    int64_t madeElapsed = INT64_MIN;
    int64_t madeDelta = INT64_MIN;
    int madeStream = kStreamOut;
    // Each field's text and '","'; larger than the texts, so that they are
    // copied whole, in a fixed number of moves.
    char csv[kFieldsRoom] = {};
    size_t csvLen = 0;
    // ',"name":' and each field's value (a JSON number, or a JSON string
    // for a field that is a word), then ',"line":"', which opens the line.
    char json[kFieldsRoom] = {};
    size_t jsonLen = 0;
};

// Makes the texts for these values, one below 0 as 0, and the stream they
// were made for; once at the start of a run too, for the shape of a record
// without values.
void MakeFields(Fields &fields, int64_t elapsed, int64_t delta);

// Brings the texts to a line's values. Inline: most lines change nothing.
inline void UpdateFields(Fields &fields, int64_t elapsed, int64_t delta)
{
    if (elapsed != fields.madeElapsed || delta != fields.madeDelta)
        MakeFields(fields, elapsed, delta);
}

// The same for the stream a line came on.
inline void UpdateStream(Fields &fields, int stream)
{
    if (stream != fields.madeStream) {
        fields.madeStream = stream;
        MakeFields(fields, fields.madeElapsed, fields.madeDelta);
    }
}

// The longest text PutSeconds writes.
const size_t kSecondsRoom = 32;

// Nanoseconds, none below 0, as decimal seconds, '.' and the first digits
// (1 to 9) of the fraction, truncated: no sign, no unit, no wrap at a day.
// Writes at most kSecondsRoom bytes at at; answers how many.
size_t PutSeconds(int64_t nanoseconds, int digits, char *at);
