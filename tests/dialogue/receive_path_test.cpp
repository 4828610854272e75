#include "dialogue/receive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_host.h"

namespace {

// Member order matters: the host holds a pointer to the state and the path is built from the
// state, queue and host, so those three must be declared, and so constructed, before it.
struct ReceiveRig {
    ReceiveState state;
    JobQueue queue;
    RecordingHost host{&state};
    ReceivePath path{state, queue, host};

    // A job's answer is awaited as the worker awaits it: the job runs, and its command is
    // `command`; the handshake and "+++" are no jobs.
    explicit ReceiveRig(int awaited = JOB_NONE, std::string command = {}) {
        state.awaitedKind = awaited;
        state.awaitedCommand = std::move(command);
        state.jobRunning =
            awaited != JOB_NONE && awaited != JOB_ENTER_SETTINGS && awaited != JOB_LOGIN;
    }

    void Feed(std::string_view chunk) { path.OnSerialData(chunk.data(), chunk.size()); }
    // Takes rxLock itself, so a test must not already hold that lock when it calls this.
    int Awaited() {
        std::lock_guard lock(state.rxLock);
        return state.awaitedKind;
    }
    std::string Content() { return state.CopyContent(); }
    // Popping empties the queue, so a second call on the same rig would return only jobs queued
    // since the first.
    std::vector<int> QueuedKinds() {
        std::vector<int> kinds;
        Job job;
        while (queue.PopJob(job)) {
            kinds.push_back(job.kind);
        }
        return kinds;
    }
};

struct MatchCase {
    const char* what;
    int awaited;
    // Each entry is one OnSerialData call, so where a text is split is part of the case: "ERR"
    // then "OR\r\n" checks that an answer is found across chunk borders.
    std::vector<std::string> chunks;
    // Host calls besides the chunk log lines, in order.
    std::vector<std::string> effects;
    bool eventSet;
    // JOB_NONE here means the wait has ended; the unchanged kind means the text fed was not
    // accepted as an answer.
    int awaitedAfter;
    std::vector<int> queued;
};

// Searching backwards from position 0 can match only at the very start, so this is a prefix test:
// "log:OK" is dropped and "post:1,0" stays, in its original order.
std::vector<std::string> WithoutLogs(const std::vector<std::string>& calls) {
    std::vector<std::string> rest;
    for (const std::string& call : calls) {
        if (call.rfind("log:", 0) != 0) {
            rest.push_back(call);
        }
    }
    return rest;
}

// Marks the start of a listing in the readout rows. An OK counts as the end of a readout only
// after this text, which is why the row feeding OK first keeps waiting.
const std::string LISTING_START = "\r\nAccess Point Name:CMNET\r\n";

TEST(ReceivePath, EachAwaitedKindEndsOnItsOwnAnswer) {
    const std::vector<MatchCase> cases = {
        {"keys answered by the listing",
         JOB_ENTER_SETTINGS,
         {"boot\r\n", "AT+LIST\r\n"},
         {"timer-stop", "post:1,0"},
         false,
         JOB_NONE,
         {}},
        {"keys without the listing",
         JOB_ENTER_SETTINGS,
         {"OK\r\n"},
         {},
         false,
         JOB_ENTER_SETTINGS,
         {}},
        {"listing then OK",
         JOB_READ_ALL,
         {LISTING_START, "Mode:1\r\n", "OK\r\n"},
         {},
         true,
         JOB_NONE,
         {}},
        {"OK before the listing is not its end",
         JOB_READ_ALL,
         {"OK\r\n", LISTING_START},
         {},
         false,
         JOB_READ_ALL,
         {}},
        {"a value holding OK is not the end",
         JOB_READ_ALL,
         {LISTING_START, "Door:DOOR OK\r\nNet:OKNET\r\n"},
         {},
         false,
         JOB_READ_ALL,
         {}},
        {"listing then an OK split from its line end",
         JOB_READ_ALL,
         {LISTING_START, "Mode:1\r\nO", "K", "\r\n"},
         {},
         true,
         JOB_NONE,
         {}},
        {"listing without OK", JOB_READ_ALL, {LISTING_START}, {}, false, JOB_READ_ALL, {}},
        {"readout refused", JOB_READ_ALL, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"write answered OK",
         JOB_WRITE_PARAM,
         {"AT+PORT=5000\r\n", "OK\r\n"},
         {},
         true,
         JOB_NONE,
         {}},
        {"write refused", JOB_WRITE_PARAM, {"ERR", "OR\r\n"}, {}, true, JOB_NONE, {}},
        {"write refused without line end",
         JOB_WRITE_PARAM,
         {"ERROR"},
         {},
         false,
         JOB_WRITE_PARAM,
         {}},
        {"version", JOB_VERSION, {"V1.4\r\nOK\r\n"}, {}, true, JOB_NONE, {}},
        {"an OK without its line end is not yet the answer",
         JOB_VERSION,
         {"V1.4\r\nOK"},
         {},
         false,
         JOB_VERSION,
         {}},
        {"OK inside a line is no answer",
         JOB_WRITE_PARAM,
         {"\r\nOKNET\r\n"},
         {},
         false,
         JOB_WRITE_PARAM,
         {}},
        {"SIM refused", JOB_SIM, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"raw command", JOB_RAW, {"OK\r\n"}, {}, true, JOB_NONE, {}},
        {"login entered", JOB_LOGIN, {"enter ", "setting!\r\n"}, {"post:1,0"}, true, JOB_NONE, {}},
        {"login refused", JOB_LOGIN, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"login answered OK only", JOB_LOGIN, {"OK\r\n"}, {}, false, JOB_LOGIN, {}},
        {"factory restored", JOB_FACTORY, {"OK\r\n"}, {}, true, JOB_NONE, {JOB_READ_ALL}},
        {"factory refused", JOB_FACTORY, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"save readout", JOB_READ_FOR_SAVE, {LISTING_START + "OK\r\n"}, {}, true, JOB_NONE, {}},
        {"save readout refused", JOB_READ_FOR_SAVE, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"load readout", JOB_READ_FOR_LOAD, {LISTING_START + "OK\r\n"}, {}, true, JOB_NONE, {}},
        {"load readout refused", JOB_READ_FOR_LOAD, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"quit answered", JOB_QUIT, {"OK\r\n"}, {"post:0,0"}, true, JOB_NONE, {}},
        {"quit refused ends the wait", JOB_QUIT, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"net mode", JOB_NET_MODE, {"+FINDNETMODE:LTE\r\n", "OK\r\n"}, {}, true, JOB_NONE, {}},
        {"net mode refused ends the wait", JOB_NET_MODE, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"signal", JOB_SIGNAL, {"+CSQ: 20,99\r\nOK\r\n"}, {}, true, JOB_NONE, {}},
        {"signal refused retries",
         JOB_SIGNAL,
         {"ERROR\r\n"},
         {},
         true,
         JOB_NONE,
         {JOB_SIGNAL_RETRY}},
        {"signal retry refused", JOB_SIGNAL_RETRY, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"signal retry", JOB_SIGNAL_RETRY, {"OK\r\n"}, {}, true, JOB_NONE, {}},
        {"log file", JOB_LOG_FILE, {"line\r\n", "OK\r\n"}, {}, true, JOB_NONE, {}},
        {"log file refused", JOB_LOG_FILE, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"nothing awaited", JOB_NONE, {"OK\r\nERROR\r\nAT+LIST"}, {}, false, JOB_NONE, {}},
        // The meter's query has no retry: the next tick asks again.
        {"signal poll", JOB_SIGNAL_POLL, {"+CSQ: 20,99\r\n", "OK\r\n"}, {}, true, JOB_NONE, {}},
        {"signal poll refused", JOB_SIGNAL_POLL, {"ERROR\r\n"}, {}, true, JOB_NONE, {}},
        {"unused kind 17", 17, {"OK\r\nERROR\r\n"}, {}, false, 17, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveRig rig(c.awaited);
        std::string all;
        for (const std::string& chunk : c.chunks) {
            rig.Feed(chunk);
            all += chunk;
        }
        EXPECT_EQ(WithoutLogs(rig.host.Calls()), c.effects);
        EXPECT_EQ(rig.state.answerEvent.IsSet(), c.eventSet);
        EXPECT_EQ(rig.Awaited(), c.awaitedAfter);
        EXPECT_EQ(rig.QueuedKinds(), c.queued);
        EXPECT_EQ(rig.Content(), all);
    }
}

TEST(ReceivePath, ChunksAreLoggedOnlyWhileAnAnswerIsAwaited) {
    ReceiveRig rig(JOB_WRITE_PARAM);
    rig.Feed("AT+PORT=5000\r\n");
    rig.Feed("OK\r\n");
    rig.Feed("late text\r\n");
    // The chunk that ends the wait is still logged, because the job was awaited when it arrived.
    // The late text after it is stored but not logged.
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"log:AT+PORT=5000\r\n", "log:OK\r\n"}));
    EXPECT_EQ(rig.Content(), "AT+PORT=5000\r\nOK\r\nlate text\r\n");

    ReceiveRig idle(JOB_NONE);
    idle.Feed("unasked\r\n");
    EXPECT_TRUE(idle.host.Calls().empty());
    EXPECT_EQ(idle.Content(), "unasked\r\n");
}

