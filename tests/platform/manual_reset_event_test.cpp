/*
 * Checks an event that stays set from Set() until Reset(), through timed and untimed waits. The
 * single-thread tests show a wrong state as a false result or a hang, while the last test has four
 * threads released by one Set().
 */
#include "platform/manual_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(milliseconds(0)));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitFor(milliseconds(0)));
    EXPECT_TRUE(event.WaitFor(milliseconds(1)));
    event.Wait();
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(milliseconds(1)));
}

TEST(ManualResetEvent, StartsSetWhenAskedTo) {
    ManualResetEvent event(true);
    EXPECT_TRUE(event.IsSet());
}

TEST(ManualResetEvent, HugeWaitsOnASetEventReturnAtOnce) {
    ManualResetEvent event;
    event.Set();
    // The longest possible duration overflows if it is simply added to the current time, so this
    // catches a deadline computed that way.
    EXPECT_TRUE(event.WaitFor(milliseconds::max()));
}

TEST(ManualResetEvent, OneSetReleasesEveryWaiter) {
    ManualResetEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&event, &released, i] {
            // Even threads wait without a limit and odd ones retry in 50 ms slices, so both kinds
            // of wait must see the same Set(), whether it comes before or after they begin.
            if (i % 2 == 0) {
                event.Wait();
            } else {
                while (!event.WaitFor(milliseconds(50))) {
                }
            }
            ++released;
        });
    }
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
}

}  // namespace
