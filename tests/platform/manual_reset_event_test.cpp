#include "platform/manual_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(milliseconds(0)));
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.waitFor(milliseconds(0)));
    EXPECT_TRUE(event.waitFor(milliseconds(1)));
    event.wait();
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(milliseconds(1)));
}

TEST(ManualResetEvent, StartsSetWhenAskedTo) {
    ManualResetEvent event(true);
    EXPECT_TRUE(event.isSet());
}

TEST(ManualResetEvent, HugeWaitsOnASetEventReturnAtOnce) {
    ManualResetEvent event;
    event.set();
    EXPECT_TRUE(event.waitFor(milliseconds::max()));
}

TEST(ManualResetEvent, OneSetReleasesEveryWaiter) {
    ManualResetEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&event, &released, i] {
            if (i % 2 == 0) {
                event.wait();
            } else {
                while (!event.waitFor(milliseconds(50))) {
                }
            }
            ++released;
        });
    }
    event.set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
}

}  // namespace
