#include "platform/message_window.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Separate numbers let WParamsOf pull apart streams that share one queue; WM_USER itself serves as
// a third in the ordering test.
constexpr unsigned FIRST = WM_USER + 1;
constexpr unsigned SECOND = WM_USER + 2;

struct Message {
    unsigned msg;
    WParam wParam;
    LParam lParam;
    // Lets EXPECT_EQ compare whole vectors of messages, with number and both parameters checked
    // together.
    bool operator==(const Message&) const = default;
};

class RecordingWindow : public MessageWindow {
public:
    // Window thread only.
    std::vector<Message> handled;
    std::vector<int> ticks;
    bool handledOffTheWindowThread = false;
    std::function<LResult(const Message&)> onMessage;
    std::function<void(int)> onTick;
    // Called for each readable watch; it must read what is there.
    std::function<void(int)> onReadable;

    // Returns a copy made under the lock, so the caller can inspect it while other threads go on
    // adding drops.
    std::vector<Message> Dropped() const {
        std::lock_guard lock(droppedMutex_);
        return dropped_;
    }

protected:
    LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam) override {
        handledOffTheWindowThread |= !IsWindowThread();
        handled.push_back({msg, wParam, lParam});
        return onMessage ? onMessage(handled.back()) : 0;
    }
    void OnTimer(int id) override {
        ticks.push_back(id);
        if (onTick) {
            onTick(id);
        }
    }
    void OnReadable(int id) override {
        if (onReadable) {
            onReadable(id);
        }
    }
    void OnMessageDropped(unsigned msg, WParam wParam, LParam lParam) override {
        std::lock_guard lock(droppedMutex_);
        dropped_.push_back({msg, wParam, lParam});
    }

private:
    // Needed because a post made after shutdown reports its drop on the posting thread, and
    // several threads may do so at once. It is mutable so that the const Dropped() can lock it.
    mutable std::mutex droppedMutex_;
    std::vector<Message> dropped_;
};

// Runs the window thread's event loop until `done` holds; a fault shows as the test's time-out.
void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Sleeps until this thread has an event, then tests the condition again. `done` should
        // therefore depend on something the loop itself processes; a change made silently by
        // another thread might not wake it.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void WaitUntilQueued(const MessageWindow& window, std::size_t count) {
    // Yields without pumping the event loop, so the awaited message stays in the queue and its
    // sender stays blocked. Pumping here would let the handler run and spoil the situation the
    // caller is setting up.
    while (window.PendingMessages() < count) {
        std::this_thread::yield();
    }
}

// Keeps the handling order, so the result can be compared directly with the order of posting.
std::vector<WParam> WParamsOf(const std::vector<Message>& messages, unsigned msg) {
    std::vector<WParam> out;
    for (const Message& m : messages) {
        if (m.msg == msg) {
            out.push_back(m.wParam);
        }
    }
    return out;
}

// The end is excluded: ZeroTo(3) gives 0, 1, 2, matching a loop that posts its counter.
std::vector<WParam> ZeroTo(WParam n) {
    std::vector<WParam> out;
    for (WParam i = 0; i < n; ++i) {
        out.push_back(i);
    }
    return out;
}

// How the threads interleave is left open; only the order within one thread is checked, which is
// why each thread posts its own message number.
TEST(MessageWindowPost, HandlesEachThreadsPostsInTheOrderPosted) {
    RecordingWindow window;
    constexpr WParam PER_THREAD = 500;
    std::thread a([&] {
        for (WParam i = 0; i < PER_THREAD; ++i) {
            window.PostMessage(FIRST, i, 0);
        }
    });
    std::thread b([&] {
        for (WParam i = 0; i < PER_THREAD; ++i) {
            window.PostMessage(SECOND, i, 0);
        }
    });
    for (WParam i = 0; i < 50; ++i) {
        window.PostMessage(WM_USER, i, 0);
    }
    // Joining before pumping works here because a post does not wait for its handler. All 2 * 500
    // + 50 = 1050 messages can sit in the queue until RunUntil.
    a.join();
    b.join();
    RunUntil([&] { return window.handled.size() == 2 * PER_THREAD + 50; });
    EXPECT_EQ(WParamsOf(window.handled, FIRST), ZeroTo(PER_THREAD));
    EXPECT_EQ(WParamsOf(window.handled, SECOND), ZeroTo(PER_THREAD));
    EXPECT_EQ(WParamsOf(window.handled, WM_USER), ZeroTo(50));
    EXPECT_FALSE(window.handledOffTheWindowThread);
}

