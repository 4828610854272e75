#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace {

// A button with a background image is drawn as the image with its text on top; without one
// it is an ordinary push button.
class ButtonWidget : public QPushButton {
public:
    // A button fills the size the skin gives it, like every other control.
    explicit ButtonWidget(ButtonPrivate* d) : d_(d) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

protected:
    // Outside a dialog Qt presses a button only with Space; Enter presses it as well.
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
            click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (d_->bkPixmap.isNull()) {
            QPushButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.drawPixmap(rect(), d_->bkPixmap);
        if (isChecked() || isDown()) {
            QColor shade = palette().color(QPalette::Highlight);
            shade.setAlpha(isDown() ? 90 : 60);
            painter.fillRect(rect(), shade);
        }
        if (!isEnabled()) {
            painter.fillRect(rect(), QColor(255, 255, 255, 110));
        }
        if (!text().isEmpty()) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                           QPalette::ButtonText));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        }
    }

public:
    ButtonPrivate* Private() const { return d_; }

private:
    ButtonPrivate* d_;
};

// Only what a user could click: a hidden or disabled button stays out of reach of scripts too.
void ClickAsTheUserCould(QPushButton* target) {
    if (target->isEnabled() && target->isVisibleTo(target->window())) {
        target->click();
    }
}

// Qt's own interface for a checkable button toggles its mark without a click, so an option
// toggled from the accessibility bus would bypass the selection rule and the program would
// never hear of it. There an option is clicked, as with the mouse or the keyboard.
class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = PushButton()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) {
            ClickAsTheUserCould(PushButton());
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QPushButton* PushButton() const { return static_cast<QPushButton*>(widget()); }
};

// A switch is a check box on the bus, checked while its image says on. Qt's button is not
// checkable here (its own mark would contradict the image), so the state comes from the image
// and the actions click, which the program answers by swapping the image.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(ButtonWidget* button)
        : QAccessibleWidget(button, QAccessible::CheckBox), button_(button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = detail::IsSwitchOn(button_->Private());
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) {
            ClickAsTheUserCould(button_);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    ButtonWidget* button_;
};

QAccessibleInterface* ButtonAccessibleFactory(const QString& /*className*/, QObject* object) {
    auto* button = dynamic_cast<ButtonWidget*>(object);
    if (button == nullptr) {
        return nullptr;
    }
    if (button->isCheckable()) {
        return new OptionAccessible(button);
    }
    if (!button->Private()->checkedImage.empty()) {
        return new SwitchAccessible(button);
    }
    return nullptr;
}

void InstallButtonAccessibleFactory() {
    static const bool INSTALLED = [] {
        QAccessible::installFactory(&ButtonAccessibleFactory);
        return true;
    }();
    (void)INSTALLED;
}

void SetSelected(OptionPrivate* d, bool selected) {
    if (d->button != nullptr) {
        d->button->setChecked(selected);
    }
    if (d->selected == selected) {
        return;
    }
    d->selected = selected;
    if (selected && !d->group.empty()) {
        detail::FindFirst(detail::RootOf(d->q), [d](Control* control) {
            Option* option = control->AsOption();
            if (option == nullptr) {
                return false;
            }
            OptionPrivate* other = option->Private();
            if (other != d && other->selected && other->group == d->group) {
                other->selected = false;
                if (other->button != nullptr) {
                    other->button->setChecked(false);
                }
            }
            return false;
        });
    }
    if (selected) {
        d->Notify("selectchanged");
    }
}

