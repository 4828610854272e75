// A bare Qt Widgets window of the main window's size, measured the same way as the program:
// with --startup-probe it prints the wall-clock time of its first paint and quits.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

class Window : public QWidget {
public:
    explicit Window(bool probe) : probe_(probe) {}

protected:
    bool event(QEvent* event) override {
        if (probe_ && event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("first-paint %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QWidget::event(event);
    }

private:
    bool probe_;
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool probe = argc > 1 && std::strcmp(argv[1], "--startup-probe") == 0;
    Window window(probe);
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1400, 800);
    window.show();
    return QApplication::exec();
}
