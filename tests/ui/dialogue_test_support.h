#pragma once

#include <stdlib.h>

// The real window on the generated English skin, talking to the terminal simulator over a
// pseudo-terminal, with a worker clock the tests can drive.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialogue/worker_clock.h"
#include "platform/dui/control.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/recording_dialog_service.h"
#include "tests/support/terminal_text.h"
#include "tests/ui/ui_test_support.h"

// dtu-sim beside the program, logging what it receives.
class SimulatorProcess : public m3qtest::LoggingSimulator {
public:
    using LoggingSimulator::LoggingSimulator;
    static std::string ProgramPath() { return m3qtest::SimulatorProgram(); }
    static bool Available() { return std::filesystem::exists(ProgramPath()); }

    const std::string& Path() const { return Device(); }
};

// The worker's clock for the window tests: pauses are short real sleeps, so a job follows the
// previous one at once; an answer wait lasts until the event is set, the test expires it, or
// the real time-out passes (so a broken test cannot wait for ever).
class TestWorkerClock final : public WorkerClock {
public:
    void Pause(std::chrono::milliseconds /*duration*/) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool WaitForAnswer(const ManualResetEvent& event, std::chrono::milliseconds timeout) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(timeout);
            ++waiting_;
            if (expireAll_) {
                --waiting_;
                return event.IsSet();
            }
        }
        const auto end = std::chrono::steady_clock::now() + timeout / Divisor();
        for (;;) {
            if (event.WaitFor(std::chrono::milliseconds(2))) {
                std::lock_guard lock(mutex_);
                --waiting_;
                return true;
            }
            std::lock_guard lock(mutex_);
            if (expiries_ > 0 || std::chrono::steady_clock::now() >= end) {
                expiries_ = expiries_ > 0 ? expiries_ - 1 : 0;
                --waiting_;
                return false;
            }
        }
    }

    // The current (or next) wait ends by time-out.
    void ExpireWait() {
        std::lock_guard lock(mutex_);
        ++expiries_;
    }
    // Every wait from now on lasts the program's wait divided by `divisor`.
    void ShortenWaits(int divisor) {
        std::lock_guard lock(mutex_);
        divisor_ = divisor;
    }
    // Every wait from now on ends at once, answered only when the event is set already.
    void ExpireEveryWait() {
        std::lock_guard lock(mutex_);
        expireAll_ = true;
    }
    [[nodiscard]] bool IsWaiting() const {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    [[nodiscard]] std::vector<std::chrono::milliseconds> Waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
    int waiting_ = 0;
    int expiries_ = 0;
    int divisor_ = 1;
    bool expireAll_ = false;

    int Divisor() const {
        std::lock_guard lock(mutex_);
        return divisor_;
    }
};

// Pumps the window thread until `done` holds or a generous time-out passes.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RunPending();
    return true;
}

using m3qtest::CountOf;

// The real window on the English skin the build generates, with `ports` listed first.
struct RealWindow {
    static std::string SkinFolder() { return m3qtest::SkinFolder("en"); }
    static bool Available() { return std::filesystem::exists(SkinFolder() + "/skin.xml"); }

