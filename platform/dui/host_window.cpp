#include "platform/dui/host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"
#include "platform/dui/paint_manager.h"

namespace dui {

namespace {

class HostWidget;
class PressFilter;

}  // namespace

struct HostWindow::Impl {
    HostWindow* q = nullptr;
    PaintManager* manager = nullptr;
    HostWindowEvents* events = nullptr;
    std::unique_ptr<HostWidget> widget;
    std::unique_ptr<PressFilter> filter;
    // Holds the root; its scroll bars appear only when the window is smaller than the
    // contents' minimum size.
    QScrollArea* scroll = nullptr;
    QPointer<QWidget> rootWidget;
    detail::KeptText title;
    bool closing = false;
    // The skin's first focus is given once, at the first showing.
    bool focusGiven = false;
    // The previous press in the caption band, to tell a double click from two presses when
    // the window manager swallows the release of a move.
    bool pressArmed = false;
    // The resize cursor is shown over the edge (an override, since the controls under the
    // mouse have their own cursors).
    bool edgeCursor = false;
    bool swallowDoubleClick = false;
    quint64 lastPressTime = 0;
    QPoint lastPressPos;
};

namespace {

class HostWidget : public QWidget {
public:
    explicit HostWidget(HostWindow::Impl* impl) : impl_(impl) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        impl_->scroll = new QScrollArea(this);
        impl_->scroll->setFrameShape(QFrame::NoFrame);
        impl_->scroll->setWidgetResizable(true);
        // Tab goes from control to control; the scroll area follows the focus by itself.
        impl_->scroll->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(impl_->scroll);
    }

protected:
    // Every move to the next or previous field ends up here: Tab and Shift+Tab, and the
    // toolkit passing the focus on when its holder is disabled or hidden. Only the keys are
    // the user's.
    bool focusNextPrevChild(bool next) override {
        const QWidget* holder = QApplication::focusWidget();
        const detail::FocusHandOver handOver(holder != nullptr &&
                                             (!holder->isEnabled() || !holder->isVisible()));
        return QWidget::focusNextPrevChild(next);
    }
    void closeEvent(QCloseEvent* event) override {
        if (impl_->closing || impl_->events == nullptr) {
            event->accept();
            return;
        }
        event->ignore();
        impl_->events->OnSystemClose();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && impl_->events != nullptr) {
            impl_->events->OnWindowStateChanged(isMaximized());
        }
    }

private:
    HostWindow::Impl* impl_;
};

Qt::Edges EdgesOf(HitTestResult hit) {
    switch (hit) {
        case HitTestResult::LEFT:
            return Qt::LeftEdge;
        case HitTestResult::RIGHT:
            return Qt::RightEdge;
        case HitTestResult::TOP:
            return Qt::TopEdge;
        case HitTestResult::BOTTOM:
            return Qt::BottomEdge;
        case HitTestResult::TOP_LEFT:
            return Qt::TopEdge | Qt::LeftEdge;
        case HitTestResult::TOP_RIGHT:
            return Qt::TopEdge | Qt::RightEdge;
        case HitTestResult::BOTTOM_LEFT:
            return Qt::BottomEdge | Qt::LeftEdge;
        case HitTestResult::BOTTOM_RIGHT:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
    }
}

Qt::CursorShape CursorOf(Qt::Edges edges) {
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
        return Qt::SizeFDiagCursor;
    }
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
        return Qt::SizeBDiagCursor;
    }
    return (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

void ShowEdgeCursor(HostWindow::Impl* impl, Qt::Edges edges) {
    if (edges == Qt::Edges() && impl->edgeCursor) {
        QGuiApplication::restoreOverrideCursor();
        impl->edgeCursor = false;
    } else if (edges != Qt::Edges()) {
        if (impl->edgeCursor) {
            QGuiApplication::changeOverrideCursor(CursorOf(edges));
        } else {
            QGuiApplication::setOverrideCursor(CursorOf(edges));
            impl->edgeCursor = true;
        }
    }
}

// Watches the presses in the window before any control sees them, as a system hit test does.
class PressFilter : public QObject {
public:
    explicit PressFilter(HostWindow::Impl* impl) : impl_(impl) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // At the native window, before Qt gives the focus to the widget under the mouse. The
        // receiver is compared first: events meant for other objects (messages posted from
        // other threads among them) are not looked at.
        QWindow* window = impl_->widget->windowHandle();
        if (window == nullptr || watched != window) {
            return false;
        }
        const QEvent::Type type = event->type();
        if (type == QEvent::Leave) {
            ShowEdgeCursor(impl_, {});
            return false;
        }
        if (type == QEvent::MouseMove) {
            auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons() == Qt::NoButton) {
                const QPoint point = move->position().toPoint();
                ShowEdgeCursor(impl_, EdgesOf(impl_->q->HitTest(point.x(), point.y())));
            }
            return false;
        }
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const QPoint point = mouse->position().toPoint();
        const HitTestResult hit = impl_->q->HitTest(point.x(), point.y());
        if (const Qt::Edges edges = EdgesOf(hit); edges != Qt::Edges()) {
            // The frameless window's own border: the window manager resizes it from here.
            impl_->pressArmed = false;
            if (type == QEvent::MouseButtonPress) {
                window->startSystemResize(edges);
            }
            return true;
        }
        if (hit != HitTestResult::CAPTION) {
            impl_->pressArmed = false;
            return false;
        }
        if (type == QEvent::MouseButtonDblClick) {
            if (impl_->swallowDoubleClick) {
                impl_->swallowDoubleClick = false;
            } else if (impl_->events != nullptr) {
                impl_->pressArmed = false;
                impl_->events->OnCaptionDoubleClick();
            }
            return true;
        }
        const quint64 now = mouse->timestamp();
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        if (impl_->pressArmed && now >= impl_->lastPressTime &&
            now - impl_->lastPressTime <= static_cast<quint64>(interval) &&
            (point - impl_->lastPressPos).manhattanLength() <= distance) {
            impl_->pressArmed = false;
            impl_->swallowDoubleClick = true;
            if (impl_->events != nullptr) {
                impl_->events->OnCaptionDoubleClick();
            }
            return true;
        }
        impl_->pressArmed = true;
        impl_->swallowDoubleClick = false;
        impl_->lastPressTime = now;
        impl_->lastPressPos = point;
        window->startSystemMove();
        return true;
    }