TEST(ReceivePath, AnEchoHoldingOkDoesNotEndTheWrite) {
    // The command itself ends in "OK\r\n", so after the third chunk the buffer looks like a
    // finished answer unless the echo is recognised as such.
    ReceiveRig rig(JOB_WRITE_PARAM, "AT+APN=OK\r\n");
    for (const char* chunk : {"AT+APN=", "OK", "\r\n"}) {
        rig.Feed(chunk);
        EXPECT_FALSE(rig.state.answerEvent.IsSet()) << chunk;
    }
    rig.Feed("\r\nOK\r\n");
    EXPECT_TRUE(rig.state.answerEvent.IsSet());
    EXPECT_EQ(rig.Awaited(), JOB_NONE);
    // The outcome is optional, so its presence is asserted before it is read.
    ASSERT_TRUE(rig.state.decided.has_value());
    EXPECT_EQ(rig.state.decided->outcome, JobOutcome::CONFIRMED);
}

TEST(ReceivePath, OnceTheTerminalEchoesAnAnswerCountsOnlyAfterItsEcho) {
    ReceiveRig rig(JOB_WRITE_PARAM, "AT+PORT=1\r\n");
    // Echo and answer arrive in one chunk; this both confirms the job and records that the
    // terminal echoes.
    rig.Feed("AT+PORT=1\r\nOK\r\n");
    ASSERT_TRUE(rig.state.answerEvent.IsSet());
    EXPECT_TRUE(rig.state.echoSeen);

    // The next job: an answer that was late for the one before comes first.
    {
        // Sets up the next job by hand under the lock, in its own scope so that the lock is
        // released before Feed. echoSeen is left alone, because the next step depends on it still
        // being true.
        std::lock_guard lock(rig.state.rxLock);
        rig.state.ResetBuffer();
        rig.state.awaitedKind = JOB_WRITE_PARAM;
        rig.state.awaitedCommand = "AT+LID=7\r\n";
        rig.state.decided.reset();
        rig.state.answerEvent.Reset();
    }
    rig.Feed("\r\nERROR\r\n");
    EXPECT_FALSE(rig.state.answerEvent.IsSet());
    // The buffer now holds ERROR, the echo, then OK. Only the text after the echo is judged, so
    // the outcome is CONFIRMED in spite of the earlier ERROR.
    rig.Feed("AT+LID=7\r\n\r\nOK\r\n");
    ASSERT_TRUE(rig.state.answerEvent.IsSet());
    EXPECT_EQ(rig.state.decided->outcome, JobOutcome::CONFIRMED);

    // A new opening forgets it: that terminal may not echo.
    rig.path.AwaitSettingsMode();
    EXPECT_FALSE(rig.state.echoSeen);
}

