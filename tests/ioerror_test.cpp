// The wording of error codes and the report that ends a run.
#include "ioerror.h"

#include <gtest/gtest.h>

#include "show.h"

#include <climits>
#include <string>
#include <utility>

namespace {

// ErrorMessage words only codes 2, 3, 4, 5, 100, 101 and 106. Every other code, negated system
// numbers included, becomes "I/O error" with its magnitude, so INT_MIN must print 2147483648
// without overflowing int.
TEST(ErrorTest, ErrorMessage)
{
    const std::pair<int, std::string> cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {0, "I/O error 0"},
        {1, "I/O error 1"},
        {6, "I/O error 6"},
        {32, "I/O error 32"},
        {99, "I/O error 99"},
        {102, "I/O error 102"},
        {103, "I/O error 103"},
        {104, "I/O error 104"},
        {105, "I/O error 105"},
        {107, "I/O error 107"},
        {1000, "I/O error 1000"},
        {INT_MAX, "I/O error 2147483647"},
        // System error numbers with no code of their own come negated:
        // EIO is never "File access denied", ENETUNREACH never "Disk full".
        {-1, "I/O error 1"},
        {-5, "I/O error 5"},
        {-101, "I/O error 101"},
        {INT_MIN, "I/O error 2147483648"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, ErrorMessage(c.first));
    }
}

// The IOError is braced as code, then the address the report prints after "at".
struct ReportCase {
    IOError error;
    std::string module;
    std::string report;
};

TEST(ErrorTest, ErrorReportLayout)
{
    // The address is padded to eight uppercase hex digits (0xabcdef gives 00ABCDEF). The module's
    // bytes, high ones included, pass unchanged. The message gets a period, each line ends CR LF,
    // and a blank line closes the report.
    const ReportCase cases[] = {
        {{2, 0x1A2B}, "chronoscriber",
         "Exception EInOutError in module chronoscriber at 00001A2B.\r\nFile not found.\r\n\r\n"},
        {{5, 0}, "chronoscriber",
         "Exception EInOutError in module chronoscriber at 00000000.\r\nFile access denied.\r\n\r\n"},
        {{101, 0xabcdef}, "cs",
         "Exception EInOutError in module cs at 00ABCDEF.\r\nDisk full.\r\n\r\n"},
        {{32, 0xDEADBEEF}, "a.out",
         "Exception EInOutError in module a.out at DEADBEEF.\r\nI/O error 32.\r\n\r\n"},
        {{104, 0x10}, "prog",
         "Exception EInOutError in module prog at 00000010.\r\nI/O error 104.\r\n\r\n"},
        {{106, 0x7FFFFFFF}, "\xE9t\xE9 v2",
         "Exception EInOutError in module \xE9t\xE9 v2 at 7FFFFFFF.\r\nInvalid numeric input.\r\n\r\n"},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.error.code) + " module '" + Show(c.module) + "'");
        EXPECT_EQ(Show(c.report), Show(ErrorReport(c.error, c.module)));
    }
}

// The four-argument form takes the exception's name and message as given.
TEST(ErrorTest, OutOfMemoryReportHasTheSameLayout)
{
    EXPECT_EQ("Exception EOutOfMemory in module cs at 0000BEEF.\r\nOut of memory.\r\n\r\n",
              ErrorReport("EOutOfMemory", "Out of memory.", 0xBEEF, "cs"));
    // "Disk full" gains its period, while the message above, already ending in one, is not given a
    // second.
    EXPECT_EQ("Exception EInOutError in module cs at 00000001.\r\nDisk full.\r\n\r\n",
              ErrorReport("EInOutError", "Disk full", 1, "cs"));
}

TEST(ErrorTest, ErrorReportIsAtMost1023Characters)
{
    const std::string head = "Exception EInOutError in module ";
    const std::string tail = " at 00000001.\r\nFile not found.\r\n\r\n";
    const IOError e{2, 1};

    // Exactly 1023 characters: nothing is lost.
    const std::string fits(1023 - head.size() - tail.size(), 'm');
    const std::string whole = head + fits + tail;
    ASSERT_EQ(1023u, whole.size());
    EXPECT_EQ(whole, ErrorReport(e, fits));

    // Past the limit only the cap and an intact head are checked, not where the cut falls.
    for (size_t len : {fits.size() + 1, fits.size() + 100, size_t(5000)}) {
        SCOPED_TRACE(len);
        const std::string report = ErrorReport(e, std::string(len, 'm'));
        EXPECT_LE(report.size(), 1023u);
        EXPECT_EQ(head, report.substr(0, head.size()));
    }
}

} // namespace