private:
    HostWindow::Impl* impl_;
};

// Makes the widgets of the root's tree that it shows, before they are first needed.
void RealiseRoot(const HostWindow::Impl* impl) {
    if (Control* root = impl->manager->GetRoot()) {
        detail::RealiseUpTo(root);
    }
}

// Gives the root back to the paint manager, which owns it.
void TakeRoot(HostWindow::Impl* impl) {
    if (impl->scroll != nullptr && impl->scroll->widget() != nullptr) {
        QWidget* old = impl->scroll->takeWidget();
        old->hide();
        old->setParent(nullptr);
    }
}

// The keys that change pages anywhere in the window, as in a browser or a tab widget.
void AddPageKeys(HostWindow::Impl* impl) {
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [sequence, step] : keys) {
        auto* shortcut = new QShortcut(sequence, impl->widget.get());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, impl->widget.get(),
                         [impl, step = step] { detail::StepPage(impl->manager->GetRoot(), step); });
    }
}

// The control the skin names gets the keyboard at the first showing.
void GiveInitialFocus(HostWindow::Impl* impl) {
    if (impl->focusGiven) {
        return;
    }
    impl->focusGiven = true;
    const std::string& name = impl->manager->GetInitialFocus();
    Control* control = name.empty() ? nullptr : impl->manager->FindControl(name);
    if (auto* widget = control != nullptr ? static_cast<QWidget*>(control->GetWidget()) : nullptr;
        widget != nullptr && control->IsVisible() && control->IsEnabled()) {
        widget->setFocus(Qt::ActiveWindowFocusReason);
    }
}

}  // namespace

HostWindow::HostWindow(PaintManager& manager, HostWindowEvents* events)
    : impl_(std::make_unique<Impl>()) {
    impl_->q = this;
    impl_->manager = &manager;
    impl_->events = events;
    impl_->widget = std::make_unique<HostWidget>(impl_.get());
    impl_->filter = std::make_unique<PressFilter>(impl_.get());
    qApp->installEventFilter(impl_->filter.get());
    AddPageKeys(impl_.get());
    AttachRoot();
    const Size size = manager.GetInitSize();
    if (size.width > 0 && size.height > 0) {
        Resize(size.width, size.height);
    }
}

HostWindow::~HostWindow() {
    qApp->removeEventFilter(impl_->filter.get());
    ShowEdgeCursor(impl_.get(), {});
    // The root belongs to the paint manager, not to the window.
    TakeRoot(impl_.get());
    impl_->closing = true;
    impl_->widget.reset();
}

void HostWindow::SetEvents(HostWindowEvents* events) {
    impl_->events = events;
}

void HostWindow::AttachRoot() {
    Control* root = impl_->manager->GetRoot();
    // The root's own widget; what it holds is made when the window is first shown.
    QWidget* widget = root != nullptr ? detail::OwnWidget(root->Private()) : nullptr;
    if (widget == impl_->rootWidget.data()) {
        return;
    }
    TakeRoot(impl_.get());
    impl_->rootWidget = widget;
    if (widget != nullptr) {
        const Size minimum = impl_->manager->GetMinInfo();
        widget->setMinimumSize(std::max(0, minimum.width), std::max(0, minimum.height));
        impl_->scroll->setWidget(widget);
        widget->setVisible(root->IsVisible());
    }
}

