#include "platform/message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cassert>

namespace message_window_detail {

// A send moves from PENDING to RUNNING to DONE, or from PENDING to ABANDONED; DONE and ABANDONED
// are final and end the sender's wait.
enum class SendStatus { PENDING, RUNNING, DONE, ABANDONED };

// Shared by a waiting sender and the queued message; whichever side finishes last frees it.
struct SendState {
    std::mutex mutex;
    std::condition_variable finished;
    SendStatus status = SendStatus::PENDING;
    LResult result = 0;

    // A handler that has started is left to finish: the sender's buffers stay valid until then.
    void AbandonIfPending() {
        std::lock_guard lock(mutex);
        if (status == SendStatus::PENDING) {
            status = SendStatus::ABANDONED;
            finished.notify_all();
        }
    }
};

}  // namespace message_window_detail

using message_window_detail::SendState;
using message_window_detail::SendStatus;

// The flag and the list change under the same lock that Enlist() takes, so a concurrent send is
// either in the list and woken here, or refused by Enlist().
void SendAbandon::Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    for (const auto& state : pending_) {
        state->AbandonIfPending();
    }
}

void SendAbandon::Reset() {
    std::lock_guard lock(mutex_);
    abandoned_ = false;
}

bool SendAbandon::IsAbandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

bool SendAbandon::Enlist(const std::shared_ptr<SendState>& state) {
    std::lock_guard lock(mutex_);
    if (abandoned_) {
        return false;
    }
    pending_.push_back(state);
    return true;
}

void SendAbandon::Discharge(const SendState* state) {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [state](const auto& entry) { return entry.get() == state; });
}

namespace {

// Registered once, on first use, and shared by all windows; the receiver given to postEvent()
// decides which window wakes.
int WakeEventType() {
    static const int TYPE = QEvent::registerEventType();
    return TYPE;
}

}  // namespace

MessageWindow::MessageWindow()
    : windowThread_(std::this_thread::get_id()), wakeEventType_(WakeEventType()) {}

MessageWindow::~MessageWindow() {
    AssertWindowThread();
    // No sender may stay blocked on a window that is gone, and no post may reach it.
    std::deque<Queued> left;
    {
        std::lock_guard lock(mutex_);
        shutdownBegun_ = true;
        left.swap(queue_);
    }
    for (const auto& item : left) {
        if (item.send) {
            item.send->AbandonIfPending();
        }
    }
}

void MessageWindow::PostMessage(unsigned msg, WParam wParam, LParam lParam) {
    {
        std::lock_guard lock(mutex_);
        if (!shutdownBegun_) {
            queue_.push_back({msg, wParam, lParam, nullptr, {}});
            // Posted under the lock, so the window cannot be destroyed between queueing the
            // message and waking the loop for it.
            QCoreApplication::postEvent(this,
                                        new QEvent(static_cast<QEvent::Type>(wakeEventType_)));
            return;
        }
    }
    // Called with the lock released, so an override may call back into this window without
    // deadlocking on mutex_.
    OnMessageDropped(msg, wParam, lParam);
}

void MessageWindow::PostTask(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!shutdownBegun_) {
            queue_.push_back({0, 0, 0, nullptr, std::move(task)});
            QCoreApplication::postEvent(this,
                                        new QEvent(static_cast<QEvent::Type>(wakeEventType_)));
            return;
        }
    }
    // Destroyed here, with what it owns.
}

LResult MessageWindow::SendMessage(unsigned msg, WParam wParam, LParam lParam,
                                   SendAbandon* abandon) {
    return SendQueued({msg, wParam, lParam, nullptr, {}}, abandon);
}

bool MessageWindow::SendTask(std::function<void()> task, SendAbandon* abandon) {
    return SendQueued({0, 0, 0, nullptr, std::move(task)}, abandon) != 0;
}

LResult MessageWindow::SendQueued(Queued item, SendAbandon* abandon) {
    // Waiting here would block the very thread that has to deliver the item, so the handler is
    // called directly.
    if (IsWindowThread()) {
        if (ShutdownBegun() || (abandon != nullptr && abandon->IsAbandoned())) {
            return 0;
        }
        return Dispatch(item);
    }

    auto state = std::make_shared<SendState>();
    // Enlisted before it is queued: an Abandon() that falls between the two steps marks the state,
    // and DeliverOne() later skips the item.
    if (abandon != nullptr && !abandon->Enlist(state)) {
        return 0;
    }
    item.send = state;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (!shutdownBegun_) {
            queue_.push_back(std::move(item));
            QCoreApplication::postEvent(this,
                                        new QEvent(static_cast<QEvent::Type>(wakeEventType_)));
            queued = true;
        }
    }
    LResult result = 0;
    if (queued) {
        std::unique_lock lock(state->mutex);
        // RUNNING does not end the wait, because the handler may still be reading the sender's
        // buffers.
        state->finished.wait(lock, [&state] {
            return state->status == SendStatus::DONE || state->status == SendStatus::ABANDONED;
        });
        if (state->status == SendStatus::DONE) {
            result = state->result;
        }
    }
    // Also reached when shutdown refused the item, since the state was enlisted before that was
    // known.
    if (abandon != nullptr) {
        abandon->Discharge(state.get());
    }
    return result;
}