TEST(MessageWindowPost, KeepsPostsAndSendsOfOneThreadInOrder) {
    RecordingWindow window;
    std::thread worker([&] {
        window.PostMessage(FIRST, 1, 0);
        window.PostMessage(FIRST, 2, 0);
        (void)window.SendMessage(FIRST, 3, 0);
        window.PostMessage(FIRST, 4, 0);
    });
    // The loop has to run before the join: the worker's send of 3 blocks until it is handled, and
    // 4 is posted only after that. The send must also wait its turn behind 1 and 2.
    RunUntil([&] { return window.handled.size() == 4; });
    worker.join();
    EXPECT_EQ(WParamsOf(window.handled, FIRST), (std::vector<WParam>{1, 2, 3, 4}));
}

TEST(MessageWindowSend, ReturnsTheHandlersResultToAnotherThread) {
    RecordingWindow window;
    window.onMessage = [](const Message& m) {
        // The result depends on both parameters: thread 3 sending 7 expects 7 * 2 + 3 = 17, so a
        // reply handed to the wrong sender can show up as a mismatch.
        return static_cast<LResult>(m.wParam) * 2 + m.lParam;
    };
    constexpr int THREADS = 4;
    constexpr int SENDS_EACH = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t) {
        senders.emplace_back([&window, &wrong, t] {
            for (int i = 0; i < SENDS_EACH; ++i) {
                LResult r = window.SendMessage(FIRST, static_cast<WParam>(i), t);
                if (r != i * 2 + t) {
                    ++wrong;
                }
            }
        });
    }
    // All 4 * 50 = 200 sends must be handled here, before the joins, since each sender blocks on
    // every one of its sends.
    RunUntil([&] { return window.handled.size() == THREADS * SENDS_EACH; });
    for (auto& s : senders) {
        s.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(window.handledOffTheWindowThread);
    // Answered sends must leave nothing behind in the queue.
    EXPECT_EQ(window.PendingMessages(), 0u);
}

TEST(MessageWindowSend, RunsTheHandlerDirectlyOnTheWindowThread) {
    RecordingWindow window;
    window.onMessage = [&window](const Message& m) -> LResult {
        if (m.msg == FIRST) {
            return window.SendMessage(SECOND, m.wParam, 0) + 1;  // a handler may send too
        }
        return static_cast<LResult>(m.wParam) * 10;
    };
    // No event loop runs, so both handlers are called directly. FIRST with 4 sends SECOND with 4,
    // which returns 40, and the outer handler adds 1 to make 41.
    EXPECT_EQ(window.SendMessage(FIRST, 4, 0), 41);
    EXPECT_EQ(window.handled, (std::vector<Message>{{FIRST, 4, 0}, {SECOND, 4, 0}}));
    EXPECT_EQ(window.PendingMessages(), 0u);
}

TEST(MessageWindowShutdown, SendsAfterItReturnAtOnceAndAreNeverHandled) {
    RecordingWindow window;
    // A handled send would return 5, so the 0 expected below can only come from a refusal.
    window.onMessage = [](const Message&) -> LResult { return 5; };
    window.BeginShutdown();
    EXPECT_TRUE(window.ShutdownBegun());
    // Starts at -1 so that a worker that never stored a result is not mistaken for a refused send,
    // which gives 0.
    LResult fromWorker = -1;
    std::thread worker([&] { fromWorker = window.SendMessage(FIRST, 1, 0); });
    worker.join();  // no event loop runs: a send that waited would hang here
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(window.SendMessage(FIRST, 2, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.handled.empty());
}

TEST(MessageWindowShutdown, WakesASenderThatIsWaiting) {
    RecordingWindow window;
    window.onMessage = [](const Message&) -> LResult { return 5; };
    LResult fromWorker = -1;
    std::thread worker([&] { fromWorker = window.SendMessage(FIRST, 1, 0); });
    // Shutdown must meet a send that is already queued; without this wait it could come first, and
    // the test would only repeat the case of a late send.
    WaitUntilQueued(window, 1);
    window.BeginShutdown();
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    QCoreApplication::processEvents();  // the wake-up of the abandoned send finds nothing to do
    EXPECT_TRUE(window.handled.empty());
}

TEST(MessageWindowShutdown, HandsQueuedAndLatePostsToTheDropHandler) {
    RecordingWindow window;
    window.PostMessage(FIRST, 1, 10);
    std::thread worker([&] { window.PostMessage(FIRST, 2, 20); });
    worker.join();
    window.BeginShutdown();
    // No event loop has run, so BeginShutdown itself must hand over the queue, oldest first and
    // with both parameters intact.
    EXPECT_EQ(window.Dropped(), (std::vector<Message>{{FIRST, 1, 10}, {FIRST, 2, 20}}));
    std::thread late([&] { window.PostMessage(SECOND, 3, 30); });
    late.join();
    // The late post has to be reported before PostMessage returns on the worker, as nothing is
    // pumped between the join and this check.
    EXPECT_EQ(window.Dropped().back(), (Message{SECOND, 3, 30}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.handled.empty());
}

TEST(MessageWindowShutdown, EverySenderReturnsWhenItInterruptsTraffic) {
    RecordingWindow window;
    window.onMessage = [](const Message&) -> LResult { return 1; };
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&window] {
            for (int i = 0; i < 100000; ++i) {
                // The handler returns 1, so 0 tells the sender that shutdown has begun. The loop's
                // upper limit lets the thread end even if that never happens.
                if (window.SendMessage(FIRST, 0, 0) == 0) {
                    window.PostMessage(SECOND, 0, 0);  // dropped: shutdown has begun
                    return;
                }
                window.PostMessage(SECOND, 0, 0);
            }
        });
    }
    // Waits until traffic is flowing in both forms. 200 is far below the 800,000 messages that
    // four threads could produce, so shutdown lands in the middle of it.
    RunUntil([&] { return window.handled.size() >= 200; });
    window.BeginShutdown();
    for (auto& s : senders) {
        s.join();
    }
    // Read after the joins, when nobody is left to post or send, so any growth during
    // processEvents would mean a message handled after shutdown.
    std::size_t handledAtShutdown = window.handled.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.handled.size(), handledAtShutdown);
}

