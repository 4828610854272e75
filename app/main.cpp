#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "batch/batch_main.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/font_warm_up.h"
#include "platform/dui/host_window.h"
#include "platform/dui/paint_manager.h"
#include "platform/stop_signals.h"
#include "ui/batch_window_runner.h"
#include "ui/frame_window.h"
#include "ui/static_texts.h"

namespace {

// Reports the first paint of the window as wall-clock nanoseconds, for the start-up
// measurement, and ends the program.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(CM3Q27FrameWnd& window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("first-paint %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(0, [this] { window_.Quit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CM3Q27FrameWnd& window_;
    bool reported_ = false;
};

// Saves the picture of the window, with the open list of `combo` drawn where it shows, and
// ends the program.
void SaveWindowPicture(CM3Q27FrameWnd& window, QWidget* widget, QComboBox* combo,
                       const std::string& file) {
    QPixmap picture = widget->grab();
    if (combo != nullptr && combo->view()->isVisible()) {
        QWidget* popup = combo->view()->window();
        QPainter painter(&picture);
        painter.drawPixmap(widget->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    if (!picture.save(QString::fromStdString(file))) {
        std::fprintf(stderr, "m3q27-config: cannot save %s\n", file.c_str());
    }
    window.Quit(0);
}

// For the documents' picture of a session: the selected port opened as "Open" does, the
// terminal in settings mode (at most 5 s are waited for), then the port list opened.
void TakeConnectedPicture(CM3Q27FrameWnd& window, QWidget* widget, const std::string& file) {
    dui::Control* open = window.PaintManager().FindControl("Open");
    dui::Control* ports = window.PaintManager().FindControl("SerialPort");
    if (auto* button =
            open != nullptr ? static_cast<QAbstractButton*>(open->GetWidget()) : nullptr) {
        button->click();
    }
    auto* combo = ports != nullptr ? static_cast<QComboBox*>(ports->GetWidget()) : nullptr;
    auto* wait = new QTimer(widget);
    QObject::connect(wait, &QTimer::timeout,
                     [&window, widget, combo, file, wait, ticks = 0]() mutable {
                         if (!window.Dialogue().IsLoggedIn() && ++ticks < 50) {
                             return;
                         }
                         wait->stop();
                         wait->deleteLater();
                         if (combo != nullptr) {
                             combo->showPopup();
                         }
                         QTimer::singleShot(300, [&window, widget, combo, file] {
                             SaveWindowPicture(window, widget, combo, file);
                         });
                     });
    wait->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything needs a display, as package tools and scripts ask it.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // A script that reads the version must not get nothing with status 0.
        if (std::printf("m3q27-config %s\n", PROGRAM_VERSION) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "m3q27-config: cannot write the standard output: %s\n",
                         std::strerror(errno));
            return 2;
        }
        return 0;
    }
    // First of all, so that a stop signal at any moment ends the program the orderly way: the
    // port closed and its line settings restored, a batch session's terminal told to quit.
    InstallStopSignals();
    // The batch commands run the window's own logic without showing it and need no display.
    if (IsBatchCommandLine(argc, argv)) {
        // The factory runs after the command line was checked and the offscreen platform set;
        // the application outlives the runner, which RunBatch releases before it returns.
        // Qt sees only the program's name: the batch arguments are not Qt's to interpret.
        int qtArgc = 1;
        std::unique_ptr<QApplication> batchApp;
        return RunBatch(argc, argv, [&](const BatchOptions& options, std::string& problem) {
            batchApp = std::make_unique<QApplication>(qtArgc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            return MakeWindowBatchRunner(options, problem);
        });
    }
    // Told before QApplication, which aborts where no display can be opened.
    if (const std::string problem =
            CommandLineProblemBeforeQt(std::vector<std::string>(argv + 1, argv + argc));
        !problem.empty()) {
        std::fprintf(stderr, "m3q27-config: %s\nusage: m3q27-config [--port PATH]...\n",
                     problem.c_str());
        return 2;
    }
    dui::FontConfigWarmUp fontConfig;
    QApplication app(argc, argv);
    fontConfig.Join();
    // Closing goes through the window's own quit request.
    QApplication::setQuitOnLastWindowClosed(false);
    dui::ApplyDefaultFont();
    dui::ApplySkinPalette();

    const CommandLine commandLine =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "m3q27-config: %s\nusage: m3q27-config [--port PATH]...\n",
                     commandLine.error.c_str());
        return 2;
    }

    dui::QtDialogService dialogs;
    std::unique_ptr<FirstPaintProbe> probe;
    std::unique_ptr<QSocketNotifier> stopWatch;
    const int code = RunProgram(commandLine, dialogs, [&](CM3Q27FrameWnd& window) {
        auto* widget = static_cast<QWidget*>(window.Host()->GetWidget());
        // SIGINT or SIGTERM close the window as the user's close does.
        if (StopSignalDescriptor() >= 0) {
            stopWatch =
                std::make_unique<QSocketNotifier>(StopSignalDescriptor(), QSocketNotifier::Read);
            QObject::connect(stopWatch.get(), &QSocketNotifier::activated, [&window, &stopWatch] {
                stopWatch->setEnabled(false);
                window.PostMessage(WM_CLOSE, 0, 0);
            });
        }
        if (commandLine.startupProbe) {
            // The first paint of any of the window's widgets: the frame itself may be covered.
            probe = std::make_unique<FirstPaintProbe>(window);
            QApplication::instance()->installEventFilter(probe.get());
        }
        if (!commandLine.screenshotFile.empty()) {
            window.SetAfterStaticTexts([&window, widget, file = commandLine.screenshotFile,
                                        connected = commandLine.screenshotConnected] {
                // Let the layout settle after the texts changed before taking the picture.
                QTimer::singleShot(300, [&window, widget, file, connected] {
                    if (connected) {
                        TakeConnectedPicture(window, widget, file);
                    } else {
                        SaveWindowPicture(window, widget, nullptr, file);
                    }
                });
            });
        }
    });
    if (probe) {
        QApplication::instance()->removeEventFilter(probe.get());
    }
    stopWatch.reset();
    if (const int signal = StopSignal(); signal != 0 && code == 0) {
        return ExitStatusForSignal(signal);
    }
    return code;
}