// The host records a snapshot of the state at each call, which shows which changes came before a
// call and which after it. Index 0 is the log line of the chunk.
TEST(ReceivePath, EffectsHappenInTheOrderOfTheirRow) {
    {
        SCOPED_TRACE("login: done, state, event");
        ReceiveRig rig(JOB_LOGIN);
        rig.Feed("enter setting!");
        const auto snaps = rig.host.Snapshots();
        ASSERT_EQ(snaps.size(), 2u);  // the log line, then the state
        EXPECT_EQ(snaps[1].awaitedKind, JOB_NONE);
        // The event is still unset at the post, so whoever waits on it wakes only after the state
        // change was announced.
        EXPECT_FALSE(snaps[1].eventSet);
    }
    {
        SCOPED_TRACE("quit: done and event, then the state");
        ReceiveRig rig(JOB_QUIT);
        rig.Feed("OK\r\n");
        const auto snaps = rig.host.Snapshots();
        ASSERT_EQ(snaps.size(), 2u);
        EXPECT_EQ(snaps[1].awaitedKind, JOB_NONE);
        EXPECT_TRUE(snaps[1].eventSet);
    }
    {
        SCOPED_TRACE("keys: timer, state, done");
        ReceiveRig rig(JOB_ENTER_SETTINGS);
        rig.Feed("AT+LIST");
        const auto snaps = rig.host.Snapshots();
        ASSERT_EQ(snaps.size(), 3u);
        // Both the timer stop and the post still see the handshake awaited, so the wait is ended
        // last.
        EXPECT_EQ(snaps[1].awaitedKind, JOB_ENTER_SETTINGS);
        EXPECT_EQ(snaps[2].awaitedKind, JOB_ENTER_SETTINGS);
    }
}