TEST(MessageWindowShutdown, DestroyingTheWindowWakesAWaitingSender) {
    auto window = std::make_unique<RecordingWindow>();
    LResult fromWorker = -1;
    std::thread worker([&] { fromWorker = window->SendMessage(FIRST, 1, 0); });
    // Besides leaving the send waiting, this shows that the worker has already read `window`,
    // which reset() is about to change.
    WaitUntilQueued(*window, 1);
    window.reset();
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    // An event left over from the destroyed window must not reach it when the loop runs again.
    QCoreApplication::processEvents();
}

TEST(SendAbandon, WakesAWaitingSenderAndRefusesLaterSendsUntilReset) {
    RecordingWindow window;
    window.onMessage = [](const Message& m) -> LResult { return static_cast<LResult>(m.wParam); };
    SendAbandon abandon;
    LResult first = -1;
    std::thread waiting([&] { first = window.SendMessage(FIRST, 7, 0, &abandon); });
    WaitUntilQueued(window, 1);
    // Abandoning releases only sends that were given this object; the window itself is not shut
    // down and keeps working for the rest of the test.
    abandon.Abandon();
    waiting.join();
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(abandon.IsAbandoned());

    LResult refused = -1;
    std::thread later([&] { refused = window.SendMessage(FIRST, 8, 0, &abandon); });
    // The loop is not running, so this join returns only if the send is refused without waiting.
    later.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(window.SendMessage(FIRST, 9, 0, &abandon), 0);  // on the window thread too

    // Sends that do not carry it, and posts, still work.
    LResult other = -1;
    std::thread free([&] { other = window.SendMessage(SECOND, 10, 0); });
    RunUntil([&] { return !window.handled.empty(); });
    free.join();
    EXPECT_EQ(other, 10);
    // The single entry also proves that the abandoned 7 and the refused 8 and 9 never reached the
    // handler, though the loop has run since.
    EXPECT_EQ(window.handled, (std::vector<Message>{{SECOND, 10, 0}}));

    abandon.Reset();
    LResult again = -1;
    std::thread afterReset([&] { again = window.SendMessage(FIRST, 11, 0, &abandon); });
    RunUntil([&] { return window.handled.size() == 2; });
    afterReset.join();
    // After Reset() the same object can be carried again, and the send gets its handler's real
    // result.
    EXPECT_EQ(again, 11);
}

TEST(SendAbandon, LetsAHandlerThatHasStartedFinish) {
    RecordingWindow window;
    SendAbandon abandon;
    // The sender's buffer must stay valid while the handler reads it, so abandoning from
    // inside the handler does not cut the send short.
    window.onMessage = [&abandon](const Message&) -> LResult {
        abandon.Abandon();
        return 9;
    };
    LResult result = -1;
    std::thread sender([&] { result = window.SendMessage(FIRST, 1, 0, &abandon); });
    RunUntil([&] { return !window.handled.empty(); });
    sender.join();
    // The handler's 9 must come through; 0 would mean that the sender was released while the
    // handler was still running.
    EXPECT_EQ(result, 9);
}

