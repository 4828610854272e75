/*
 * Keeps the children of layouts, group boxes and tab layouts in order and builds their Qt widgets
 * late. The tree of controls comes first: AddAt and Detach edit the children list, and a maker
 * function later builds the widget with either a box or a stack layout. Realise then turns the
 * container live, once, and Place inserts the children's widgets at the index they have in the
 * list, so both orders must agree. Changes made before that only update stored state, which the
 * makers and Realise read.
 */
#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <algorithm>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace detail {

namespace {

using Lines = ContainerPrivate::Lines;

void MakeBox(ContainerPrivate* d, QWidget* owner) {
    d->box = new LineLayout(owner, d->horizontal);
    if (d->margins) {
        d->box->setContentsMargins(*d->margins);
    }
    // A negative spacing leaves the layout's own default in place; SetChildPadding stores only
    // zero or more.
    if (d->spacing >= 0) {
        d->box->setSpacing(d->spacing);
    }
}

void MakeBoxContainer(ContainerPrivate* d) {
    auto* widget = new Painted<QWidget>(d);
    d->widget = widget;
    MakeBox(d, widget);
}

// The title band of a group box, with a rule under the title.
class GroupTitle : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        // Three rows stay free below the rule: at a height of 24, y is 20 and the last row is 23.
        const int y = height() - 4;
        painter.drawLine(0, y, width() - 1, y);
    }
};

void MakeGroupBox(GroupBoxPrivate* d) {
    auto* widget = new Painted<QWidget>(d);
    d->widget = widget;
    auto* outer = new QVBoxLayout(widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    d->title = new GroupTitle(widget);
    // Qt's label would otherwise detect markup in the text and render it instead of showing it as
    // written.
    d->title->setTextFormat(Qt::PlainText);
    d->title->setFixedHeight(GroupBox::TITLE_HEIGHT);
    d->title->setIndent(4);
    d->title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = d->title->font();
    bold.setBold(true);
    d->title->setFont(bold);
    const std::string text = d->text.Bytes();
    d->title->setText(DisplayText(text));
    d->text.Set(text, d->title->text());
    outer->addWidget(d->title);
    auto* content = new QWidget(widget);
    outer->addWidget(content, 1);
    // The box belongs to the content widget, not to d->widget, so children and their padding stay
    // below the title.
    MakeBox(d, content);
}

void MakeTabLayout(ContainerPrivate* d) {
    auto* widget = new Painted<QWidget>(d);
    d->widget = widget;
    d->stack = new QStackedLayout(widget);
    d->stack->setContentsMargins(d->margins.value_or(QMargins()));
}

// A page that its tab layout does not show, and a container that is hidden, get their own
// widget only until they are shown. Screen readers find controls on every page and in hidden
// rows, so with one active everything is made.
bool IsWaiting(const ContainerPrivate* d, int index) {
    // In a stack the page's own visible flag plays no part: with current at 1, pages 0 and 2 wait
    // even if both are visible. Elsewhere index is used unchecked and must be a valid position in
    // children.
    const bool shown = d->lines == Lines::STACK
                           ? index == d->current
                           : d->children[static_cast<size_t>(index)]->Private()->visible;
    return !shown && !QAccessible::isActive();
}

// Makes the child's widget and puts it in the container's layout at index.
void Place(ContainerPrivate* d, int index, Control* child) {
    ControlPrivate* c = child->Private();
    // A waiting child still gets its own widget, so it holds its position in the layout and later
    // inserts by index land correctly.
    if (IsWaiting(d, index)) {
        OwnWidget(c);
    } else {
        Realise(child);
    }
    if (QWidget* widget = c->widget.data()) {
        if (d->stack != nullptr) {
            d->stack->insertWidget(index, widget);
        } else if (d->box != nullptr) {
            d->box->InsertWidget(index, widget);
        }
    }
    ApplyVisibility(c);
}

// Realise, and whether the control's children were placed by it.
bool MadeLive(Control* control) {
    // Realise returns nothing, so the state is compared before and after. Callers reorder the
    // focus only on true, which a container that was already live never gives.
    const bool was = IsLive(control);
    Realise(control);
    return !was && IsLive(control);
}

}  // namespace