TEST(ReceivePath, PromptRestartsTheKeysAndEmptiesTheBuffer) {
    ReceiveRig rig(JOB_READ_ALL);
    // The prompt overrides a job in progress: the readout is dropped and the handshake is awaited
    // instead.
    rig.Feed("boot message\r\nPress 's' key to enter settings\r\n");
    EXPECT_EQ(rig.Awaited(), JOB_ENTER_SETTINGS);
    EXPECT_EQ(WithoutLogs(rig.host.Calls()), (std::vector<std::string>{"timer-start:500"}));
    // Emptying the buffer removes the prompt too; left in place, it could be found again on the
    // next chunk.
    EXPECT_EQ(rig.Content(), "");
    EXPECT_EQ(rig.state.rxBuffer[0], '\0');

    // Forgets the calls so far, so the next check sees only those caused by the listing.
    rig.host.ClearCalls();
    rig.Feed("AT+LIST\r\n");
    EXPECT_EQ(WithoutLogs(rig.host.Calls()), (std::vector<std::string>{"timer-stop", "post:1,0"}));
    EXPECT_EQ(rig.Awaited(), JOB_NONE);
}

// The timeout text is not removed from the buffer, so each later chunk finds it again: three
// chunks give three posts. With nothing awaited there are no log lines, so the calls are compared
// unfiltered.
TEST(ReceivePath, SettingsTimeoutStaysAndIsAnnouncedOnEveryChunk) {
    ReceiveRig rig(JOB_NONE);
    rig.Feed("Seting Timeout and quit\r\n");
    rig.Feed("x");
    rig.Feed("y");
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"post:0,0", "post:0,0", "post:0,0"}));
    EXPECT_EQ(rig.Content(), "Seting Timeout and quit\r\nxy");
}

