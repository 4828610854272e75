#include "dialogue/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "dialogue/job_queue.h"

namespace {

using std::chrono::milliseconds;

TEST(Job, ListingsAndTheLogFileWaitLongerThanEverythingElse) {
    for (int kind = JOB_NONE; kind <= JOB_READ_IDENTITY; ++kind) {
        SCOPED_TRACE(kind);
        const bool longWait = kind == JOB_READ_ALL || kind == JOB_READ_FOR_SAVE ||
                              kind == JOB_READ_FOR_LOAD || kind == JOB_LOG_FILE ||
                              kind == JOB_READ_IDENTITY;
        EXPECT_EQ(BaseWait(kind), longWait ? milliseconds(24000) : milliseconds(5000));
    }
}

TEST(Job, WriteCommandsRefuseLineBreaksAndZeroBytes) {
    struct Case {
        std::string command;
        std::string value;
        std::optional<std::string> written;
    };
    // An empty value is allowed and gives "AT+APN=", but an empty command is not. The zero-byte
    // case passes its length, 3, because the string would otherwise end at "a".
    const std::vector<Case> cases = {
        {"AT+PORT", "5000", "AT+PORT=5000\r\n"},
        {"AT+APN", "", "AT+APN=\r\n"},
        {"AT+APN", "cm net,\"x\"", "AT+APN=cm net,\"x\"\r\n"},
        {"AT+APN", "a\r\nAT+FACTORY", std::nullopt},
        {"AT+APN", "a\rb", std::nullopt},
        {"AT+APN", "a\nb", std::nullopt},
        {"AT+APN", std::string("a\0b", 3), std::nullopt},
        {"", "5000", std::nullopt},
        {"AT+PORT\r\n", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MakeWriteCommand(c.command, c.value), c.written);
    }
    const std::optional<Job> job = MakeWriteJob("Server's Port", "AT+PORT", "5000");
    ASSERT_TRUE(job);
    // The job keeps key and value beside the finished command, so a confirmed write can be stored
    // without parsing the command again.
    EXPECT_EQ(*job, (Job{JOB_WRITE_PARAM, "AT+PORT=5000\r\n", "Server's Port", "5000"}));
    EXPECT_FALSE(MakeWriteJob("Server's Port", "AT+PORT", "1\n2"));
}

TEST(JobQueue, HandsOutJobsInQueueOrderAndClears) {
    JobQueue queue;
    Job job;
    EXPECT_FALSE(queue.PopJob(job));
    queue.PushJob(MakeJob(JOB_VERSION, COMMAND_VERSION));
    queue.PushJob(MakeJob(JOB_SIM, COMMAND_SIM));
    ASSERT_TRUE(queue.PopJob(job));
    EXPECT_EQ(job.kind, JOB_VERSION);
    // Pushed between two pops: the older SIM job must still come out first.
    queue.PushJob(MakeJob(JOB_SIGNAL, COMMAND_SIGNAL));
    ASSERT_TRUE(queue.PopJob(job));
    EXPECT_EQ(job.kind, JOB_SIM);
    queue.ClearJobs();
    EXPECT_FALSE(queue.PopJob(job));
}

TEST(JobQueue, OneProducerAndOneConsumerKeepTheOrder) {
    JobQueue queue;
    constexpr int COUNT = 2000;
    std::thread producer([&] {
        for (int i = 0; i < COUNT; ++i) {
            // The command text carries the sequence number, which the consumer turns back into an
            // integer to check the order.
            queue.PushJob(Job{JOB_RAW, std::to_string(i), {}, {}});
        }
    });
    std::vector<int> seen;
    // PopJob does not block, so an empty queue makes the consumer yield and try again until all
    // 2000 jobs have arrived.
    while (static_cast<int>(seen.size()) < COUNT) {
        Job job;
        if (queue.PopJob(job)) {
            seen.push_back(std::stoi(job.command));
        } else {
            std::this_thread::yield();
        }
    }
    // Joined before the assertions, since a failing ASSERT returns at once and destroying a
    // joinable thread ends the program.
    producer.join();
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

// The waits below are long enough that only a wake-up can end them before the test's own
// limit; the limits are generous for a loaded machine.
constexpr auto LONG_WAIT = std::chrono::seconds(60);
// Half of LONG_WAIT: a wait that ran its full 60 seconds misses this limit clearly.
constexpr auto WAKE_LIMIT = std::chrono::seconds(30);

enum class Waker { PUSH, WAKE, END };

struct WaitCase {
    const char* name;
    Waker waker;
};

class JobQueueWait : public testing::TestWithParam<WaitCase> {};

TEST_P(JobQueueWait, AWaitingWorkerWakesAtOnce) {
    JobQueue queue;
    auto waiter = std::async(std::launch::async, [&queue] {
        const auto start = std::chrono::steady_clock::now();
        const bool job = queue.WaitForJob(std::chrono::duration_cast<milliseconds>(LONG_WAIT));
        return std::make_pair(job, std::chrono::steady_clock::now() - start);
    });
    // Whether the waiter has begun to wait or not, it must see the push or the end.
    std::this_thread::sleep_for(milliseconds(20));
    switch (GetParam().waker) {
        case Waker::PUSH:
            queue.PushJob(Job{JOB_RAW, "AT\r\n", {}, {}});
            break;
        case Waker::WAKE:
            queue.Wake();
            break;
        case Waker::END:
            queue.EndWaits();
            break;
    }
    const auto [job, waited] = waiter.get();
    EXPECT_EQ(job, GetParam().waker == Waker::PUSH);
    EXPECT_LT(waited, WAKE_LIMIT);
}

INSTANTIATE_TEST_SUITE_P(Wakes, JobQueueWait,
                         testing::Values(WaitCase{"Push", Waker::PUSH},
                                         WaitCase{"Wake", Waker::WAKE},
                                         WaitCase{"EndWaits", Waker::END}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JobQueue, AWaitWithAJobQueuedOrAfterTheEndReturnsAtOnce) {
    JobQueue queue;
    // An empty queue gives false once the millisecond has passed.
    EXPECT_FALSE(queue.WaitForJob(milliseconds(1)));
    queue.PushJob(Job{JOB_RAW, "AT\r\n", {}, {}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.WaitForJob(std::chrono::duration_cast<milliseconds>(LONG_WAIT)));
    // Emptied first, so the false below can come only from the ended waits. EndWaits runs before
    // that wait begins, so its effect must last.
    queue.ClearJobs();
    queue.EndWaits();
    EXPECT_FALSE(queue.WaitForJob(std::chrono::duration_cast<milliseconds>(LONG_WAIT)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, WAKE_LIMIT);
}

// A wake-up ends one wait, not every later one: the worker goes back to sleep after it.
TEST(JobQueue, AWakeEndsOneWaitOnly) {
    JobQueue queue;
    queue.Wake();
    EXPECT_FALSE(queue.WaitForJob(std::chrono::duration_cast<milliseconds>(LONG_WAIT)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.WaitForJob(milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
}

}  // namespace
