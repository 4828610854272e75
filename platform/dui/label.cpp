#include <QLabel>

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

Label::Label() : Label(std::make_unique<ControlPrivate>()) {}

Label::Label(std::unique_ptr<ControlPrivate> d) : Control(std::move(d)) {
    auto* label = new detail::Painted<QLabel>(Private());
    // Values from the terminal may hold '<'; they are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Private()->widget = label;
    Private()->label = label;
}

std::string Label::GetClass() const {
    return "LabelUI";
}

std::string Label::GetText() const {
    return Private()->text.Get(Private()->label->text());
}

void Label::SetText(const std::string& text) {
    ControlPrivate* d = Private();
    d->label->setText(detail::DisplayText(text));
    d->text.Set(text, d->label->text());
}

bool Label::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "align") {
        const auto align = detail::ParseAlign(value);
        if (!align) {
            return false;
        }
        Private()->label->setAlignment(*align | Qt::AlignVCenter);
        return true;
    }
    return Control::ApplyAttribute(name, value);
}

Text::Text() = default;

std::string Text::GetClass() const {
    return "TextUI";
}

}  // namespace dui
