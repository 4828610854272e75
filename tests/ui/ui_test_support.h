#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dui/paint_manager.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/recording_dialog_service.h"
#include "tests/support/temp_dir.h"
#include "ui/frame_window.h"

// Runs what the window thread has queued: posted messages and notifications.
inline void RunPending() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        dui::DeliverPendingNotifications();
    }
}

// What a main window handled, recorded from outside: installed as its message watcher and
// its dialogue observer, so that tests see the window as the message loop drives it without
// taking its place.
class FrameRecord final : public DialogueObserver {
public:
    void Attach(CM3Q27FrameWnd& frame) {
        frame.SetMessageWatcher([this](unsigned msg, WParam wParam, LParam lParam) {
            if (msg == UM_SERIAL_RX && wParam != 0) {
                serialChunks.emplace_back(reinterpret_cast<const char*>(wParam),
                                          static_cast<std::size_t>(lParam));
            } else if (msg == UM_DEVICE_STATE) {
                deviceStates.emplace_back(wParam, lParam);
            } else if (msg == UM_LAYOUT) {
                layouts.emplace_back(static_cast<int>(wParam), lParam);
            } else if (msg == UM_SAVE_FILE || msg == UM_LOAD_FILE) {
                fileMessages.push_back(msg);
            }
        });
        frame.SetObserver(this);
    }
    void FormFilled() override { ++fills; }

    std::vector<std::string> serialChunks;
    // Every UM_DEVICE_STATE handled, posted or sent: (state, control set).
    std::vector<std::pair<WParam, LParam>> deviceStates;
    // Every UM_LAYOUT handled, in handling order: (rule, argument). The rules post codes of
    // their own, which follow those of the report that started them.
    std::vector<std::pair<int, LParam>> layouts;
    // Every UM_SAVE_FILE and UM_LOAD_FILE handled.
    std::vector<unsigned> fileMessages;
    // How often a "Load" readout has been shown in the forms.
    int fills = 0;

    // How often the worker has announced an empty queue in settings mode.
    [[nodiscard]] int IdleAnnouncements() const {
        int count = 0;
        for (const auto& [state, set] : deviceStates) {
            count += state == 1 && set == 2 ? 1 : 0;
        }
        return count;
    }
};

// A program folder with a small English skin: caption band, port controls, log, help, the
// tab strip of eleven 100 px headers in a 500 px strip, the "switch" pages and a catalogue.
class SkinFolder {
public:
    SkinFolder();
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& SkinPath() const { return skinFolder_; }
    std::string CataloguePath() const { return skinFolder_ + "/Language.ini"; }
    void Write(const std::string& name, const std::string& contents) const {
        WriteFile(skinFolder_ + "/" + name, contents);
    }

private:
    TempDir dir_;
    std::string programFolder_;
    std::string skinFolder_;
};

// A created window on the test skin, with a restart that records instead of starting.
struct WindowFixture {
    // `adjust` changes the window's options before it is made (a fake device tree, say).
    explicit WindowFixture(std::vector<std::string> ports = {}, int language = 0,
                           const std::function<void(FrameOptions&)>& adjust = {});
    ~WindowFixture();

    dui::Control* Find(const std::string& name) { return frame->PaintManager().FindControl(name); }
    std::string LogText() const;
    void Click(const std::string& name);
    void Notify(const std::string& type, const std::string& name);

    SkinFolder skin;
    dui::RecordingDialogService dialogs;
    std::unique_ptr<CM3Q27FrameWnd> frame;
    FrameRecord record;
    struct Restart {
        std::string path;
        std::vector<std::string> args;
        std::string storedLanguage;  // config.ini's value when the restart began
    };
    std::vector<Restart> restarts;
};

// A pseudo-terminal: the test holds the master, the window opens the slave path.
class Pty {
public:
    Pty() { master_ = m3qtest::OpenPseudoTerminal(O_CLOEXEC, path_); }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Path() const { return path_; }
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    // What the window has written so far, waiting up to a second for the first byte.
    std::string Received() const {
        std::string got;
        pollfd fd{master_, POLLIN, 0};
        while (::poll(&fd, 1, got.empty() ? 1000 : 50) > 0 && (fd.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    bool Send(const std::string& bytes) const {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool HungUp() const {
        pollfd fd{master_, POLLIN, 0};
        return ::poll(&fd, 1, 1000) > 0 && (fd.revents & POLLHUP) != 0;
    }

private:
    int master_ = -1;
    std::string path_;
};
