#include "platform/dui/paint_manager.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QMetaObject>
#include <QPalette>
#include <QThread>
#include <algorithm>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"
#include "platform/dui/paint_manager_private.h"

namespace dui {

class ManagerContext : public QObject {
public:
    explicit ManagerContext(PaintManager::Impl* impl) : impl_(impl) {}

protected:
    // "windowinit" once the attached root is first shown.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !impl_->initReported && impl_->root != nullptr &&
            watched == impl_->root->GetWidget()) {
            impl_->initReported = true;
            impl_->q->PostNotify(impl_->root, "windowinit");
        }
        return false;
    }

private:
    PaintManager::Impl* impl_;
};

namespace {

std::string& ResourcePath() {
    static std::string path;
    return path;
}

// Notifications queued and not yet delivered or dropped, over all managers of the window
// thread.
int& PendingNotifications() {
    static int pending = 0;
    return pending;
}

Control* HitControl(Control* control, const QPoint& point, QWidget* rootWidget) {
    // A control without a widget yet is on no page shown so far.
    QWidget* widget = control->Private()->widget.data();
    if (widget == nullptr) {
        return nullptr;
    }
    if (widget != rootWidget && !widget->isVisibleTo(rootWidget)) {
        return nullptr;
    }
    const QRect area(widget == rootWidget ? QPoint(0, 0) : widget->mapTo(rootWidget, QPoint(0, 0)),
                     widget->size());
    if (!area.contains(point)) {
        return nullptr;
    }
    if (!detail::IsLive(control)) {
        return control;
    }
    const auto& children = detail::ChildrenOf(control);
    // Later children are drawn on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (Control* hit = HitControl(*it, point, rootWidget)) {
            return hit;
        }
    }
    return control;
}

// The managers of the window thread, for the pages that a screen reader coming on needs. Never
// deleted: managers of static objects go after the process's other statics.
std::vector<PaintManager::Impl*>& Managers() {
    static auto* managers = new std::vector<PaintManager::Impl*>();
    return *managers;
}

// Screen readers find controls on every page and in hidden rows: when one comes on, what was
// not made so far is made.
class PagesForScreenReaders : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (!active) {
            return;
        }
        for (PaintManager::Impl* impl : Managers()) {
            if (impl->root != nullptr && detail::IsLive(impl->root)) {
                detail::RealiseAll(impl->root);
                detail::ReorderFocus(impl->root);
            }
        }
    }
};

// Never deleted: Qt keeps the observer until the application goes, after the process's statics.
// The static pointer keeps it reachable, so that a leak check at the end does not count it.
void WatchForScreenReaders() {
    static PagesForScreenReaders* const OBSERVER = [] {
        auto* observer = new PagesForScreenReaders();
        QAccessible::installActivationObserver(observer);
        return observer;
    }();
    (void)OBSERVER;
}

}  // namespace

PaintManager::PaintManager() : impl_(std::make_unique<Impl>()) {
    impl_->q = this;
    impl_->context = std::make_unique<ManagerContext>(impl_.get());
    WatchForScreenReaders();
    Managers().push_back(impl_.get());
}

PaintManager::~PaintManager() {
    auto& managers = Managers();
    managers.erase(std::remove(managers.begin(), managers.end(), impl_.get()), managers.end());
    // Queued notifications of this manager go with its context.
    PendingNotifications() -= impl_->pending;
    Control* root = impl_->root;
    impl_->root = nullptr;
    if (root != nullptr) {
        root->Private()->manager = nullptr;
        delete root;
    }
}

void PaintManager::SetResourcePath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    ResourcePath() = path;
}

const std::string& PaintManager::GetResourcePath() {
    return ResourcePath();
}

void PaintManager::AttachDialog(Control* root) {
    if (root == impl_->root) {
        return;
    }
    if (Control* old = impl_->root) {
        impl_->root = nullptr;
        old->Private()->manager = nullptr;
        delete old;
    }
    impl_->initReported = false;
    if (root == nullptr) {
        return;
    }
    if (Container* parent = root->GetParent()) {
        detail::Detach(parent, root);
    }
    if (PaintManager* other = root->Private()->manager) {
        other->impl_->root = nullptr;
    }
    root->Private()->manager = this;
    impl_->root = root;
    ApplyDefaultFont();
    ApplySkinPalette();
    // The root's own widget only: the rest is made when the tree is shown or asked for.
    if (QWidget* widget = detail::OwnWidget(root->Private())) {
        widget->installEventFilter(impl_->context.get());
        if (widget->isVisible()) {
            impl_->initReported = true;
            PostNotify(root, "windowinit");
        }
    }
}

Control* PaintManager::GetRoot() const {
    return impl_->root;
}

