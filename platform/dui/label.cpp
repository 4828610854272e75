#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <algorithm>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace detail {

std::optional<Qt::Alignment> ParseAlign(const std::string& value) {
    if (value == "left") {
        return Qt::AlignLeft;
    }
    if (value == "center") {
        return Qt::AlignHCenter;
    }
    if (value == "right") {
        return Qt::AlignRight;
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

using LabelWidget = detail::Painted<QLabel>;

// Qt describes a label by its tooltip when it has no description, and the skins give field
// labels their own text as tooltip, to show it whole where it is cut short: a screen reader
// would read the label twice. A label has no description.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        if (t == QAccessible::Name) {
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        }
        if (t == QAccessible::Description) {
            return label->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LabelAccessibleFactory(const QString& /*className*/, QObject* object) {
    if (auto* label = dynamic_cast<LabelWidget*>(object)) {
        return new LabelAccessible(label);
    }
    return nullptr;
}

void MakeLabel(LabelPrivate* d) {
    auto* label = new LabelWidget(d);
    // Values from the terminal may hold '<'; they are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(d->align.value_or(Qt::AlignLeft) | Qt::AlignVCenter);
    d->widget = label;
    d->label = label;
    const std::string text = d->text.Bytes();
    label->setText(detail::DisplayText(text));
    d->text.Set(text, label->text());
}

}  // namespace

Label::Label() : Label(std::make_unique<LabelPrivate>()) {}

Label::Label(std::unique_ptr<LabelPrivate> d) : Control(std::move(d)) {
    static const bool INSTALLED = [] {
        QAccessible::installFactory(&LabelAccessibleFactory);
        return true;
    }();
    (void)INSTALLED;
    detail::SetMaker<MakeLabel>(Private());
}

LabelPrivate* Label::Private() const {
    return static_cast<LabelPrivate*>(Control::Private());
}

std::string Label::GetClass() const {
    return "LabelUI";
}

std::string Label::GetText() const {
    const LabelPrivate* d = Private();
    return d->label != nullptr ? d->text.Get(d->label->text()) : d->text.Bytes();
}

void Label::SetText(const std::string& text) {
    LabelPrivate* d = Private();
    if (d->label != nullptr) {
        d->label->setText(detail::DisplayText(text));
        d->text.Set(text, d->label->text());
    } else {
        d->text.SetBytes(text);
    }
    // The field after a label is known by the label's text, in whatever language it shows.
    if (d->parent != nullptr) {
        const auto& siblings = d->parent->Private()->children;
        const auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) {
            detail::UpdateAccessibleNameAt(d->parent->Private(),
                                           static_cast<size_t>(it - siblings.begin()) + 1);
        }
    }
}

bool Label::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "align") {
        const auto align = detail::ParseAlign(value);
        if (!align) {
            return false;
        }
        Private()->align = *align;
        if (QLabel* label = Private()->label) {
            label->setAlignment(*align | Qt::AlignVCenter);
        }
        return true;
    }
    return Control::ApplyAttribute(name, value);
}

Text::Text() = default;

std::string Text::GetClass() const {
    return "TextUI";
}

}  // namespace dui
