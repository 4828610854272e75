#pragma once

// Internal to the control layer (uses Qt): the state behind every control.
//
// A control holds its whole state here and gets its widget only when it is first needed: when
// its tree is shown, or asked for a widget (GetWidget), and for the pages of a tab layout when
// the page is first shown. Until then every call works on the state alone; making the widget
// applies the state to it. Once the widget exists, what the user can change (a field's text, a
// list's selection) is read from the widget.

#include <QKeySequence>
#include <QMargins>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/line_layout.h"
#include "platform/dui/paint_manager.h"
#include "platform/dui/text_codec.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace dui {

// The state every control has. Each kind of control that holds more adds its own below, and
// each class's Private() returns its own kind.
struct ControlPrivate {
    ControlPrivate();
    virtual ~ControlPrivate();

    Control* q = nullptr;
    QPointer<QWidget> widget;
    // Makes the widget of this kind of control from the state (detail::OwnWidget calls it); null
    // for controls that make theirs at once. Set through detail::SetMaker, which calls a maker
    // of the control's own kind.
    void (*makeWidget)(ControlPrivate* d) = nullptr;

    std::string name;
    std::string toolTip;
    std::string bkImage;
    QPixmap bkPixmap;
    bool visible = true;
    bool enabled = true;
    // False for a control that the mouse reaches but Tab passes over (the caption buttons).
    bool tabStop = true;
    int fixedWidth = 0;
    int fixedHeight = 0;
    Container* parent = nullptr;
    // Set on the root of a tree by PaintManager::AttachDialog.
    PaintManager* manager = nullptr;
    // Queued notifications hold a weak reference, so a deleted sender's are dropped.
    std::shared_ptr<char> alive = std::make_shared<char>(0);

    // Text of controls whose widget shows none (containers, plain controls).
    std::string plainText;

    // Looks that only a widget holds (font, bold, textcolor, bkcolor), in the order given,
    // applied when the widget is made.
    std::vector<std::pair<std::string, std::string>> looks;

    // The accessible name given by the skin or the program; without one the control's kind
    // decides (UpdateAccessibleName).
    std::string accessibleName;
    bool hasAccessibleName = false;

    // Queues a notification to the manager of this control's tree, if it has one.
    void Notify(const char* type, FocusCause focus = FocusCause::NONE) const;
    // Lays the parent out again after a change of size or visibility.
    void ParentChanged() const;
};

// Containers: children go into box (a row or column) or stack (the pages of a tab layout).
struct ContainerPrivate : ControlPrivate {
    // The children's widgets are made and placed in this one's layout. Until then the children
    // are controls only (a page not shown yet, a tree not shown yet).
    bool live = false;
    std::vector<Control*> children;
    enum class Lines { BOX, STACK };
    Lines lines = Lines::BOX;
    detail::LineLayout* box = nullptr;
    QStackedLayout* stack = nullptr;
    bool horizontal = false;
    std::optional<QMargins> margins;
    int spacing = -1;
    // Tab layouts: the page shown (-1 without pages), and a page index from the skin that is
    // shown once the page exists.
    int current = -1;
    int pendingSelect = -1;
};

// Group boxes: the title band shows the text.
struct GroupBoxPrivate : ContainerPrivate {
    QLabel* title = nullptr;
    detail::KeptText text;
};

struct ButtonPrivate : ControlPrivate {
    QPushButton* button = nullptr;
    detail::KeptText text;
    // The key combination that presses the button, and how it is shown (for example
    // "Ctrl+L"); empty for none.
    QKeySequence shortcut;
    std::string shortcutText;
    // The letter that Alt presses the button with, underlined in its text; null for none.
    QChar mnemonic;
    // Switches: the part of the background image's description that means on.
    std::string checkedImage;
};

struct OptionPrivate : ButtonPrivate {
    std::string group;
    bool selected = false;
};

struct LabelPrivate : ControlPrivate {
    QLabel* label = nullptr;
    detail::KeptText text;
    // The alignment given by the skin.
    std::optional<Qt::Alignment> align;
};

