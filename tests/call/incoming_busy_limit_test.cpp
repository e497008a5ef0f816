// Busy answers are reported at most once a window per address, with the count of those held
// back given in the next report.
#include "call/incoming_busy_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using plx::BusyReportLimit;
using namespace std::chrono_literals;

namespace {

struct Step {
    const char* address;
    std::chrono::milliseconds at;
    std::optional<int> reported;  // nullopt: held back
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(BusyReportLimit, ReportsOncePerWindowPerAddressAndCountsTheRest) {
    const std::vector<Case> cases{
        {"first report at once", {{"10.0.0.1", 0ms, 0}}},
        {"repeats within the window are held back",
         {{"10.0.0.1", 0ms, 0}, {"10.0.0.1", 1ms, std::nullopt}, {"10.0.0.1", 9999ms, std::nullopt}}},
        {"the next report after the window carries the count",
         {{"10.0.0.1", 0ms, 0}, {"10.0.0.1", 5s, std::nullopt}, {"10.0.0.1", 6s, std::nullopt},
          {"10.0.0.1", 10s, 2}, {"10.0.0.1", 11s, std::nullopt}}},
        {"a report without repeats starts afresh", {{"10.0.0.1", 0ms, 0}, {"10.0.0.1", 30s, 0}}},
        {"a count waits however long the address is away",
         {{"10.0.0.1", 0ms, 0}, {"10.0.0.1", 1s, std::nullopt}, {"10.0.0.1", 3600s, 1}}},
        {"addresses do not share a window",
         {{"10.0.0.1", 0ms, 0}, {"10.0.0.2", 1ms, 0}, {"10.0.0.1", 2ms, std::nullopt}, {"10.0.0.2", 3ms, std::nullopt},
          {"10.0.0.3", 4ms, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyReportLimit limit;
        const auto start = BusyReportLimit::Clock::now();
        for (const Step& s : c.steps) {
            EXPECT_EQ(limit.admit(s.address, start + s.at), s.reported) << s.address << " at " << s.at.count() << " ms";
        }
    }
}

TEST(BusyReportLimit, MemoryStaysBoundedUnderACrowdOfAddresses) {
    BusyReportLimit limit;
    const auto start = BusyReportLimit::Clock::now();
    // Addresses that come once are forgotten when their window has passed.
    for (int i = 0; i < 20000; ++i) limit.admit("a" + std::to_string(i), start + std::chrono::milliseconds(i));
    EXPECT_LE(limit.addresses(), 10001u);
    // Addresses that leave a count behind are kept for it, up to a limit.
    const auto later = start + 1h;
    for (int i = 0; i < 5000; ++i) {
        const std::string a = "b" + std::to_string(i);
        ASSERT_EQ(limit.admit(a, later + std::chrono::milliseconds(2 * i)), 0);
        ASSERT_EQ(limit.admit(a, later + std::chrono::milliseconds(2 * i + 1)), std::nullopt);
    }
    const auto afterAll = later + 2h;
    EXPECT_EQ(limit.admit("c", afterAll), 0);
    EXPECT_LE(limit.addresses(), BusyReportLimit::kKeptCounts + 1);
    // The newest count survived and is reported.
    EXPECT_EQ(limit.admit("b4999", afterAll), 1);
}

}  // namespace