    // `adjust` changes the window's options before it is made.
    explicit RealWindow(std::vector<std::string> ports = {},
                        const std::function<void(FrameOptions&)>& adjust = {}) {
        // The readouts kept before writes go into this window's folder, never the tester's
        // history, unless the test named a folder of its own.
        ::setenv("XDG_DATA_HOME", (programFolder.Folder() + "data").c_str(), 0);
        dui::PaintManager::SetResourcePath(SkinFolder());
        FrameOptions options{programFolder.Folder(), SkinFolder() + "/Language.ini",
                             std::move(ports)};
        options.workerClock = &clock;
        if (adjust) {
            adjust(options);
        }
        frame = std::make_unique<CM3Q27FrameWnd>(std::move(options), dialogs);
        record.Attach(*frame);
        frame->Create("M3Q27Frame", 1400, 800);
        RunPending();
    }
    ~RealWindow() {
        frame->Shutdown();
        frame->SetObserver(nullptr);
        frame.reset();
        if (const char* data = std::getenv("XDG_DATA_HOME");
            data != nullptr && data == programFolder.Folder() + "data") {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    RealWindow(const RealWindow&) = delete;
    RealWindow& operator=(const RealWindow&) = delete;

    dui::Control* Find(const std::string& name) { return frame->PaintManager().FindControl(name); }
    void Notify(const std::string& type, dui::Control* sender) {
        ASSERT_NE(sender, nullptr);
        frame->Notify(dui::Notification{type, sender});
    }
    void Notify(const std::string& type, const std::string& name) { Notify(type, Find(name)); }
    void Click(const std::string& name) { Notify("click", name); }
    // The window shown and active, so that real mouse clicks reach its widgets.
    void ShowAndActivate() {
        frame->CenterAndShow();
        auto* top = static_cast<QWidget*>(frame->Host()->GetWidget());
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    // A left click of the mouse on the control's widget, as the technician clicks it.
    void ClickByHand(const std::string& name) {
        dui::Control* control = Find(name);
        ASSERT_NE(control, nullptr) << name;
        auto* widget = static_cast<QWidget*>(control->GetWidget());
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // The pane once the entries posted so far are shown (within the log's pace).
    std::string LogText() {
        (void)PumpUntil([this] { return !frame->Log().HasPending(); }, std::chrono::seconds(10));
        dui::Control* log = Find("richedit");
        return log != nullptr ? log->GetText() : std::string();
    }
    std::string Text(std::string_view section, std::string_view key) const {
        return frame->Catalogue().LangText(section, key);
    }
    bool LoggedIn() const { return frame->Dialogue().IsLoggedIn(); }

    // Opens entry 0 of the port selector at `baud`, 8N1.
    void Open(const std::string& baud = "9600") {
        Find("SerialPort")->AsCombo()->SelectItem(0);
        Find("BaudRate1")->SetText(baud);
        Find("Checkcode")->SetText("8N1");
        Click("Open");
    }
    // Opens the port and waits for the keys to bring the terminal into settings mode and the
    // worker to announce that it is idle.
    bool OpenIntoSettingsMode() {
        Open();
        return PumpUntil([this] { return LoggedIn() && record.IdleAnnouncements() > 0; });
    }
    // Waits until the worker has announced an empty queue more often than `before` times: the
    // jobs given since then have run and the device commands are usable again.
    bool WaitUntilIdleAfter(int before) {
        return PumpUntil([this, before] {
            // The writes a load reviews after its readout come after that readout's idle.
            return record.IdleAnnouncements() > before && Find("Load")->IsEnabled() &&
                   (frame->Forms() == nullptr || !frame->Forms()->WritesOutstanding());
        });
    }

    TempDir programFolder;
    TestWorkerClock clock;
    dui::RecordingDialogService dialogs;
    std::unique_ptr<CM3Q27FrameWnd> frame;
    FrameRecord record;
};

// The real window on a simulator's port, for the tests that talk to a terminal end to end.
class WindowOnSimulator : public testing::Test {
protected:
    void SetUp() override {
        if (!SimulatorProcess::Available() || !RealWindow::Available()) {
            GTEST_SKIP() << "needs the simulator and the generated skin in " << M3Q_PROGRAM_DIR;
        }
    }
    void TearDown() override {
        w_.reset();
        spare_.reset();
        sim_.reset();
    }

    // A simulator with `options` as entry 0 of the port selector (and with `withSpare_` a
    // healthy one as entry 1), the real window on them, its worker running.
    void Start(const std::vector<std::string>& options = {}) {
        TearDown();
        sim_ = std::make_unique<SimulatorProcess>(options);
        ASSERT_FALSE(sim_->Path().empty());
        std::vector<std::string> ports = {sim_->Path()};
        if (withSpare_) {
            spare_ = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
            ASSERT_FALSE(spare_->Path().empty());
            ports.push_back(spare_->Path());
        }
        w_ = std::make_unique<RealWindow>(ports);
        ASSERT_TRUE(w_->frame->StartWorker());
    }
    void StartInSettingsMode(const std::vector<std::string>& options = {}) {
        Start(options);
        ASSERT_TRUE(w_->OpenIntoSettingsMode());
    }
    // Clicks `name` and waits until the worker is idle again afterwards.
    bool ClickAndWait(const std::string& name) {
        const int before = w_->record.IdleAnnouncements();
        w_->Click(name);
        return w_->WaitUntilIdleAfter(before);
    }
    bool LogHas(const std::string& part) {
        return PumpUntil([&] { return w_->LogText().find(part) != std::string::npos; });
    }
    std::string Worker(const char* key) { return w_->Text("WorkerJobThreadProc", key); }
    // The window shown and active, so that clicks and keys reach its widgets and move the
    // keyboard focus as on a desktop.
    void ShowAndActivate() {
        w_->frame->CenterAndShow();
        auto* top = static_cast<QWidget*>(w_->frame->Host()->GetWidget());
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }

    bool withSpare_ = false;
    std::unique_ptr<SimulatorProcess> sim_;
    std::unique_ptr<SimulatorProcess> spare_;
    std::unique_ptr<RealWindow> w_;
};