void Relayout(ContainerPrivate* container) {
    // There is no box in a tab layout, nor before the widget is made; then there is nothing to
    // invalidate.
    if (container->box != nullptr) {
        container->box->invalidate();
    }
}

void Realise(Control* control) {
    // OwnWidget has to tolerate repeated calls, since Place may already have called it while this
    // control was waiting.
    OwnWidget(control->Private());
    ContainerPrivate* d = ContainerStateOf(control);
    if (d == nullptr || d->live || d->widget.isNull()) {
        return;
    }
    // Set before the loop, so that a nested call for the same container returns above instead of
    // placing the children twice.
    d->live = true;
    for (size_t i = 0; i < d->children.size(); ++i) {
        Place(d, static_cast<int>(i), d->children[i]);
    }
    // A stacked layout makes the first page it receives current by itself, so the wanted page is
    // set after all are in.
    if (d->stack != nullptr && d->current >= 0) {
        d->stack->setCurrentIndex(d->current);
    }
    Relayout(d);
}

void RealiseUpTo(Control* control) {
    std::vector<Control*> path;
    for (Control* c = control; c != nullptr; c = c->GetParent()) {
        path.push_back(c);
    }
    bool made = false;
    // Goes from the root down, realising each step itself: a parent gives a waiting child only its
    // own widget, so the child would not become live through the parent alone.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        // MadeLive stands first because || skips its right side: with made first, nothing below
        // the first new container would be realised.
        made = MadeLive(*it) || made;
    }
    if (made) {
        ReorderFocus(control);
    }
}

void RealiseAll(Control* control) {
    if (!IsLive(control)) {
        return;
    }
    for (Control* child : ChildrenOf(control)) {
        // Realise comes first, because the recursion returns at once for a container that is not
        // live.
        Realise(child);
        RealiseAll(child);
    }
}

void RealiseShown(Control* control) {
    Container* parent = control->GetParent();
    // The caller must update the visible flag or the current page first, as IsWaiting reads them.
    // Under a parent that is not live nothing is done; the parent's own Realise places the child
    // later.
    if (parent == nullptr || !parent->Private()->live ||
        IsWaiting(parent->Private(), parent->GetItemIndex(control))) {
        return;
    }
    if (MadeLive(control)) {
        ReorderFocus(control);
    }
}

void Detach(Container* container, Control* child) {
    ContainerPrivate* d = container->Private();
    auto it = std::find(d->children.begin(), d->children.end(), child);
    if (it == d->children.end()) {
        return;
    }
    const auto index = static_cast<int>(it - d->children.begin());
    d->children.erase(it);
    ++TreeChanges();
    const int count = static_cast<int>(d->children.size());
    if (d->lines == Lines::STACK) {
        // As the stack of pages does: the page after the removed one is shown, or the one
        // before it when it was the last.
        if (index == d->current) {
            // With three pages and current 2, removing page 2 leaves a count of 2 and current
            // becomes 1. With current 1, removing page 1 keeps 1, where the next page now stands.
            d->current = count == 0 ? -1 : (index == count ? index - 1 : index);
        } else if (index < d->current) {
            --d->current;
        }
    }
    // The field that followed may have lost its label.
    UpdateAccessibleNameAt(d, static_cast<size_t>(index));
    ControlPrivate* c = child->Private();
    c->parent = nullptr;
    if (QWidget* widget = c->widget.data()) {
        if (d->stack != nullptr) {
            d->stack->removeWidget(widget);
        } else if (d->box != nullptr) {
            d->box->removeWidget(widget);
        }
        widget->hide();
        // Without a parent the widget survives the deletion of this container's widget, and AddAt
        // can place it in another container.
        widget->setParent(nullptr);
    }
    if (d->live && d->stack != nullptr && d->current >= 0) {
        // The page that current now names may have been waiting until here, so it is made before
        // it is shown.
        if (MadeLive(d->children[static_cast<size_t>(d->current)])) {
            ReorderFocus(container);
        }
        d->stack->setCurrentIndex(d->current);
    }
    Relayout(d);
}

}  // namespace detail