// The button's widget with its text and key combination. A '&' is a character of the text,
// not a keyboard mnemonic; Qt replaces the shortcut with the text's mnemonic, so the skin's key
// combination is put back.
void ShowButtonText(ButtonPrivate* d, const std::string& text) {
    d->button->setText(detail::DisplayText(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    d->button->setShortcut(d->shortcut);
    d->text.Set(text, d->button->text());
}

// Checkable before anything else happens to it: the accessible interface Qt keeps for the
// widget is made by its first event.
void MakeButtonWidget(ButtonPrivate* d, bool checkable, bool selected) {
    auto* button = new ButtonWidget(d);
    d->widget = button;
    d->button = button;
    button->setCheckable(checkable);
    button->setChecked(checkable && selected);
    ShowButtonText(d, d->text.Bytes());
}

void MakeButton(ButtonPrivate* d) {
    MakeButtonWidget(d, false, false);
    QObject::connect(d->button, &QPushButton::clicked, d->button, [d] { d->Notify("click"); });
}

void MakeOption(OptionPrivate* d) {
    MakeButtonWidget(d, true, d->selected);
    QObject::connect(d->button, &QPushButton::clicked, d->button, [d](bool checked) {
        d->Notify("click");
        // Qt has already toggled the check mark; the selection rule decides.
        const bool selected = d->group.empty() ? checked : true;
        d->button->setChecked(d->selected);
        SetSelected(d, selected);
    });
}

}  // namespace

Button::Button() : Button(std::make_unique<ButtonPrivate>()) {
    detail::SetMaker<MakeButton>(Private());
}

Button::Button(std::unique_ptr<ButtonPrivate> d) : Control(std::move(d)) {
    InstallButtonAccessibleFactory();
}

ButtonPrivate* Button::Private() const {
    return static_cast<ButtonPrivate*>(Control::Private());
}

std::string Button::GetClass() const {
    return "ButtonUI";
}

std::string Button::GetText() const {
    const ButtonPrivate* d = Private();
    return d->button != nullptr ? d->text.Get(d->button->text()) : d->text.Bytes();
}

void Button::SetText(const std::string& text) {
    ButtonPrivate* d = Private();
    if (d->button != nullptr) {
        ShowButtonText(d, text);
    } else {
        d->text.SetBytes(text);
    }
    detail::UpdateAccessibleName(d);
}

void Button::SetCheckedImage(const std::string& marker) {
    ButtonPrivate* d = Private();
    const bool wasSwitch = !d->checkedImage.empty();
    d->checkedImage = marker;
    if (wasSwitch != !marker.empty() && d->button != nullptr) {
        // Qt keeps the interface it made for the widget, often while it was being built; the
        // next one asked for is the switch's, or the plain button's again.
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(d->button)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        }
    }
}

const std::string& Button::GetCheckedImage() const {
    return Private()->checkedImage;
}

bool Button::IsSwitchedOn() const {
    return detail::IsSwitchOn(Private());
}

bool Button::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "checkedimage") {
        SetCheckedImage(value);
        return true;
    }
    if (name == "shortcut") {
        return SetShortcut(value);
    }
    return Control::ApplyAttribute(name, value);
}

bool Button::SetShortcut(const std::string& keys) {
    ButtonPrivate* d = Private();
    const QKeySequence sequence =
        QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
    // One key combination, written in full: "Ctrl+", a typo or a sequence of several keys is
    // refused rather than bound to something else.
    if (!keys.empty() &&
        (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown ||
         sequence.toString(QKeySequence::PortableText) != QString::fromStdString(keys))) {
        return false;
    }
    // The button's own shortcut fires only while the button is shown and enabled, anywhere in
    // its window.
    d->shortcut = sequence;
    if (d->button != nullptr) {
        d->button->setShortcut(sequence);
    }
    d->shortcutText = sequence.toString(QKeySequence::NativeText).toStdString();
    SetToolTip(d->toolTip);
    return true;
}

std::string Button::GetShortcut() const {
    return Private()->shortcut.toString(QKeySequence::PortableText).toStdString();
}

Option::Option() : Button(std::make_unique<OptionPrivate>()) {
    detail::SetMaker<MakeOption>(Private());
}

OptionPrivate* Option::Private() const {
    return static_cast<OptionPrivate*>(Button::Private());
}

std::string Option::GetClass() const {
    return "OptionUI";
}

bool Option::IsSelected() const {
    return Private()->selected;
}

void Option::Selected(bool selected) {
    SetSelected(Private(), selected);
}

const std::string& Option::GetGroup() const {
    return Private()->group;
}

void Option::SetGroup(const std::string& group) {
    Private()->group = group;
}

bool Option::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "group") {
        SetGroup(value);
        return true;
    }
    if (name == "selected") {
        const auto flag = detail::ParseBool(value);
        if (!flag) {
            return false;
        }
        Selected(*flag);
        return true;
    }
    return Button::ApplyAttribute(name, value);
}

}  // namespace dui
