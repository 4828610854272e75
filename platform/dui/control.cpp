#include "platform/dui/control.h"

#include <QAccessible>
#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmapCache>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/dui/control_private.h"
#include "platform/dui/paint_manager.h"
#include "platform/dui/paint_manager_private.h"

namespace dui {

ControlPrivate::ControlPrivate() = default;
ControlPrivate::~ControlPrivate() = default;

// The manager is looked up through the tree at the moment of the call, so a control that is in no
// managed tree reports nothing.
void ControlPrivate::Notify(const char* type, FocusCause focus) const {
    if (PaintManager* owner = q->GetManager()) {
        owner->PostNotify(q, type, focus);
    }
}

// A changed size or visibility shifts the siblings too, so the parent is laid out again, not the
// control. A root has nothing to lay out.
void ControlPrivate::ParentChanged() const {
    if (parent != nullptr) {
        detail::Relayout(parent->Private());
    }
}

namespace detail {

// Callers increment the counter through the returned reference, on a rename and on destruction for
// instance. Only a difference between two readings has a meaning, as the unsigned value may wrap
// around.
unsigned& TreeChanges() {
    static unsigned changes = 0;
    return changes;
}

namespace {

// Window thread only, like every control.
int focusHandOvers = 0;

}  // namespace

// Counts instead of setting a flag, so hand-overs may nest: the inner one ending leaves the outer
// one in force. The active flag is remembered so that the destructor takes back only what this
// object added.
FocusHandOver::FocusHandOver(bool active) : active_(active) {
    if (active_) {
        ++focusHandOvers;
    }
}

FocusHandOver::~FocusHandOver() {
    if (active_) {
        --focusHandOvers;
    }
}

// While a hand-over is in progress the program is moving the focus, so Qt's reason is overruled
// and even a mouse or Tab reason is reported as OTHER.
FocusCause FocusCauseOf(Qt::FocusReason reason) {
    if (focusHandOvers > 0) {
        return FocusCause::OTHER;
    }
    switch (reason) {
        case Qt::MouseFocusReason:
            return FocusCause::MOUSE;
        case Qt::TabFocusReason:
            return FocusCause::TAB;
        case Qt::BacktabFocusReason:
            return FocusCause::BACKTAB;
        default:
            return FocusCause::OTHER;
    }
}

namespace {

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters: std::isspace is undefined for negative values, which bytes of UTF-8 or GBK
    // text can be where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

// Accepts a whole number and nothing after it: " +12 " gives 12, while "12px", an empty text and a
// number too large for int give no value.
std::optional<int> ParseInt(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    int value = 0;
    const char* first = trimmed.data();
    const char* last = trimmed.data() + trimmed.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by
    // hand.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

// Case and surrounding blanks do not matter. Other words, "yes" for instance, give no value
// instead of false, so callers can refuse them.
std::optional<bool> ParseBool(const std::string& text) {
    std::string lower = Trimmed(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true" || lower == "1") {
        return true;
    }
    if (lower == "false" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

// All or nothing: one bad item or a wrong number of items gives no value. With count 2, "4, 8"
// gives 4 and 8, but "4,,8" fails at the empty item and "4" fails the count.
std::optional<std::vector<int>> ParseInts(const std::string& text, size_t count) {
    std::vector<int> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // For the last item comma is npos and the length becomes huge; substr cuts it at the end
        // of the text.
        const auto value = ParseInt(text.substr(start, comma - start));
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (values.size() != count) {
        return std::nullopt;
    }
    return values;
}

// From "file='on.png' more" comes on.png. Without the key, or without a closing quote, the whole
// description is taken as the file name, with blanks trimmed.
std::string ImageFileOf(const std::string& description) {
    const std::string key = "file='";
    const size_t at = description.find(key);
    if (at != std::string::npos) {
        const size_t begin = at + key.size();
        const size_t end = description.find('\'', begin);
        if (end != std::string::npos) {
            return description.substr(begin, end - begin);
        }
    }
    return Trimmed(description);
}

QString ResourceFile(const std::string& name) {
    QString file = FromUtf8(name);
    if (QDir::isAbsolutePath(file)) {
        return file;
    }
    // The two parts are joined as they are; no separator is put between them.
    return FromUtf8(PaintManager::GetResourcePath()) + file;
}

QPixmap LoadImageFile(const QString& file) {
    const QFileInfo info(file);
    // The file's time as the file system keeps it: a local date would read the time zone.
    std::error_code error;
    // The overload with an error code does not throw for a missing file. The time is part of the
    // cache key, so a picture changed on disk is read again instead of coming from the cache.
    const auto modified = std::filesystem::last_write_time(file.toStdString(), error);
    const QString key = QStringLiteral("m3q-skin:") + info.absoluteFilePath() + QLatin1Char(':') +
                        QString::number(modified.time_since_epoch().count());
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) {
        return picture;
    }
    QImageReader reader(file, info.suffix().toLatin1());
    // Without a suffix only the contents can tell the format.
    reader.setAutoDetectImageFormat(info.suffix().isEmpty());
    picture = QPixmap::fromImage(reader.read());
    // A failed load is not remembered, so a file that appears later is found on the next call.
    if (!picture.isNull()) {
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

void ApplyVisibility(ControlPrivate* d) {
    QWidget* widget = d->widget.data();
    // A widget without a parent is a window of its own to Qt, and showing it here would open it on
    // the desktop.
    if (widget == nullptr || widget->parentWidget() == nullptr) {
        return;
    }
    // Pages of a tab layout are shown and hidden by the layout itself.
    if (d->parent != nullptr && d->parent->Private()->stack != nullptr) {
        return;
    }
    // A widget that is not hidden shows with its parent: showing it on its own would polish it
    // and lay it out now, once more before the window is shown.
    if (d->visible && !widget->isHidden()) {
        return;
    }
    // Reached when the widget has to be hidden, or when it was hidden explicitly and would not
    // come back with its parent.
    widget->setVisible(d->visible);
}

namespace {

bool IsField(Control* control) {
    return control->AsEdit() != nullptr || control->AsCombo() != nullptr ||
           control->AsRichEdit() != nullptr;
}

// The text the label right before the control shows (a label shows its text as given), also
// while neither has a widget yet.
QString LabelBefore(const ControlPrivate* d) {
    if (d->parent == nullptr) {
        return {};
    }
    const auto& siblings = d->parent->Private()->children;
    const auto it = std::find(siblings.begin(), siblings.end(), d->q);
    // The first child has nothing before it, and the second test covers a control that is not
    // found in the list. Both must be ruled out before stepping back by one.
    if (it == siblings.begin() || it == siblings.end()) {
        return {};
    }
    Control* before = *(it - 1);
    return before->AsLabel() != nullptr ? DisplayText(before->GetText()) : QString();
}

// Tests the Tab bit instead of the whole policy, so policies that combine Tab with click or wheel
// count as well.
bool TakesTabFocus(const QWidget* widget) {
    return widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// The widgets placed in the tree's window: below a container only once its children are.
void CollectFocusable(Control* control, std::vector<QWidget*>& widgets) {
    if (QWidget* widget = control->Private()->widget.data(); TakesTabFocus(widget)) {
        widgets.push_back(widget);
    }
    // The control's own widget was collected above, but the walk goes no deeper until the control
    // is live. Parents come before their children, which gives the depth-first reading order.
    if (!IsLive(control)) {
        return;
    }
    for (Control* child : ChildrenOf(control)) {
        CollectFocusable(child, widgets);
    }
}

// Font, boldness and colours live in the widget only. Without a widget the value is only
// checked.
bool ApplyLook(QWidget* widget, const std::string& name, const std::string& value) {
    if (name == "font") {
        const auto points = ParseInt(value);
        // The size is in points, from 1 to 200; both ends are accepted.
        if (!points || *points < 1 || *points > 200) {
            return false;
        }
        if (widget != nullptr) {
            // Works on a copy of the current font, so that changing the size keeps the boldness
            // and the other way round.
            QFont font = widget->font();
            font.setPointSize(*points);
            widget->setFont(font);
        }
        return true;
    }
    if (name == "bold") {
        const auto flag = ParseBool(value);
        if (!flag) {
            return false;
        }
        if (widget != nullptr) {
            QFont font = widget->font();
            font.setBold(*flag);
            widget->setFont(font);
        }
        return true;
    }
    // Whatever is not "font" or "bold" is treated as a colour here, and any name but "textcolor"
    // as the background. Callers must therefore let only names through that IsLook accepts.
    const QColor color(FromUtf8(value));
    if (!color.isValid()) {
        return false;
    }
    if (widget == nullptr) {
        return true;
    }
    QPalette palette = widget->palette();
    if (name == "textcolor") {
        // Labels, buttons and input fields draw their text from different palette roles, so all
        // three are set to make one attribute work for each kind. The background below follows the
        // same pattern.
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);
        palette.setColor(QPalette::Text, color);
    } else {
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Button, color);
        palette.setColor(QPalette::Base, color);
        // Without this a plain child widget does not paint its Window colour and the new
        // background would stay unseen.
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
    return true;
}

bool IsLook(const std::string& name) {
    return name == "font" || name == "bold" || name == "textcolor" || name == "bkcolor";
}

// The key that presses a button, as shown; empty for none and for other controls.
const std::string& ShortcutTextOf(const ControlPrivate* d) {
    // Static because a reference is returned: it must outlive the call for controls that are not
    // buttons.
    static const std::string NONE;
    const auto* button = dynamic_cast<const ButtonPrivate*>(d);
    return button != nullptr ? button->shortcutText : NONE;
}

// The key that presses a button is named where the user looks for what it does.
void ApplyToolTip(ControlPrivate* d) {
    QString shown = DisplayText(d->toolTip);
    if (const std::string& shortcut = ShortcutTextOf(d); !shortcut.empty()) {
        const QString key = DisplayText(shortcut);
        shown = shown.isEmpty() ? key : shown + QStringLiteral(" (") + key + QLatin1Char(')');
    }
    d->widget->setToolTip(shown);
    // A screen reader reads the tooltip as the control's description: what it does, in the
    // skin's language. A label's tooltip is only its own text, shown whole when cut short.
    if (dynamic_cast<const LabelPrivate*>(d) == nullptr) {
        d->widget->setAccessibleDescription(shown);
    }
    NameInnerWidgets(d);
}

// What every kind of control keeps of its state in the widget.
void ApplyCommonState(ControlPrivate* d) {
    QWidget* widget = d->widget.data();
    if (!d->name.empty()) {
        widget->setObjectName(DisplayText(d->name));
    }
    if (!d->toolTip.empty() || !ShortcutTextOf(d).empty()) {
        ApplyToolTip(d);
    }
    if (!d->enabled) {
        widget->setEnabled(false);
    }
    if (!d->tabStop) {
        widget->setFocusPolicy(Qt::NoFocus);
    }
    if (d->fixedWidth > 0) {
        widget->setFixedWidth(d->fixedWidth);
    }
    if (d->fixedHeight > 0) {
        widget->setFixedHeight(d->fixedHeight);
    }
    for (const auto& [name, value] : d->looks) {
        ApplyLook(widget, name, value);
    }
    d->looks.clear();
    UpdateComboToolTip(d);
    UpdateAccessibleName(d);
}

}  // namespace

bool IsSwitchOn(const ControlPrivate* d) {
    const auto* button = dynamic_cast<const ButtonPrivate*>(d);
    // With marker "on.png" the description "file='on.png'" is on and "file='off.png'" is off. The
    // empty marker is excluded first because find reports an empty text as present in any string.
    return button != nullptr && !button->checkedImage.empty() &&
           d->bkImage.find(button->checkedImage) != std::string::npos;
}

void UpdateComboToolTip(ControlPrivate* d) {
    const auto* combo = dynamic_cast<const ComboPrivate*>(d);
    // A tooltip given by the program wins; only without one does the combo show its current text,
    // which helps when the text is wider than the box.
    if (combo != nullptr && combo->combo != nullptr && d->toolTip.empty()) {
        combo->combo->setToolTip(combo->combo->currentText());
    }
}

// An explicit name comes first, then the rule for the kind. No value means that no rule applies
// and the widget's name is to be left alone; an empty string is a real result, for instance for a
// field without a label before it, and replaces the old name.
std::optional<QString> NameByRule(const ControlPrivate* d) {
    if (d->hasAccessibleName) {
        return DisplayText(d->accessibleName);
    }
    if (d->q->AsButton() != nullptr) {
        QString name = DisplayText(d->q->GetText());
        return name.isEmpty() ? DisplayText(d->toolTip) : name;
    }
    if (IsField(d->q)) {
        return LabelBefore(d);
    }
    return std::nullopt;
}

void UpdateAccessibleName(ControlPrivate* d) {
    QWidget* widget = d->widget.data();
    if (widget == nullptr) {
        return;
    }
    const std::optional<QString> rule = NameByRule(d);
    if (!rule) {
        return;
    }
    const QString& name = *rule;
    // An unchanged name is not set again, which spares screen readers a needless announcement.
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
    // Also done when the name stayed the same, because the inner widgets copy the description as
    // well.
    NameInnerWidgets(d);
}

void NameInnerWidgets(ControlPrivate* d) {
    const QWidget* widget = d->widget.data();
    if (widget == nullptr) {
        return;
    }
    if (const auto* combo = dynamic_cast<const ComboPrivate*>(d);
        combo != nullptr && combo->combo != nullptr) {
        if (QLineEdit* edit = combo->combo->lineEdit()) {
            edit->setAccessibleName(widget->accessibleName());
            edit->setAccessibleDescription(widget->accessibleDescription());
        }
    }
    if (const auto* edit = dynamic_cast<const EditPrivate*>(d);
        edit != nullptr && edit->eye != nullptr && edit->line != nullptr) {
        // Qt shows a line edit's action as a tool button of its own.
        for (QToolButton* button : edit->line->findChildren<QToolButton*>()) {
            if (button->defaultAction() == edit->eye) {
                button->setAccessibleName(DisplayText(edit->revealText));
            }
        }
    }
}

void UpdateAccessibleNameAt(ContainerPrivate* container, size_t index) {
    // Callers may pass the index after a changed child without checking that there is one.
    if (index < container->children.size()) {
        UpdateAccessibleName(container->children[index]->Private());
    }
}

void KeepFocusOrder(Control* added) {
    std::vector<QWidget*> widgets;
    CollectFocusable(added, widgets);
    // Nothing in the added part takes the Tab key, so the existing chain is still right.
    if (widgets.empty()) {
        return;
    }
    // Qt appends a widget that joins a window to the end of its focus chain. That is reading
    // order while a tree is made element by element; a page made later, or a control inserted
    // before others, has to be put in its place.
    bool appended = ChildrenOf(added).empty();
    // Appended means last among its siblings at each level up to the root. With root children A
    // and B, a control added at the end of A is not appended, because A itself is not last. A
    // control that arrives with children does not count as appended either.
    for (const Control* c = added; appended && c->GetParent() != nullptr; c = c->GetParent()) {
        appended = c->GetParent()->Private()->children.back() == c;
    }
    if (!appended) {
        ReorderFocus(added);
    }
}

void ReorderFocus(Control* anyInTree) {
    std::vector<QWidget*> widgets;
    CollectFocusable(RootOf(anyInTree), widgets);
    // Linking neighbours in turn orders the whole chain: for a, b, c the calls are (a, b) and (b,
    // c). The pairs must go from front to back, as each call places the second widget after the
    // first.
    for (size_t i = 1; i < widgets.size(); ++i) {
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
    }
}

QWidget* OwnWidget(ControlPrivate* d) {
    // The widget is made on first need and the stored state is applied straight away, so callers
    // never get a half-configured one. Without a maker the result is null.
    if (d->widget.isNull() && d->makeWidget != nullptr) {
        d->makeWidget(d);
        ApplyCommonState(d);
    }
    return d->widget.data();
}

}  // namespace detail

Control::Control() : Control(std::make_unique<ControlPrivate>()) {
    // Only the way to make the widget is stored here; OwnWidget runs it later. Derived kinds use
    // the other constructor with a private state of their own.
    d_->makeWidget = [](ControlPrivate* d) { d->widget = new detail::Painted<QWidget>(d); };
}

Control::Control(std::unique_ptr<ControlPrivate> d) : d_(std::move(d)) {
    // The helpers get from the state back to the control through this pointer, so it has to be set
    // before any of them runs.
    d_->q = this;
}

// First the tree lets go of the control, then the widget goes. Detaching keeps the parent from
// holding a dangling child, and clearing the manager's root keeps it from reaching or deleting a
// dead control. Deleting a null widget is harmless, so a control that was never realised needs no
// test.
Control::~Control() {
    ++detail::TreeChanges();
    if (d_->parent != nullptr) {
        detail::Detach(d_->parent, this);
    }
    if (d_->manager != nullptr && d_->manager->GetImpl()->root == this) {
        d_->manager->GetImpl()->root = nullptr;
    }
    delete d_->widget.data();
}

const std::string& Control::GetName() const {
    return d_->name;
}

void Control::SetName(const std::string& name) {
    d_->name = name;
    ++detail::TreeChanges();
    if (d_->widget) {
        d_->widget->setObjectName(detail::DisplayText(name));
    }
}

std::string Control::GetClass() const {
    return "ControlUI";
}

std::string Control::GetText() const {
    // The plain control only keeps this text and does not draw it; kinds that show a text override
    // both functions.
    return d_->plainText;
}

void Control::SetText(const std::string& text) {
    d_->plainText = text;
}

std::string Control::GetToolTip() const {
    return d_->toolTip;
}

void Control::SetToolTip(const std::string& text) {
    d_->toolTip = text;
    if (d_->widget) {
        detail::ApplyToolTip(d_.get());
    }
    // Has to follow the line above: an empty tooltip has just cleared the widget's, and a combo
    // now gets its current text back. The accessible name comes last because a button without text
    // is named by its tooltip.
    detail::UpdateComboToolTip(d_.get());
    detail::UpdateAccessibleName(d_.get());
}

std::string Control::GetAccessibleName() const {
    const QWidget* widget = d_->widget.data();
    if (widget == nullptr) {
        // The name the widget gets once it is made; a label's is its text.
        if (const std::optional<QString> rule = detail::NameByRule(d_.get())) {
            return detail::ToUtf8(*rule);
        }
        // The As functions are not const; the cast only serves to call one and nothing is changed.
        auto* self = const_cast<Control*>(this);
        return self->AsLabel() != nullptr ? detail::ToUtf8(detail::DisplayText(GetText()))
                                          : std::string();
    }
    // A label without a name of its own is known by the text it shows, so that text is returned in
    // place of an empty name.
    if (const auto* label = dynamic_cast<const LabelPrivate*>(d_.get());
        widget->accessibleName().isEmpty() && label != nullptr && label->label != nullptr) {
        return detail::ToUtf8(label->label->text());
    }
    return detail::ToUtf8(widget->accessibleName());
}

void Control::SetAccessibleName(const std::string& name) {
    d_->accessibleName = name;
    // An empty name clears the flag, so buttons and fields are named by their rule again.
    d_->hasAccessibleName = !name.empty();
    detail::UpdateAccessibleName(d_.get());
}

bool Control::IsVisible() const {
    // Reads the stored flags and not Qt's state, so the answer is the same before a widget exists
    // and for tab pages at the back.
    for (const Control* c = this; c != nullptr; c = c->GetParent()) {
        if (!c->d_->visible) {
            return false;
        }
    }
    return true;
}

void Control::SetVisible(bool visible) {
    if (d_->visible == visible) {
        return;
    }
    d_->visible = visible;
    if (visible) {
        // Runs before the visibility is applied: content that was not made while hidden must exist
        // before it can be shown. The parent is laid out last, when the new state is in place.
        detail::RealiseShown(this);
    }
    detail::ApplyVisibility(d_.get());
    d_->ParentChanged();
}

bool Control::IsEnabled() const {
    return d_->enabled;
}

void Control::SetEnabled(bool enabled) {
    d_->enabled = enabled;
    if (d_->widget) {
        d_->widget->setEnabled(enabled);
    }
}

bool Control::SetAttribute(const std::string& name, const std::string& value) {
    return ApplyAttribute(name, value);
}

const std::string& Control::GetBkImage() const {
    return d_->bkImage;
}

void Control::SetBkImage(const std::string& description) {
    // Taken before the description changes, since the switch's state is read from that
    // description.
    const bool wasOn = detail::IsSwitchOn(d_.get());
    d_->bkImage = description;
    // The old picture is dropped first, so that an empty description or a missing file shows
    // nothing instead of the previous image.
    d_->bkPixmap = QPixmap();
    const std::string file = detail::ImageFileOf(description);
    if (!file.empty()) {
        d_->bkPixmap = detail::LoadImageFile(detail::ResourceFile(file));
    }
    if (d_->widget) {
        d_->widget->update();
        if (detail::IsSwitchOn(d_.get()) != wasOn) {
            // Screen readers hear of the switch's new state as of a check box's.
            QAccessible::State changed;
            // The flag marks which state changed, not its new value, so it is true for switching
            // off as well.
            changed.checked = true;
            QAccessibleStateChangeEvent event(d_->widget.data(), changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

bool Control::IsBkImageShown() const {
    return !d_->bkPixmap.isNull();
}

int Control::GetFixedWidth() const {
    return d_->fixedWidth;
}

int Control::GetFixedHeight() const {
    return d_->fixedHeight;
}

void Control::SetFixedWidth(int width) {
    if (width < 0 || width > QWIDGETSIZE_MAX) {
        return;
    }
    d_->fixedWidth = width;
    if (QWidget* widget = d_->widget.data()) {
        if (width > 0) {
            widget->setFixedWidth(width);
        } else {
            // setFixedWidth pins both the minimum and the maximum, so both must be released before
            // the layout can decide again.
            widget->setMinimumWidth(0);
            widget->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    d_->ParentChanged();
}

void Control::SetFixedHeight(int height) {
    // As for the width, a value out of range is ignored without a word; ApplyAttribute checks the
    // range itself so that it can report the refusal.
    if (height < 0 || height > QWIDGETSIZE_MAX) {
        return;
    }
    d_->fixedHeight = height;
    if (QWidget* widget = d_->widget.data()) {
        if (height > 0) {
            widget->setFixedHeight(height);
        } else {
            widget->setMinimumHeight(0);
            widget->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    }
    d_->ParentChanged();
}

Container* Control::GetParent() const {
    return d_->parent;
}

PaintManager* Control::GetManager() const {
    const Control* control = this;
    // Only the root's manager is consulted, so moving a branch to another tree needs no update in
    // its controls.
    while (control->d_->parent != nullptr) {
        control = control->d_->parent;
    }
    return control->d_->manager;
}

void* Control::GetWidget() const {
    // Asking for the widget can create it, although the function is const. Code that only wants to
    // know whether one exists must look at the private state instead.
    detail::RealiseUpTo(const_cast<Control*>(this));
    return d_->widget.data();
}

Container* Control::AsContainer() {
    // These conversions give null for another kind. A derived kind counts as its base too: an
    // Option also answers AsButton, and a Text answers AsLabel.
    return dynamic_cast<Container*>(this);
}
TabLayout* Control::AsTabLayout() {
    return dynamic_cast<TabLayout*>(this);
}
Button* Control::AsButton() {
    return dynamic_cast<Button*>(this);
}
Option* Control::AsOption() {
    return dynamic_cast<Option*>(this);
}
Label* Control::AsLabel() {
    return dynamic_cast<Label*>(this);
}
Edit* Control::AsEdit() {
    return dynamic_cast<Edit*>(this);
}
Combo* Control::AsCombo() {
    return dynamic_cast<Combo*>(this);
}
RichEdit* Control::AsRichEdit() {
    return dynamic_cast<RichEdit*>(this);
}

bool Control::ApplyAttribute(const std::string& name, const std::string& value) {
    QWidget* widget = d_->widget.data();
    if (name == "name") {
        SetName(value);
    } else if (name == "text") {
        SetText(value);
    } else if (name == "tooltip") {
        SetToolTip(value);
    } else if (name == "accessiblename") {
        SetAccessibleName(value);
    } else if (name == "bkimage") {
        SetBkImage(value);
    } else if (name == "width" || name == "height") {
        const auto px = detail::ParseInt(value);
        if (!px || *px < 0 || *px > QWIDGETSIZE_MAX) {
            return false;
        }
        if (name == "width") {
            SetFixedWidth(*px);
        } else {
            SetFixedHeight(*px);
        }
    } else if (name == "tabstop") {
        const auto flag = detail::ParseBool(value);
        if (!flag) {
            return false;
        }
        d_->tabStop = *flag;
        if (widget != nullptr && !*flag) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    } else if (name == "visible" || name == "enabled") {
        const auto flag = detail::ParseBool(value);
        if (!flag) {
            return false;
        }
        if (name == "visible") {
            SetVisible(*flag);
        } else {
            SetEnabled(*flag);
        }
    } else if (detail::IsLook(name)) {
        if (!detail::ApplyLook(widget, name, value)) {
            return false;
        }
        if (widget == nullptr) {
            d_->looks.emplace_back(name, value);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace dui