Container::Container() : Container(std::make_unique<ContainerPrivate>()) {
    detail::SetMaker<detail::MakeBoxContainer>(Private());
}

Container::Container(std::unique_ptr<ContainerPrivate> d) : Control(std::move(d)) {}

ContainerPrivate* Container::Private() const {
    return static_cast<ContainerPrivate*>(Control::Private());
}

Container::~Container() {
    ContainerPrivate* d = Private();
    // The widgets go first, all at once: taking them out of the window one by one would walk
    // the window's focus chain for each of them.
    delete d->widget.data();
    // The layouts were deleted with the widget that owned them. Detach and Relayout test these
    // pointers, so they must be null before the children go.
    d->box = nullptr;
    d->stack = nullptr;
    RemoveAll();
}

std::string Container::GetClass() const {
    return "ContainerUI";
}

bool Container::Add(Control* control) {
    return AddAt(control, GetCount());
}

// On true the container owns the control and deletes it in the end; on false nothing has changed,
// including who owns it.
bool Container::AddAt(Control* control, int index) {
    if (control == nullptr) {
        return false;
    }
    // A control cannot go inside itself, and an attached root belongs to its manager.
    for (Control* up = this; up != nullptr; up = up->GetParent()) {
        if (up == control) {
            return false;
        }
    }
    ControlPrivate* c = control->Private();
    if (c->manager != nullptr) {
        return false;
    }
    if (c->parent != nullptr) {
        detail::Detach(c->parent, control);
    }
    ContainerPrivate* d = Private();
    // Clamped after Detach, which may have shortened this very list: adding the first of three
    // children again asks for index 3, and the clamp makes it 2, the new end.
    index = std::clamp(index, 0, GetCount());
    d->children.insert(d->children.begin() + index, control);
    c->parent = this;
    ++detail::TreeChanges();
    if (d->lines == ContainerPrivate::Lines::STACK) {
        // As the stack of pages does: the first page is shown, and the shown one stays shown.
        if (d->current < 0) {
            d->current = index;
        } else if (index <= d->current) {
            // Inserting at 0 or 1 while page 1 is shown moves that page to 2; inserting at 2
            // leaves it at 1.
            ++d->current;
        }
    }
    // The list and current are already up to date here, because Place decides from them whether
    // the child waits.
    if (d->live) {
        detail::Place(d, index, control);
    }
    detail::Relayout(d);
    detail::UpdateAccessibleName(c);
    // The control after the new one now follows a different neighbour. The index is one past the
    // end when the new control is the last.
    detail::UpdateAccessibleNameAt(d, static_cast<size_t>(index) + 1);
    if (d->live) {
        detail::KeepFocusOrder(control);
    }
    // A selection asked for before its page existed is made up for here: with 2 pending, the first
    // two pages change nothing and the third is selected.
    if (d->lines == ContainerPrivate::Lines::STACK && d->pendingSelect >= 0 &&
        d->pendingSelect < GetCount()) {
        const int page = d->pendingSelect;
        d->pendingSelect = -1;
        AsTabLayout()->SelectItem(page);
    }
    return true;
}

bool Container::Remove(Control* control) {
    if (control == nullptr || control->GetParent() != this) {
        return false;
    }
    // The caller's pointer is invalid after this. To keep a control, add it to another container,
    // which detaches it without deleting it.
    delete control;
    return true;
}

void Container::RemoveAll() {
    ContainerPrivate* d = Private();
    while (!d->children.empty()) {
        // Each deletion must take the child out of the list, or the loop would delete the same
        // pointer again.
        delete d->children.back();
    }
}

int Container::GetCount() const {
    return static_cast<int>(Private()->children.size());
}

Control* Container::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return Private()->children[static_cast<size_t>(index)];
}

int Container::GetItemIndex(const Control* control) const {
    const auto& children = Private()->children;
    auto it = std::find(children.begin(), children.end(), control);
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
}