struct EditPrivate : ControlPrivate {
    QLineEdit* line = nullptr;
    QAction* eye = nullptr;
    detail::KeptText text;
    // The alignment given by the skin.
    std::optional<Qt::Alignment> align;
    bool readOnly = false;
    bool password = false;
    bool revealed = false;
    bool revealTextGiven = false;
    // Password fields: what the eye button says it does (its tooltip and accessible name).
    std::string revealText = "Show / hide";
};

// Combo boxes: item bytes by index, the selected item, and the editable combo's edit text with
// what its line shows (editShown, until the widget exists).
struct ComboPrivate : ControlPrivate {
    QComboBox* combo = nullptr;
    std::vector<std::string> items;
    int curSel = -1;
    bool editable = false;
    detail::KeptText editText;
    QString editShown;
};

// Rich edits: the limit, and the start of a character whose rest is still to come.
struct RichEditPrivate : ControlPrivate {
    QPlainTextEdit* plain = nullptr;
    int limit = INT_MAX;
    std::string pendingBytes;
    // The newest lines kept (0: all), the lines dropped before them and the mark that says so.
    int lineLimit = 0;
    long long droppedLines = 0;
    std::string droppedMark;
    // The search bar over the pane, made when first opened (log_search.cpp).
    QPointer<QWidget> searchBar;
    RichEdit::SearchTexts searchTexts;
    std::function<RichEdit::SearchTexts()> searchTextsSource;
    std::function<std::string(std::string_view)> paneForm;
};

