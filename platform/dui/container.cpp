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

void MakeBox(ControlPrivate* d, QWidget* owner, bool horizontal) {
    d->box = new LineLayout(owner, horizontal);
    d->horizontal = horizontal;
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
        const int y = height() - 4;
        painter.drawLine(0, y, width() - 1, y);
    }
};

}  // namespace

void Relayout(ControlPrivate* container) {
    if (container->box != nullptr) {
        container->box->invalidate();
    }
}

void Detach(Container* container, Control* child) {
    ControlPrivate* d = container->Private();
    auto it = std::find(d->children.begin(), d->children.end(), child);
    if (it == d->children.end()) {
        return;
    }
    const auto index = static_cast<size_t>(it - d->children.begin());
    d->children.erase(it);
    // The field that followed may have lost its label.
    UpdateAccessibleNameAt(d, index);
    ControlPrivate* c = child->Private();
    c->parent = nullptr;
    if (QWidget* widget = c->widget.data()) {
        if (d->stack != nullptr) {
            d->stack->removeWidget(widget);
        } else if (d->box != nullptr) {
            d->box->removeWidget(widget);
        }
        widget->hide();
        widget->setParent(nullptr);
    }
    Relayout(d);
}

}  // namespace detail

Container::Container() : Container(std::make_unique<ControlPrivate>()) {
    auto* widget = new detail::Painted<QWidget>(Private());
    Private()->widget = widget;
    detail::MakeBox(Private(), widget, false);
}

Container::Container(std::unique_ptr<ControlPrivate> d) : Control(std::move(d)) {}

Container::~Container() {
    RemoveAll();
}

std::string Container::GetClass() const {
    return "ContainerUI";
}

bool Container::Add(Control* control) {
    return AddAt(control, GetCount());
}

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
    ControlPrivate* d = Private();
    index = std::clamp(index, 0, GetCount());
    d->children.insert(d->children.begin() + index, control);
    c->parent = this;
    if (QWidget* widget = c->widget.data()) {
        if (d->stack != nullptr) {
            d->stack->insertWidget(index, widget);
        } else if (d->box != nullptr) {
            d->box->InsertWidget(index, widget);
        }
    }
    detail::ApplyVisibility(c);
    detail::Relayout(d);
    detail::UpdateAccessibleName(c);
    detail::UpdateAccessibleNameAt(d, static_cast<size_t>(index) + 1);
    detail::KeepFocusOrder(control);
    if (d->stack != nullptr && d->pendingSelect >= 0 && d->pendingSelect < GetCount()) {
        d->stack->setCurrentIndex(d->pendingSelect);
        d->pendingSelect = -1;
    }
    return true;
}

bool Container::Remove(Control* control) {
    if (control == nullptr || control->GetParent() != this) {
        return false;
    }
    delete control;
    return true;
}

void Container::RemoveAll() {
    ControlPrivate* d = Private();
    while (!d->children.empty()) {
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
    if (px >= 0 && Private()->box != nullptr) {
        Private()->box->setSpacing(px);
    }
}

bool Container::ApplyAttribute(const std::string& name, const std::string& value) {
    ControlPrivate* d = Private();
    QLayout* layout = d->box != nullptr ? static_cast<QLayout*>(d->box) : d->stack;
    if (name == "padding") {
        const auto margins = detail::ParseInts(value, 4);
        if (!margins || layout == nullptr ||
            std::any_of(margins->begin(), margins->end(), [](int m) { return m < 0; })) {
            return false;
        }
        layout->setContentsMargins((*margins)[0], (*margins)[1], (*margins)[2], (*margins)[3]);
        return true;
    }
    if (name == "childpadding") {
        const auto px = detail::ParseInt(value);
        if (!px || *px < 0 || d->box == nullptr) {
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

HorizontalLayout::HorizontalLayout() : Container(std::make_unique<ControlPrivate>()) {
    auto* widget = new detail::Painted<QWidget>(Private());
    Private()->widget = widget;
    detail::MakeBox(Private(), widget, true);
}

std::string HorizontalLayout::GetClass() const {
    return "HorizontalLayoutUI";
}

GroupBox::GroupBox() : Container(std::make_unique<ControlPrivate>()) {
    ControlPrivate* d = Private();
    auto* widget = new detail::Painted<QWidget>(d);
    d->widget = widget;
    auto* outer = new QVBoxLayout(widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    d->title = new detail::GroupTitle(widget);
    d->title->setTextFormat(Qt::PlainText);
    d->title->setFixedHeight(kTitleHeight);
    d->title->setIndent(4);
    d->title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = d->title->font();
    bold.setBold(true);
    d->title->setFont(bold);
    outer->addWidget(d->title);
    auto* content = new QWidget(widget);
    outer->addWidget(content, 1);
    detail::MakeBox(d, content, false);
}

std::string GroupBox::GetClass() const {
    return "GroupBoxUI";
}

std::string GroupBox::GetText() const {
    return Private()->text.Get(Private()->title->text());
}

void GroupBox::SetText(const std::string& text) {
    ControlPrivate* d = Private();
    d->title->setText(detail::DisplayText(text));
    d->text.Set(text, d->title->text());
}

TabLayout::TabLayout() : Container(std::make_unique<ControlPrivate>()) {
    ControlPrivate* d = Private();
    auto* widget = new detail::Painted<QWidget>(d);
    d->widget = widget;
    d->stack = new QStackedLayout(widget);
    d->stack->setContentsMargins(0, 0, 0, 0);
}

std::string TabLayout::GetClass() const {
    return "TabLayoutUI";
}

bool TabLayout::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    Private()->stack->setCurrentIndex(index);
    return true;
}

int TabLayout::GetCurSel() const {
    return GetCount() == 0 ? -1 : Private()->stack->currentIndex();
}

bool TabLayout::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "selectedid") {
        const auto index = detail::ParseInt(value);
        if (!index || *index < 0) {
            return false;
        }
        if (!SelectItem(*index)) {
            Private()->pendingSelect = *index;
        }
        return true;
    }
    return Container::ApplyAttribute(name, value);
}

}  // namespace dui
