// Buffered output: what reaches the handle, and when.
#include "outstream.h"

#include <gtest/gtest.h>

#include "ioerror.h"
#include "scratch_file.h"
#include "show.h"

#include <string>

namespace {

TEST(OutStreamTest, HoldsBytesUntilTheBlockFills)
{
    ScratchFile f("outstream_blocks");
    ASSERT_NE(-1, f.handle);
    OutStream out = OpenStream(f.handle, 16);
    EXPECT_FALSE(out.eachLine) << "a file takes whole blocks";
    Put(out, "0123456789", 10);
    EndLine(out);
    EXPECT_EQ("", f.Contents()) << "12 of 16 bytes: nothing written yet";
    Put(out, "abcdefgh", 8);
    // The block is handed on whole when the next piece does not fit.
    EXPECT_EQ("0123456789\r\n", f.Contents());
    Flush(out);
    EXPECT_EQ("0123456789\r\nabcdefgh", f.Contents());
    Flush(out);
    EXPECT_EQ("0123456789\r\nabcdefgh", f.Contents()) << "a second flush writes nothing again";
}

TEST(OutStreamTest, LargePieceGoesStraightThroughInOrder)
{
    ScratchFile f("outstream_large");
    ASSERT_NE(-1, f.handle);
    OutStream out = OpenStream(f.handle, 16);
    const std::string big(100, 'x');
    Put(out, "head", 4);
    Put(out, big.data(), big.size());
    EXPECT_EQ("head" + big, f.Contents());
    Put(out, "tail", 4);
    Flush(out);
    EXPECT_EQ("head" + big + "tail", f.Contents());
}

TEST(OutStreamTest, FullBlockHandsOnWholeRecordsOnly)
{
    // Two writers appending to one file cannot tear a record when no
    // write ends inside one.
    ScratchFile f("outstream_whole");
    ASSERT_NE(-1, f.handle);
    OutStream out = OpenStream(f.handle, 16);
    Put(out, "rec1", 4);
    EndLine(out);
    Put(out, "rec2", 4);
    EndLine(out);
    Put(out, "rec3", 4);
    Put(out, "+more", 5);
    EXPECT_EQ("rec1\r\nrec2\r\n", f.Contents()) << "the unfinished record stays behind";
    EndLine(out);
    Flush(out);
    EXPECT_EQ("rec1\r\nrec2\r\nrec3+more\r\n", f.Contents());
}

TEST(OutStreamTest, RecordLongerThanTheBlockGoesOutOnItsOwn)
{
    ScratchFile f("outstream_alone");
    ASSERT_NE(-1, f.handle);
    OutStream out = OpenStream(f.handle, 16);
    Put(out, "ab", 2);
    EndLine(out);
    Put(out, "start", 5);
    Put(out, "0123456789AB", 12);
    EXPECT_EQ("ab\r\nstart", f.Contents()) << "the whole record first, then the long one's start";
    Put(out, "end", 3);
    EndLine(out);
    // Its end is written at once, not together with the records after it.
    EXPECT_EQ("ab\r\nstart0123456789ABend\r\n", f.Contents());
    Put(out, "next", 4);
    EndLine(out);
    EXPECT_EQ("ab\r\nstart0123456789ABend\r\n", f.Contents()) << "the next record waits again";
    Flush(out);
    EXPECT_EQ("ab\r\nstart0123456789ABend\r\nnext\r\n", f.Contents());
}

TEST(OutStreamTest, ShortCopyPutsOnlyTheBytesAskedFor)
{
    ScratchFile f("outstream_short");
    ASSERT_NE(-1, f.handle);
    OutStream out = OpenStream(f.handle, 64);
    const char room[32] = "\"2024-03-05\",\"XXXXXXXXXXXXXXXX";
    PutShort<32>(out, room, 14);
    Put(out, "line\"", 5);
    // Near the end of the block the fixed-size copy must not overrun it.
    for (int i = 0; i < 10; i++)
        PutShort<32>(out, room, 14);
    Flush(out);
    std::string want = "\"2024-03-05\",\"line\"";
    for (int i = 0; i < 10; i++)
        want += "\"2024-03-05\",\"";
    EXPECT_EQ(Show(want), Show(f.Contents()));
}

TEST(OutStreamTest, FailedWriteRaisesAndDropsThePendingBytes)
{
    // A handle that is not open for output.
    OutStream out = OpenStream(-1, 16);
    Put(out, "abc", 3);
    try {
        Flush(out);
        FAIL() << "a write to a closed handle raised nothing";
    } catch (const IOError &e) {
        EXPECT_EQ(105, e.code);
    }
    // The error path must not hand on the same bytes a second time.
    EXPECT_EQ(0u, out.used);
    FlushQuietly(out);
}

} // namespace