// A task posts no address inside an integer: what it captures is owned by the task, freed
// whether it runs or is dropped.
TEST(MessageWindowTask, TasksKeepTheirPlaceAmongMessagesAndRunOnTheWindowThread) {
    RecordingWindow window;
    std::vector<std::string> order;
    window.onMessage = [&](const Message& m) -> LResult {
        order.push_back("message " + std::to_string(m.wParam));
        return 0;
    };
    bool sentRan = false;
    bool offTheWindowThread = false;
    std::thread worker([&] {
        window.PostMessage(FIRST, 1, 0);
        // The text is moved into the task because the worker does not wait for a posted task.
        // `order` needs no lock, as messages and tasks all append to it on the window thread.
        window.PostTask([&, text = std::string("posted task")] {
            offTheWindowThread |= !window.IsWindowThread();
            order.push_back(text);
        });
        window.PostMessage(FIRST, 2, 0);
        // Blocks until the task has run, so the worker cannot post message 3 before "sent task" is
        // in the list.
        sentRan = window.SendTask([&] {
            offTheWindowThread |= !window.IsWindowThread();
            order.push_back("sent task");
        });
        window.PostMessage(FIRST, 3, 0);
    });
    RunUntil([&] { return order.size() == 5; });
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"message 1", "posted task", "message 2", "sent task",
                                               "message 3"}));
    EXPECT_TRUE(sentRan);
    EXPECT_FALSE(offTheWindowThread);
    // On the window thread a sent task runs at once.
    bool direct = false;
    EXPECT_TRUE(window.SendTask([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(MessageWindowTask, TasksAfterShutdownNeverRunAndFreeWhatTheyOwn) {
    RecordingWindow window;
    auto queued = std::make_shared<int>(1);
    auto late = std::make_shared<int>(2);
    bool ran = false;
    // The captured copy raises the use count to 2 for as long as the task lives, so a count of 1
    // later proves that the task was destroyed.
    window.PostTask([&ran, owned = queued] { ran = true; });
    std::thread waiting;
    bool sentRan = true;
    {
        auto sent = std::make_shared<int>(3);
        std::weak_ptr<int> sentAlive = sent;
        // The only strong reference moves into the thread and from there into the task, so the
        // weak pointer expires exactly when the task's capture is freed. The lambda is mutable
        // because it moves out of its own capture.
        waiting = std::thread([&, owned = std::move(sent)]() mutable {
            sentRan = window.SendTask([&ran, owned = std::move(owned)] { ran = true; });
        });
        // Tasks count as pending too: the posted one and the sent one make 2.
        WaitUntilQueued(window, 2);
        window.BeginShutdown();
        waiting.join();
        EXPECT_TRUE(sentAlive.expired()) << "the refused task was destroyed with its capture";
    }
    EXPECT_FALSE(sentRan);
    EXPECT_EQ(queued.use_count(), 1) << "the queued task was destroyed, not kept";
    std::thread poster([&] { window.PostTask([&ran, owned = late] { ran = true; }); });
    poster.join();
    // The reference held by the task was the only other one, so a count of 1 shows that a task
    // posted after shutdown is freed rather than stored.
    EXPECT_EQ(late.use_count(), 1);
    EXPECT_FALSE(window.SendTask([&ran] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(window.Dropped().empty()) << "tasks are not messages for the drop handler";
}

TEST(MessageWindowWatcher, SeesEveryMessageBeforeItsHandlerButNoTask) {
    RecordingWindow window;
    std::vector<Message> watched;
    // 99 cannot be reached by this test's three messages, so a watcher that never ran is noticed.
    std::size_t handledWhenWatched = 99;
    window.SetMessageWatcher([&](unsigned msg, WParam wParam, LParam lParam) {
        watched.push_back({msg, wParam, lParam});
        // Overwritten for each message, so the check at the end sees the value from the third: 2
        // if the watcher ran first, 3 if the handler did.
        handledWhenWatched = window.handled.size();
    });
    window.PostMessage(FIRST, 1, 10);
    window.PostTask([] {});
    std::thread worker([&] { (void)window.SendMessage(SECOND, 2, 20); });
    // The posted task is not recorded in `handled`, so 2 stands for the post and the worker's
    // send. The last send then goes directly through the handler, and the watcher must see that
    // one too.
    RunUntil([&] { return window.handled.size() == 2; });
    worker.join();
    (void)window.SendMessage(FIRST, 3, 30);
    EXPECT_EQ(watched, (std::vector<Message>{{FIRST, 1, 10}, {SECOND, 2, 20}, {FIRST, 3, 30}}));
    EXPECT_EQ(handledWhenWatched, 2U) << "the watcher runs before the handler";
}

TEST(MessageWindowTimer, TicksCarryTheirIdAndStopWhenKilled) {
    RecordingWindow window;
    window.onTick = [&window](int id) {
        // The tick is already recorded when this runs, so the timer is killed during its third
        // tick and a fourth entry would mean that it went on.
        if (window.ticks.size() == 3) {
            window.KillTimer(id);  // from inside its own tick
        }
    };
    window.SetTimer(101, 1);
    window.SetTimer(102, 1);
    // No event loop has run since the timer was started, so it had no chance to tick; a 102 in the
    // list below would mean that the kill came to nothing.
    window.KillTimer(102);  // killed before it could tick
    EXPECT_TRUE(window.IsTimerRunning(101));
    RunUntil([&] { return !window.IsTimerRunning(101); });
    EXPECT_EQ(window.ticks, (std::vector<int>{101, 101, 101}));
    // A timer that is not running reports a period of 0, which no running one can have, since
    // periods below 1 are raised to 1.
    EXPECT_EQ(window.TimerPeriod(101), 0);
}

TEST(MessageWindowTimer, StartingARunningIdReplacesItsPeriod) {
    RecordingWindow window;
    window.SetTimer(1, 1000);
    window.SetTimer(2, 100);
    EXPECT_EQ(window.TimerPeriod(1), 1000);
    // Restarting id 1 must replace its 1000 with 20 and leave timer 2 alone.
    window.SetTimer(1, 20);
    EXPECT_EQ(window.TimerPeriod(1), 20);
    EXPECT_EQ(window.TimerPeriod(2), 100);
    window.KillTimer(1);
    EXPECT_FALSE(window.IsTimerRunning(1));
    EXPECT_TRUE(window.IsTimerRunning(2));
    window.KillTimer(3);  // never started
    EXPECT_FALSE(window.IsTimerRunning(3));
    // Zero and negative periods are accepted and become the shortest one, 1.
    window.SetTimer(4, 0);
    window.SetTimer(5, -5);
    EXPECT_EQ(window.TimerPeriod(4), 1);
    EXPECT_EQ(window.TimerPeriod(5), 1);
}

TEST(MessageWindowQuit, EndsTheEventLoopWithTheExitCode) {
    RecordingWindow window;
    window.onMessage = [&window](const Message&) -> LResult {
        window.Quit(3);
        return 0;
    };
    // Posted rather than sent, because a send on the window thread would call the handler, and so
    // Quit, before exec() had started the loop.
    window.PostMessage(FIRST, 0, 0);
    EXPECT_EQ(QCoreApplication::exec(), 3);
}

// A watched descriptor wakes the window only when there is something to read, for each of the
// ids it is watched under; stopped, it wakes nothing more, also from inside its own handler.
TEST(MessageWindowWatch, ReadableDescriptorsAreHandledAsTheyComeAndNeverAfterTheWatchStops) {
    RecordingWindow window;
    int first[2];
    int second[2];
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    std::vector<std::pair<int, char>> read;
    window.onReadable = [&](int id) {
        char byte = 0;
        const int fd = id == 1 ? first[0] : second[0];
        ASSERT_EQ(::read(fd, &byte, 1), 1);
        read.emplace_back(id, byte);
        if (byte == 'q') {
            window.StopWatching(id);
        }
    };
    window.WatchReadable(1, {first[0]});
    window.WatchReadable(2, {second[0], -1});
    EXPECT_TRUE(window.IsWatching(1));
    EXPECT_FALSE(window.IsTimerRunning(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(read.empty()) << "nothing to read, no call";

    ASSERT_EQ(::write(first[1], "a", 1), 1);
    ASSERT_EQ(::write(second[1], "b", 1), 1);
    RunUntil([&] { return read.size() == 2; });
    EXPECT_EQ(std::count(read.begin(), read.end(), std::pair<int, char>{1, 'a'}), 1);
    EXPECT_EQ(std::count(read.begin(), read.end(), std::pair<int, char>{2, 'b'}), 1);

    ASSERT_EQ(::write(first[1], "q", 1), 1);
    RunUntil([&] { return read.size() == 3; });
    EXPECT_FALSE(window.IsWatching(1));
    ASSERT_EQ(::write(first[1], "x", 1), 1);
    ASSERT_EQ(::write(second[1], "c", 1), 1);
    RunUntil([&] { return read.size() == 4; });
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(read.size(), 4U) << "the stopped watch woke the window";
    EXPECT_EQ(read.back(), (std::pair<int, char>{2, 'c'}));

    window.StopWatching(2);
    for (const int fd : {first[0], first[1], second[0], second[1]}) {
        close(fd);
    }
}

}  // namespace