void PaintManager::AddNotifier(INotify* notifier) {
    if (notifier != nullptr && std::find(impl_->notifiers.begin(), impl_->notifiers.end(),
                                         notifier) == impl_->notifiers.end()) {
        impl_->notifiers.push_back(notifier);
    }
}

void PaintManager::RemoveNotifier(INotify* notifier) {
    auto& list = impl_->notifiers;
    list.erase(std::remove(list.begin(), list.end(), notifier), list.end());
}

Control* PaintManager::FindControl(const std::string& name) const {
    // Unnamed controls are not meant to be found.
    if (name.empty()) {
        return nullptr;
    }
    // The forms look up their fields by name all the time; the tree changes seldom.
    Impl& impl = *impl_;
    if (!impl.namesKnown || impl.namesAt != detail::TreeChanges() || impl.namesRoot != impl.root) {
        impl.names.clear();
        detail::FindFirst(impl.root, [&impl](Control* control) {
            if (!control->GetName().empty()) {
                impl.names.emplace(control->GetName(), control);
            }
            return false;
        });
        impl.namesAt = detail::TreeChanges();
        impl.namesRoot = impl.root;
        impl.namesKnown = true;
    }
    const auto found = impl.names.find(name);
    return found != impl.names.end() ? found->second : nullptr;
}

Control* PaintManager::FindControl(int x, int y) const {
    if (impl_->root == nullptr || !impl_->root->IsVisible()) {
        return nullptr;
    }
    QWidget* rootWidget = impl_->root->Private()->widget.data();
    if (rootWidget == nullptr) {
        return nullptr;
    }
    return HitControl(impl_->root, QPoint(x, y), rootWidget);
}

Rect PaintManager::GetCaptionRect() const {
    return impl_->caption;
}

void PaintManager::SetCaptionRect(const Rect& rect) {
    impl_->caption = rect;
}

Size PaintManager::GetInitSize() const {
    return impl_->initSize;
}

void PaintManager::SetInitSize(const Size& size) {
    impl_->initSize = size;
}

Size PaintManager::GetMinInfo() const {
    return impl_->minInfo;
}

void PaintManager::SetMinInfo(const Size& size) {
    impl_->minInfo = size;
}

const std::string& PaintManager::GetInitialFocus() const {
    return impl_->initialFocus;
}

void PaintManager::SetInitialFocus(const std::string& name) {
    impl_->initialFocus = name;
}

const std::string& PaintManager::GetPageGroup() const {
    return impl_->pageGroup;
}

void PaintManager::SetPageGroup(const std::string& group) {
    impl_->pageGroup = group;
}

void PaintManager::PostNotify(Control* sender, const std::string& type, FocusCause focus) {
    Q_ASSERT(QThread::currentThread() == impl_->context->thread());
    std::weak_ptr<char> alive;
    if (sender != nullptr) {
        alive = sender->Private()->alive;
    }
    ++PendingNotifications();
    ++impl_->pending;
    QMetaObject::invokeMethod(
        impl_->context.get(),
        [this, sender, alive, type, focus] {
            --PendingNotifications();
            --impl_->pending;
            // The sender may have been deleted since, by the program or with its page.
            if (sender != nullptr && alive.expired()) {
                return;
            }
            SendNotify(sender, type, focus);
        },
        Qt::QueuedConnection);
}

void PaintManager::SendNotify(Control* sender, const std::string& type, FocusCause focus) {
    const Notification notification{type, sender, focus};
    // A notifier may add or remove notifiers while it handles the notification.
    const std::vector<INotify*> notifiers = impl_->notifiers;
    for (INotify* notifier : notifiers) {
        const auto& now = impl_->notifiers;
        if (std::find(now.begin(), now.end(), notifier) != now.end()) {
            notifier->Notify(notification);
        }
    }
}

void DeliverPendingNotifications() {
    // A notification handled here may queue more (a handler that selects a combo item); those
    // are delivered too, within a bound in case handlers keep feeding each other.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (PendingNotifications() == 0) {
            break;
        }
    }
    QCoreApplication::processEvents();
}

void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "m3q27-config";
    static char* argv[] = {name, nullptr};
    // Before the application: Qt's list of observers must outlive it, as statics go in the
    // reverse order of their making.
    WatchForScreenReaders();
    static QApplication app(argc, argv);
}

void ApplyDefaultFont() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(9);
    if (QApplication::font() != font) {
        QApplication::setFont(font);
    }
}

void ApplySkinPalette() {
    // Made here rather than asked of the style: under a desktop theme the style's standard
    // palette is the theme's. Black text on a light grey, as Qt's own light palette.
    QPalette light(QColor(239, 239, 239));
    light.setColor(QPalette::Highlight, QColor(48, 140, 198));
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::Link, QColor(41, 128, 185));
    if (QApplication::palette() != light) {
        QApplication::setPalette(light);
    }
}

}  // namespace dui
