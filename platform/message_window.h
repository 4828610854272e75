#pragma once

#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;
class QTimer;

// Parameters and result of a window message, as wide as a pointer so that a message can carry
// the address of a buffer.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// First number free for the program's own messages.
constexpr unsigned WM_USER = 0x0400;
// Sent to run OnTimer(wParam) at once, as if timer wParam had fired.
constexpr unsigned WM_TIMER = 0x0113;

namespace message_window_detail {
struct SendState;
}

// Lets the owner of a sending thread cut its pending sends short. The serial port carries one
// in every delivery, so that closing the port on the window thread never waits for a delivery
// that itself waits for the window thread.
//
// Thread contract: abandon() and reset() are called on the window thread; IsAbandoned() and the
// sends that carry the object run on any thread. `mutex_` guards `abandoned_` and `pending_`.
// The object must outlive every send that carries it.
class SendAbandon {
public:
    SendAbandon() = default;
    SendAbandon(const SendAbandon&) = delete;
    SendAbandon& operator=(const SendAbandon&) = delete;

    // Every send carrying this object that waits for its handler to start returns at once with
    // 0 (its handler never runs), and so does every later one until reset(). A handler that
    // has already started runs to its end first, since the sender's parameters (addresses of
    // its buffers) must stay valid while the handler reads them.
    void Abandon();
    void Reset();
    [[nodiscard]] bool IsAbandoned() const;

private:
    friend class MessageWindow;
    // Returns false when the object is abandoned: the send must not be queued.
    bool Enlist(const std::shared_ptr<message_window_detail::SendState>& state);
    void Discharge(const message_window_detail::SendState* state);

    mutable std::mutex mutex_;
    bool abandoned_ = false;
    std::vector<std::shared_ptr<message_window_detail::SendState>> pending_;
};

// The message side of a window: messages (number, wParam, lParam) posted or sent from any
// thread are handled by HandleMessage() on the window thread, the thread that constructs the
// object and runs the Qt event loop; timers by id call OnTimer() there.
//
// Thread contract:
// - PostMessage(), SendMessage(), ShutdownBegun(), PendingMessages() and IsWindowThread() may
//   be called from any thread.
// - Everything else (BeginShutdown, timers, Quit, construction and destruction) belongs to the
//   window thread; debug builds assert it.
// - HandleMessage(), OnTimer() and OnMessageDropped() overrides run on the window thread, with
//   one exception: OnMessageDropped() runs on the posting thread for a message posted after
//   shutdown has begun (see there).
// - `mutex_` guards `queue_` and `shutdownBegun_`; the watcher is set and called on the window
//   thread only; each send's own state has its own lock and
//   condition variable. Lock order: SendAbandon::mutex_ and mutex_ are never held together;
//   either may be held while a send state's lock is taken.
// - Timers are touched on the window thread only and need no lock.
// - Threads that post or send to the window are stopped before it is destroyed; destruction
//   wakes senders still waiting, but a call that starts afterwards would use a dead object.
//
// Messages are handled in the order they were queued, posts and sends alike: two messages from
// the same thread arrive in the order that thread issued them.
class MessageWindow : public QObject {
public:
    MessageWindow();
    ~MessageWindow() override;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Queues the message and returns at once. Once shutdown has begun the message is not
    // handled; it goes to OnMessageDropped() instead.
    void PostMessage(unsigned msg, WParam wParam, LParam lParam);

    // On the window thread: runs the handler directly and returns its result. On another
    // thread: blocks until the handler has returned on the window thread and returns its
    // result. Returns 0 at once, without running the handler, once shutdown has begun or while
    // `abandon` (if given) is abandoned; a sender that is waiting when either happens wakes and
    // returns 0, and its handler never runs.
    LResult SendMessage(unsigned msg, WParam wParam, LParam lParam, SendAbandon* abandon = nullptr);