namespace detail {

// The control's own widget, made from its state if it has none yet; a container's without its
// children's. Null only for a control without a widget of its own kind.
QWidget* OwnWidget(ControlPrivate* d);
// Makes the widgets of the control and of everything below it that its tree shows: a
// container's children are placed in its layout; a tab layout's pages other than the current
// one, and hidden containers, only as empty ones (all in full while assistive technology is
// active).
void Realise(Control* control);
// Realise for the whole tree of the control and every page on the way down to it, so that the
// control's widget is made and placed; then the tree's keyboard order is put right.
void RealiseUpTo(Control* control);
// Makes everything below the control that waits to be shown, for screen readers, which find
// controls whether their page is in front or their row hidden.
void RealiseAll(Control* control);
// For a control just shown: makes what it holds if its container's children are made.
void RealiseShown(Control* control);
// Puts the keyboard focus chain of the tree in reading order (depth first in child order).
void ReorderFocus(Control* anyInTree);

// Counts the changes of any tree's shape or names (window thread only), so that a look-up by
// name knows when what it remembered is out of date.
unsigned& TreeChanges();

std::optional<int> ParseInt(const std::string& text);
std::optional<bool> ParseBool(const std::string& text);
// "a,b,c,d" into four numbers.
std::optional<std::vector<int>> ParseInts(const std::string& text, size_t count);
// The image file that a background image description names: the value of file='...' when
// the description has one, else the whole description.
std::string ImageFileOf(const std::string& description);
// "left", "center", "right".
std::optional<Qt::Alignment> ParseAlign(const std::string& value);
// A file name made absolute against the resource path.
QString ResourceFile(const std::string& name);
// The picture in a skin's image file (null when it cannot be read), kept in the pixmap cache
// as QPixmap::load keeps it. The file's suffix names its format: Qt would otherwise ask its
// image plugins first and load one of them, which costs start-up more than every picture of
// the skin together.
QPixmap LoadImageFile(const QString& file);

// Shows or hides the widget as the control's flag says, once it sits in a parent widget (a
// widget without one would become a window of its own).
void ApplyVisibility(ControlPrivate* d);
// Lays a container's children out again after one of them changed size or visibility.
void Relayout(ContainerPrivate* container);
// Takes a child out of its container without deleting it.
void Detach(Container* container, Control* child);

// Sets the name that screen readers and scripts on the accessibility bus find the control by:
// the one given, else a button's text (its tooltip when it shows only an image), else for a
// field the text of the label right before it in its container. Other controls keep Qt's own.
void UpdateAccessibleName(ControlPrivate* d);
// The name that rule gives, or none when the control keeps Qt's own.
std::optional<QString> NameByRule(const ControlPrivate* d);
// A drop-down without a tooltip of its own shows its selected item in full as the tooltip, for
// a list too narrow to show all of it. Other controls are left alone.
void UpdateComboToolTip(ControlPrivate* d);
// Whether a switch's image holds its checked marker; false for a control that is no switch.
bool IsSwitchOn(const ControlPrivate* d);
// Widgets inside a control that take the focus on their own, an editable list's text line and
// a password field's eye button: screen readers announce them by themselves, so they carry
// the control's name and description too.
void NameInnerWidgets(ControlPrivate* d);
// The same for the child at index of a container, whose label may just have changed.
void UpdateAccessibleNameAt(ContainerPrivate* container, size_t index);
// After a control was added: puts the keyboard focus chain of the tree in reading order
// (depth first in child order), unless the control was simply appended at the very end.
void KeepFocusOrder(Control* added);

// Makes d's widget with MAKE, which takes the state of exactly d's kind, so that the state it
// reads is always of the kind the control has.
template <class Kind, void (*MAKE)(Kind*)>
void MakeAs(ControlPrivate* d) {
    MAKE(static_cast<Kind*>(d));
}
template <auto MAKE, class Kind>
void SetMaker(Kind* d) {
    d->makeWidget = &MakeAs<Kind, MAKE>;
}

// The container state of the control, or null for a control that is no container.
inline ContainerPrivate* ContainerStateOf(const Control* control) {
    return dynamic_cast<ContainerPrivate*>(control->Private());
}

// The children of a container; none for any other control.
inline const std::vector<Control*>& ChildrenOf(const Control* control) {
    static const std::vector<Control*> NONE;
    const ContainerPrivate* d = ContainerStateOf(control);
    return d != nullptr ? d->children : NONE;
}

// Whether the control is a container whose children's widgets are made and placed.
inline bool IsLive(const Control* control) {
    const ContainerPrivate* d = ContainerStateOf(control);
    return d != nullptr && d->live;
}

// The first control of the tree, depth first in child order, for which pred is true.
template <class Pred>
Control* FindFirst(Control* root, const Pred& pred) {
    if (root == nullptr) {
        return nullptr;
    }
    if (pred(root)) {
        return root;
    }
    for (Control* child : ChildrenOf(root)) {
        if (Control* found = FindFirst(child, pred)) {
            return found;
        }
    }
    return nullptr;
}

inline Control* RootOf(Control* control) {
    while (control != nullptr && control->GetParent() != nullptr) {
        control = control->GetParent();
    }
    return control;
}

// Focus changes that come from switching windows or opening a popup are not the user moving
// between fields, so they are not reported.
inline bool IsFieldFocusChange(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

// While one exists, the toolkit is handing the focus on from a control that has just been
// disabled or hidden. Qt gives that move the Tab reason, but the user pressed no key.
// Window thread only.
class FocusHandOver {
public:
    explicit FocusHandOver(bool active);
    ~FocusHandOver();
    FocusHandOver(const FocusHandOver&) = delete;
    FocusHandOver& operator=(const FocusHandOver&) = delete;

private:
    bool active_;
};

// Who moved the focus, for a focus event with `reason`: OTHER during a hand-over.
[[nodiscard]] FocusCause FocusCauseOf(Qt::FocusReason reason);

// Any widget of the layer: paints the control's background image under its own content.
template <class Base>
class Painted : public Base {
public:
    template <class... Args>
    explicit Painted(ControlPrivate* d, Args&&... args)
        : Base(std::forward<Args>(args)...), d_(d) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!d_->bkPixmap.isNull()) {
            QPainter painter(this);
            painter.drawPixmap(this->rect(), d_->bkPixmap);
        }
        Base::paintEvent(event);
    }
    ControlPrivate* d_;
};

// The page tabs: the options of the window's page group (PaintManager::GetPageGroup). Only
// the selected tab is a Tab stop, as in a tab bar; the arrow keys move along the tabs.
bool IsPageTab(const OptionPrivate* d);
// Clicks, as the mouse would, the page tab `step` tabs on from the selected one of the tree of
// `root`, round the end, over tabs hidden or disabled; returns it, or null when there is none.
Option* StepPage(Control* root, int step);

}  // namespace detail
}  // namespace dui
