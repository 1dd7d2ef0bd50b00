// Buffered output: what reaches the handle, and when.
#include "outstream.h"

#include <gtest/gtest.h>

#include "ioerror.h"
#include "scratch_file.h"
#include "show.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// Under a size limit: the stream, and the scratch files it wrote, the next
// opened by its hook as the output file's opens the next number.
struct Limited {
    OutStream *out = nullptr;
    std::vector<std::unique_ptr<ScratchFile>> files;
};

void NextScratch(void *of)
{
    Limited &l = *static_cast<Limited *>(of);
    l.files.push_back(std::make_unique<ScratchFile>("outstream_limit_" + std::to_string(l.files.size())));
    l.out->handle = l.files.back()->handle;
    l.out->fileSize = 0;
}

struct LimitCase {
    size_t block;
    uint64_t limit;
    std::vector<std::string> records;
    std::vector<std::string> files;
};

TEST(OutStreamTest, ALimitChangesFileBetweenRecordsOnly)
{
    const std::string x(40, 'x'), y(40, 'y');
    const LimitCase cases[] = {
        // Met exactly, and one byte short.
        {64, 12, {"aaaa", "bbbb", "cccc"}, {"aaaa\r\nbbbb\r\n", "cccc\r\n"}},
        {64, 11, {"aaaa", "bbbb", "cccc"}, {"aaaa\r\n", "bbbb\r\n", "cccc\r\n"}},
        // A record longer than the limit alone; no file left empty.
        {64, 8, {"aa", "0123456789", "bb"}, {"aa\r\n", "0123456789\r\n", "bb\r\n"}},
        {64, 8, {"0123456789", "0123456789"}, {"0123456789\r\n", "0123456789\r\n"}},
        // Records longer than the block are held whole all the same.
        {16, 85, {x, y, "z"}, {x + "\r\n" + y + "\r\n", "z\r\n"}},
        {16, 50, {x, y, "z"}, {x + "\r\n", y + "\r\n" + "z\r\n"}},
    };
    for (const LimitCase &c : cases) {
        Limited l;
        l.files.push_back(std::make_unique<ScratchFile>("outstream_limit"));
        ASSERT_NE(-1, l.files[0]->handle);
        OutStream out = OpenStream(l.files[0]->handle, c.block);
        l.out = &out;
        out.maxSize = c.limit;
        out.nextFile = NextScratch;
        out.nextFileOf = &l;
        for (const std::string &r : c.records) {
            Put(out, r.data(), r.size());
            EndLine(out);
        }
        Flush(out);
        std::vector<std::string> got;
        for (auto &f : l.files)
            got.push_back(f->Contents());
        EXPECT_EQ(c.files, got) << c.limit;
    }
}

} // namespace
