// The word searches against the library's.
#include "wordscan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The word search against the library's, at every start and length around
// its sixteen-start windows, with near misses ("tim", "timX") and matches
// that overlap ("tititime").
TEST(FindWordTest, AgreesWithFindEverywhere)
{
    const std::string pieces[] = {"time", "tim", "timX", "ti", "t", " ", "ms ", "ms", "m", "xx", "timed out", "d o"};
    unsigned seed = 7;
    for (int round = 0; round < 3000; round++) {
        std::string text;
        const size_t count = round % 23;
        for (size_t k = 0; k < count; k++) {
            seed = seed * 1103515245 + 12345;
            text += pieces[(seed >> 16) % 12];
        }
        // Past the text, what would complete a word at its end, or be
        // one, for the search in a padded line to leave alone.
        const std::string buf = text + "me ms time ms ms " + std::string(kPastLine, ' ');
        const std::string_view v(buf.data(), text.size());
        const PaddedLine padded{v};
        for (size_t from = 0; from <= text.size() + 1; from++) {
            ASSERT_EQ(v.find("time", from), FindWord(v, "time", from)) << text << " from " << from;
            ASSERT_EQ(v.find("ms", from), FindWord(v, "ms", from)) << text << " from " << from;
            ASSERT_EQ(v.find("ms ", from), FindWord(v, "ms ", from)) << text << " from " << from;
            ASSERT_EQ(v.find("time", from), FindWord(padded, "time", from)) << text << " from " << from;
            ASSERT_EQ(v.find("ms", from), FindWord(padded, "ms", from)) << text << " from " << from;
            ASSERT_EQ(v.find("ms ", from), FindWord(padded, "ms ", from)) << text << " from " << from;
            ASSERT_EQ(v.find("timed out", from), FindWord(padded, "timed out", from))
                << text << " from " << from;
        }
    }
}

} // namespace