LResult MessageWindow::Dispatch(const Queued& item) {
    if (item.task) {
        item.task();
        return 1;
    }
    if (watcher_) {
        watcher_(item.msg, item.wParam, item.lParam);
    }
    return HandleMessage(item.msg, item.wParam, item.lParam);
}

void MessageWindow::BeginShutdown() {
    AssertWindowThread();
    // Items are moved out and handled after the lock is released, because an OnMessageDropped()
    // override may call the window again. Tasks left here are destroyed unrun when the function
    // returns.
    std::deque<Queued> left;
    {
        std::lock_guard lock(mutex_);
        shutdownBegun_ = true;
        left.swap(queue_);
    }
    for (const auto& item : left) {
        if (item.send) {
            item.send->AbandonIfPending();
        } else if (!item.task) {
            OnMessageDropped(item.msg, item.wParam, item.lParam);
        }
    }
}

bool MessageWindow::ShutdownBegun() const {
    std::lock_guard lock(mutex_);
    return shutdownBegun_;
}

std::size_t MessageWindow::PendingMessages() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// Takes at most one item per wake-up event, so other Qt events get their turn between messages.
// The item leaves the queue before its handler runs, and the lock is not held meanwhile, so a
// handler may post or send to this same window.
void MessageWindow::DeliverOne() {
    Queued item;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return;  // dropped by BeginShutdown() after its wake-up was posted
        }
        item = std::move(queue_.front());
        queue_.pop_front();
    }
    if (!item.send) {
        Dispatch(item);
        return;
    }
    {
        // The test and the change to RUNNING share the lock that AbandonIfPending() takes, so
        // exactly one side wins: the handler runs, or the sender returns 0.
        std::lock_guard lock(item.send->mutex);
        if (item.send->status != SendStatus::PENDING) {
            return;  // the sender has gone: abandoned
        }
        item.send->status = SendStatus::RUNNING;
    }
    // The sender must wake even if the handler throws.
    struct Finish {
        SendState& state;
        LResult result = 0;
        ~Finish() {
            std::lock_guard lock(state.mutex);
            state.result = result;
            state.status = SendStatus::DONE;
            state.finished.notify_all();
        }
    } finish{*item.send};
    finish.result = Dispatch(item);
}

bool MessageWindow::event(QEvent* event) {
    // A wake-up event is created by the posting thread while it holds mutex_. Taking the lock
    // once here orders that creation before this read for ThreadSanitizer, which cannot see
    // the lock of Qt's own event queue.
    { std::lock_guard lock(mutex_); }
    if (event->type() == wakeEventType_) {
        DeliverOne();
        return true;
    }
    return QObject::event(event);
}

void MessageWindow::SetTimer(int id, int periodMs) {
    AssertWindowThread();
    // An unknown id gets a null entry here, filled just below. The timeout is connected only on
    // creation; connecting at every restart would call OnTimer() several times per period.
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // A period of 0 or -5 becomes 1, since a QTimer with period 0 fires on every pass of the event
    // loop.
    timer->start(std::max(1, periodMs));
}

void MessageWindow::KillTimer(int id) {
    AssertWindowThread();
    // Stopped, not deleted: KillTimer may run inside this timer's own OnTimer().
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
    }
}

bool MessageWindow::IsTimerRunning(int id) const {
    AssertWindowThread();
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

int MessageWindow::TimerPeriod(int id) const {
    AssertWindowThread();
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive() ? it->second->interval() : 0;
}

void MessageWindow::WatchReadable(int id, const std::vector<int>& descriptors) {
    AssertWindowThread();
    StopWatching(id);
    auto& notifiers = watches_[id];
    for (const int fd : descriptors) {
        if (fd < 0) {
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                         [this, id] { OnReadable(id); });
        notifiers.push_back(std::move(notifier));
    }
}

void MessageWindow::StopWatching(int id) {
    AssertWindowThread();
    if (auto it = watches_.find(id); it != watches_.end()) {
        // Disabled and kept until the window goes: this may run inside the watch's own
        // OnReadable().
        for (auto& notifier : it->second) {
            notifier->setEnabled(false);
            retiredWatches_.push_back(std::move(notifier));
        }
        watches_.erase(it);
    }
}

bool MessageWindow::IsWatching(int id) const {
    AssertWindowThread();
    const auto it = watches_.find(id);
    return it != watches_.end() && !it->second.empty();
}

void MessageWindow::OnReadable(int) {}

void MessageWindow::Quit(int exitCode) {
    AssertWindowThread();
    QCoreApplication::exit(exitCode);
}

LResult MessageWindow::HandleMessage(unsigned msg, WParam wParam, LParam) {
    if (msg == WM_TIMER) {
        OnTimer(static_cast<int>(wParam));
    }
    return 0;
}

void MessageWindow::OnTimer(int) {}

void MessageWindow::OnMessageDropped(unsigned, WParam, LParam) {}

void MessageWindow::AssertWindowThread() const {
    assert(IsWindowThread());
}