// The timeout wins in either order: no key timer starts, nothing becomes awaited, and the buffer
// is not emptied as it would be for a prompt alone.
TEST(ReceivePath, WithTimeoutAndPromptBothHeldOnlyTheTimeoutCounts) {
    for (const char* text : {"Seting Timeout and quit\r\nPress 's' key\r\n",
                             "Press 's' key\r\nSeting Timeout and quit\r\n"}) {
        SCOPED_TRACE(text);
        ReceiveRig rig(JOB_NONE);
        rig.Feed(text);
        EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"post:0,0"}));
        EXPECT_EQ(rig.Awaited(), JOB_NONE);
        EXPECT_EQ(rig.Content(), text);
    }
}

// Five chunks of 4000 make 20000 bytes, so the oldest 4001 go: all of the 'a' bytes and one 'b'.
// Index 15999 stays reserved for the terminating zero.
TEST(ReceivePath, KeepsTheNewest15999BytesAfter20000) {
    ReceiveRig rig(JOB_NONE);
    std::string sent;
    for (int i = 0; i < 5; ++i) {
        const std::string chunk(4000, static_cast<char>('a' + i));
        rig.Feed(chunk);
        sent += chunk;
    }
    std::lock_guard lock(rig.state.rxLock);
    EXPECT_EQ(rig.state.rxLength, 15999u);
    EXPECT_EQ(rig.state.Content(), sent.substr(sent.size() - 15999));
    EXPECT_EQ(rig.state.rxBuffer[15999], '\0');
}

// Of 17000 bytes the first 1001 are dropped together with the older "old", leaving 15996 'x' and
// "end". AppendRx is called directly here, with rxLock held by the caller.
TEST(ReceivePath, AChunkLargerThanTheBufferKeepsItsOwnEnd) {
    ReceiveState state;
    std::string chunk(17000, 'x');
    chunk.replace(chunk.size() - 3, 3, "end");
    std::lock_guard lock(state.rxLock);
    ReceivePath::AppendRx(state, "old", 3);
    ReceivePath::AppendRx(state, chunk.data(), chunk.size());
    EXPECT_EQ(state.Content(), chunk.substr(chunk.size() - 15999));
}

TEST(ReceivePath, ZeroBytesAreStoredAsBlanksAndLoggedAsTheyCame) {
    ReceiveRig rig(JOB_WRITE_PARAM);
    // The explicit length 6 is needed; without it the string would stop at the first zero byte and
    // hold just "AB".
    const std::string chunk("AB\0CD\0", 6);
    rig.Feed(chunk);
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"log:" + chunk}));
    EXPECT_EQ(rig.Content(), "AB CD ");
}

TEST(ReceivePath, EmptyChunksAndChunksAfterShutdownTouchNothing) {
    // A job is awaited so that a chunk wrongly let through would show up as a log line.
    ReceiveRig rig(JOB_WRITE_PARAM);
    rig.path.OnSerialData("OK", 0);
    rig.path.OnSerialData(nullptr, 4);
    rig.path.Shutdown();
    rig.Feed("OK\r\n");
    // After shutdown the timer must be silent as well; otherwise "write:s" would be among the
    // calls.
    rig.path.OnKeyTimer();
    EXPECT_TRUE(rig.host.Calls().empty());
    EXPECT_EQ(rig.Content(), "");
    EXPECT_FALSE(rig.state.answerEvent.IsSet());
}

TEST(ReceivePath, KeyTimerSendsTheKeyUnlogged) {
    ReceiveRig rig(JOB_ENTER_SETTINGS);
    rig.path.OnKeyTimer();
    // Compares the full call list rather than the filtered one, so a log line for the key would
    // fail the test.
    EXPECT_EQ(rig.host.Calls(), (std::vector<std::string>{"write:s"}));
}

// Opening starts from an idle state and must leave the handshake awaited, so that the listing can
// then end it.
TEST(ReceivePath, PortOpeningAwaitsSettingsMode) {
    ReceiveRig rig(JOB_NONE);
    rig.path.AwaitSettingsMode();
    EXPECT_EQ(rig.Awaited(), JOB_ENTER_SETTINGS);
}

}  // namespace