    // The program's own work for the window thread, typed: a task owns what it captures, so
    // nothing travels as an address inside an integer. Tasks keep their place in the message
    // order. PostTask queues the task and returns; once shutdown has begun it is destroyed
    // without running (on the posting thread). SendTask runs it on the window thread and
    // returns true once it has finished, or false at once, without running it, as SendMessage
    // returns 0; a task it returns false for never runs later.
    void PostTask(std::function<void()> task);
    [[nodiscard]] bool SendTask(std::function<void()> task, SendAbandon* abandon = nullptr);

    // Called on the window thread with every message just before its handler runs, posted or
    // sent (tasks and timers aside); none when empty. Lets a test or a trace watch the window
    // without taking its place. Window thread.
    void SetMessageWatcher(std::function<void(unsigned, WParam, LParam)> watcher) {
        watcher_ = std::move(watcher);
    }

    // Ends message handling for good: wakes every waiting sender (result 0), hands every
    // message still queued to OnMessageDropped(), and makes all later posts and sends return
    // at once. Window thread; called before the event loop ends, ahead of stopping the threads
    // that send to this window.
    void BeginShutdown();
    [[nodiscard]] bool ShutdownBegun() const;

    // Messages queued and not yet taken for handling, posts and sends alike (an abandoned send
    // counts until its turn comes and it is skipped). Any thread.
    [[nodiscard]] std::size_t PendingMessages() const;

    // Starts timer `id` with the period in milliseconds (a period below 1 counts as 1);
    // starting a running id restarts it with the new period. Window thread.
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    [[nodiscard]] bool IsTimerRunning(int id) const;
    // The period of running timer `id` in milliseconds, 0 when it is not running.
    [[nodiscard]] int TimerPeriod(int id) const;

    // Calls OnReadable(id) on the window thread whenever one of `descriptors` has something to
    // read, until StopWatching(id): the program hears of events without waking up to ask for
    // them. Watching an id again replaces its descriptors. Window thread.
    void WatchReadable(int id, const std::vector<int>& descriptors);
    void StopWatching(int id);
    [[nodiscard]] bool IsWatching(int id) const;

    // Asks the event loop to end with the exit code (QCoreApplication::exit).
    void Quit(int exitCode = 0);

    [[nodiscard]] bool IsWindowThread() const {
        return std::this_thread::get_id() == windowThread_;
    }

protected:
    virtual LResult HandleMessage(unsigned msg, WParam wParam, LParam lParam);
    virtual void OnTimer(int id);
    // Something can be read from a descriptor watched under `id`. The handler must read it,
    // or it is called again at once.
    virtual void OnReadable(int id);

    // A posted message that will never be handled: still queued when shutdown began, or posted
    // after it. Overrides release what the message owns (a posted text buffer, say) and must
    // not touch the forms, since for a message posted after shutdown this runs on the posting
    // thread. Messages still queued when the object is destroyed without BeginShutdown() are
    // dropped without this call.
    virtual void OnMessageDropped(unsigned msg, WParam wParam, LParam lParam);

    bool event(QEvent* event) override;

private:
    struct Queued {
        unsigned msg = 0;
        WParam wParam = 0;
        LParam lParam = 0;
        std::shared_ptr<message_window_detail::SendState> send;  // null for a post
        std::function<void()> task;  // a task in place of the message when set
    };

    // Queues the item and waits for its handler as SendMessage describes; the handler's result.
    LResult SendQueued(Queued item, SendAbandon* abandon);
    // The handler of the item: its task (result 1), or the watcher and HandleMessage().
    LResult Dispatch(const Queued& item);
    void AssertWindowThread() const;
    void DeliverOne();

    const std::thread::id windowThread_;
    const int wakeEventType_;

    mutable std::mutex mutex_;
    std::deque<Queued> queue_;
    bool shutdownBegun_ = false;

    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, std::vector<std::unique_ptr<QSocketNotifier>>> watches_;
    std::vector<std::unique_ptr<QSocketNotifier>> retiredWatches_;
    std::function<void(unsigned, WParam, LParam)> watcher_;
};