void HostWindow::Show() {
    RealiseRoot(impl_.get());
    impl_->widget->show();
    GiveInitialFocus(impl_.get());
    // Showing a window also gives it the keyboard, as on Windows. Without this an X server
    // with no window manager would never give it to the window.
    impl_->widget->activateWindow();
}

void HostWindow::Hide() {
    impl_->widget->hide();
}

bool HostWindow::IsVisible() const {
    return impl_->widget->isVisible();
}

void HostWindow::Minimize() {
    RealiseRoot(impl_.get());
    impl_->widget->showMinimized();
}

void HostWindow::Maximize() {
    RealiseRoot(impl_.get());
    impl_->widget->showMaximized();
}

void HostWindow::Restore() {
    RealiseRoot(impl_.get());
    impl_->widget->showNormal();
}

bool HostWindow::IsMaximized() const {
    return impl_->widget->isMaximized();
}

bool HostWindow::IsMinimized() const {
    return impl_->widget->isMinimized();
}

void HostWindow::Close() {
    impl_->closing = true;
    impl_->widget->close();
}

void HostWindow::SetTitle(const std::string& title) {
    impl_->widget->setWindowTitle(detail::DisplayText(title));
    impl_->title.Set(title, impl_->widget->windowTitle());
}

std::string HostWindow::GetTitle() const {
    return impl_->title.Get(impl_->widget->windowTitle());
}

bool HostWindow::SetIcon(const std::string& path) {
    const QPixmap icon = detail::LoadImageFile(detail::ResourceFile(path));
    if (icon.isNull()) {
        return false;
    }
    impl_->widget->setWindowIcon(QIcon(icon));
    return true;
}

void HostWindow::Resize(int width, int height) {
    if (width > 0 && height > 0) {
        impl_->widget->resize(width, height);
    }
}

int HostWindow::GetWidth() const {
    return impl_->widget->width();
}

int HostWindow::GetHeight() const {
    return impl_->widget->height();
}

void HostWindow::CenterOnScreen() {
    // The screen the user works on: the one under the mouse, else the window's own.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = impl_->widget->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // The free part of the screen, without panels. The window never asks for more, and it
    // cannot be made smaller than its contents' minimum where the screen has that room.
    const QRect free = screen->availableGeometry();
    const Size minimum = impl_->manager->GetMinInfo();
    impl_->widget->setMinimumSize(std::clamp(minimum.width, 0, free.width()),
                                  std::clamp(minimum.height, 0, free.height()));
    const QSize size = impl_->widget->size().boundedTo(free.size());
    impl_->widget->resize(size);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(free.center());
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), free.left()), std::max(frame.top(), free.top())));
    impl_->widget->move(frame.topLeft());
}

HitTestResult HostWindow::HitTest(int x, int y) const {
    const QWidget* top = impl_->widget.get();
    if (x < 0 || y < 0 || x >= top->width() || y >= top->height()) {
        return HitTestResult::CLIENT;
    }
    if (!top->isMaximized() && !top->isFullScreen()) {
        const bool left = x < RESIZE_EDGE;
        const bool right = x >= top->width() - RESIZE_EDGE;
        const bool upper = y < RESIZE_EDGE;
        const bool lower = y >= top->height() - RESIZE_EDGE;
        if (upper || lower || left || right) {
            if (upper) {
                return left ? HitTestResult::TOP_LEFT
                            : (right ? HitTestResult::TOP_RIGHT : HitTestResult::TOP);
            }
            if (lower) {
                return left ? HitTestResult::BOTTOM_LEFT
                            : (right ? HitTestResult::BOTTOM_RIGHT : HitTestResult::BOTTOM);
            }
            return left ? HitTestResult::LEFT : HitTestResult::RIGHT;
        }
    }
    // The caption band belongs to the contents, which may be scrolled.
    QPoint rootPoint(x, y);
    int width = impl_->widget->width();
    if (QWidget* root = impl_->rootWidget.data()) {
        rootPoint = root->mapFrom(impl_->widget.get(), rootPoint);
        width = root->width();
    }
    const Rect caption = impl_->manager->GetCaptionRect();
    const bool inBand = rootPoint.x() >= caption.left && rootPoint.x() < width - caption.right &&
                        rootPoint.y() >= caption.top && rootPoint.y() < caption.bottom;
    if (!inBand) {
        return HitTestResult::CLIENT;
    }
    Control* control = impl_->manager->FindControl(rootPoint.x(), rootPoint.y());
    if (control == nullptr) {
        return HitTestResult::CLIENT;
    }
    const std::string kind = control->GetClass();
    if (kind == "ButtonUI" || kind == "OptionUI" || kind == "TextUI") {
        return HitTestResult::CLIENT;
    }
    return HitTestResult::CAPTION;
}

void* HostWindow::GetWidget() const {
    RealiseRoot(impl_.get());
    return impl_->widget.get();
}

}  // namespace dui