void Container::SetChildPadding(int px) {
    ContainerPrivate* d = Private();
    if (px >= 0 && d->lines == ContainerPrivate::Lines::BOX) {
        d->spacing = px;
        if (d->box != nullptr) {
            d->box->setSpacing(px);
        }
    }
}

bool Container::ApplyAttribute(const std::string& name, const std::string& value) {
    ContainerPrivate* d = Private();
    if (name == "padding") {
        // The order is left, top, right, bottom. One negative number refuses the whole value and
        // the earlier margins stay.
        const auto margins = detail::ParseInts(value, 4);
        if (!margins ||
            std::any_of(margins->begin(), margins->end(), [](int m) { return m < 0; })) {
            return false;
        }
        d->margins = QMargins((*margins)[0], (*margins)[1], (*margins)[2], (*margins)[3]);
        // Both are null until the widget is made; the maker then applies the stored margins.
        QLayout* layout = d->box != nullptr ? static_cast<QLayout*>(d->box) : d->stack;
        if (layout != nullptr) {
            layout->setContentsMargins(*d->margins);
        }
        return true;
    }
    if (name == "childpadding") {
        const auto px = detail::ParseInt(value);
        // Checked here as well because SetChildPadding ignores a bad value silently, while an
        // attribute has to report it.
        if (!px || *px < 0 || d->lines != ContainerPrivate::Lines::BOX) {
            return false;
        }
        SetChildPadding(*px);
        return true;
    }
    return Control::ApplyAttribute(name, value);
}

VerticalLayout::VerticalLayout() = default;

std::string VerticalLayout::GetClass() const {
    return "VerticalLayoutUI";
}

HorizontalLayout::HorizontalLayout() {
    // MakeBox reads this once, when it creates the layout, so it is set before a widget can exist.
    Private()->horizontal = true;
}

std::string HorizontalLayout::GetClass() const {
    return "HorizontalLayoutUI";
}

GroupBox::GroupBox() : Container(std::make_unique<GroupBoxPrivate>()) {
    detail::SetMaker<detail::MakeGroupBox>(Private());
}

GroupBoxPrivate* GroupBox::Private() const {
    return static_cast<GroupBoxPrivate*>(Container::Private());
}

std::string GroupBox::GetClass() const {
    return "GroupBoxUI";
}

std::string GroupBox::GetText() const {
    const GroupBoxPrivate* d = Private();
    return d->title != nullptr ? d->text.Get(d->title->text()) : d->text.Bytes();
}

void GroupBox::SetText(const std::string& text) {
    GroupBoxPrivate* d = Private();
    if (d->title == nullptr) {
        // Only the bytes are kept for now; MakeGroupBox shows them when it creates the title.
        d->text.SetBytes(text);
        return;
    }
    d->title->setText(detail::DisplayText(text));
    d->text.Set(text, d->title->text());
}

TabLayout::TabLayout() {
    detail::SetMaker<detail::MakeTabLayout>(Private());
    // Set before a page can be added, since AddAt, Detach and IsWaiting all branch on it.
    Private()->lines = ContainerPrivate::Lines::STACK;
}

std::string TabLayout::GetClass() const {
    return "TabLayoutUI";
}

bool TabLayout::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    ContainerPrivate* d = Private();
    // Before the layout is live this is all that happens, and Realise shows the page later.
    d->current = index;
    if (d->live && d->stack != nullptr) {
        // A page is made the first time it is shown.
        if (detail::MadeLive(d->children[static_cast<size_t>(index)])) {
            detail::ReorderFocus(this);
        }
        d->stack->setCurrentIndex(index);
    }
    return true;
}

int TabLayout::GetCurSel() const {
    return GetCount() == 0 ? -1 : Private()->current;
}

bool TabLayout::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "selectedid") {
        const auto index = detail::ParseInt(value);
        if (!index || *index < 0) {
            return false;
        }
        // The page may not have been added yet, so its index is kept for AddAt and the attribute
        // still counts as accepted.
        if (!SelectItem(*index)) {
            Private()->pendingSelect = *index;
        }
        return true;
    }
    return Container::ApplyAttribute(name, value);
}

}  // namespace dui
