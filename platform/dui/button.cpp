#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

#include <cctype>
#include <vector>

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
        const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
        if (arrow && modifiers == Qt::NoModifier && isCheckable() &&
            detail::IsPageTab(static_cast<OptionPrivate*>(d_))) {
            const int step = event->key() == Qt::Key_Right ? 1 : -1;
            if (Option* tab = detail::StepPage(detail::RootOf(d_->q), step)) {
                if (auto* widget = static_cast<QWidget*>(tab->GetWidget())) {
                    widget->setFocus(Qt::TabFocusReason);
                }
            }
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (d_->bkPixmap.isNull()) {
            QPushButton::paintEvent(event);
            if (hasFocus()) {
                QPainter painter(this);
                PaintFocusMark(painter);
            }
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
        if (hasFocus()) {
            PaintFocusMark(painter);
        }
    }

    // A frame in the highlight colour that the keyboard's holder shows whatever the style
    // draws, so that a technician working with Tab always sees where it is.
    void PaintFocusMark(QPainter& painter) const {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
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
// An option of the window's page group is a page tab on the bus, selected while its page is
// shown, as in a tab bar; any other option is a check box.
class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(ButtonWidget* button)
        : QAccessibleWidget(button, QAccessible::CheckBox), button_(button) {}

    QAccessible::Role role() const override {
        return IsTab() ? QAccessible::PageTab : QAccessible::CheckBox;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (IsTab()) {
            state.selectable = true;
            state.selected = button_->isChecked();
            return state;
        }
        state.checkable = true;
        state.checked = button_->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        if (IsTab()) {
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        }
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
    bool IsTab() const {
        return detail::IsPageTab(static_cast<OptionPrivate*>(button_->Private()));
    }
    QPushButton* PushButton() const { return button_; }

    ButtonWidget* button_;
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

// A page tab is a Tab stop while it is the selected one; the others are reached with the
// arrow keys or the mouse.
void ShowTabStop(OptionPrivate* d) {
    if (d->button != nullptr && d->tabStop && detail::IsPageTab(d)) {
        d->button->setFocusPolicy(d->selected ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Qt's button tells the bus of a new checked state; a page tab's is its selected state.
void AnnounceSelection(OptionPrivate* d) {
    if (d->button != nullptr && detail::IsPageTab(d)) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(d->button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SetSelected(OptionPrivate* d, bool selected) {
    if (d->button != nullptr) {
        d->button->setChecked(selected);
    }
    if (d->selected == selected) {
        return;
    }
    d->selected = selected;
    AnnounceSelection(d);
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
                AnnounceSelection(other);
                ShowTabStop(other);
            }
            return false;
        });
    }
    ShowTabStop(d);
    if (selected) {
        d->Notify("selectchanged");
    }
}

QString WithoutMnemonics(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The text as the button shows it: a '&' of the text is a character, not a mnemonic; the
// button's mnemonic letter is underlined where the text first has it, else added after it
// in brackets, as "打开(&O)".
QString ShownText(const ButtonPrivate* d, const std::string& text) {
    const QString plain = detail::DisplayText(text);
    if (d->mnemonic.isNull()) {
        return WithoutMnemonics(plain);
    }
    const qsizetype at = plain.indexOf(d->mnemonic, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return WithoutMnemonics(plain) + QStringLiteral("(&") + d->mnemonic + QLatin1Char(')');
    }
    return WithoutMnemonics(plain.left(at)) + QLatin1Char('&') + WithoutMnemonics(plain.mid(at));
}

// Alt and the mnemonic letter press the button while it could be clicked. Qt would bind the
// letter in place of the button's key combination, so it is a key of its own.
void AddMnemonicKey(ButtonPrivate* d) {
    delete d->button->findChild<QShortcut*>(QStringLiteral("mnemonic"), Qt::FindDirectChildrenOnly);
    if (d->mnemonic.isNull()) {
        return;
    }
    auto* key =
        new QShortcut(QKeySequence(Qt::ALT | QKeySequence(d->mnemonic)[0].key()), d->button);
    key->setObjectName(QStringLiteral("mnemonic"));
    key->setContext(Qt::WindowShortcut);
    QPushButton* button = d->button;
    QObject::connect(key, &QShortcut::activated, button, [button] { ClickAsTheUserCould(button); });
}

// The button's widget with its text and key combination. Qt replaces the shortcut with the
// text's mnemonic, so the skin's key combination is put back.
void ShowButtonText(ButtonPrivate* d, const std::string& text) {
    d->button->setText(ShownText(d, text));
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
    AddMnemonicKey(d);
}

void MakeButton(ButtonPrivate* d) {
    MakeButtonWidget(d, false, false);
    QObject::connect(d->button, &QPushButton::clicked, d->button, [d] { d->Notify("click"); });
}

void MakeOption(OptionPrivate* d) {
    MakeButtonWidget(d, true, d->selected);
    ShowTabStop(d);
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
    if (name == "mnemonic") {
        // One letter or digit: Alt with it presses the button.
        if (value.size() != 1 || std::isalnum(static_cast<unsigned char>(value[0])) == 0) {
            return false;
        }
        ButtonPrivate* d = Private();
        const std::string text = GetText();
        d->mnemonic = QChar(std::toupper(static_cast<unsigned char>(value[0])));
        if (d->button != nullptr) {
            ShowButtonText(d, text);
            AddMnemonicKey(d);
        }
        return true;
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

namespace detail {

bool IsPageTab(const OptionPrivate* d) {
    if (d->group.empty()) {
        return false;
    }
    const Control* root = RootOf(d->q);
    const PaintManager* manager = root != nullptr ? root->Private()->manager : nullptr;
    return manager != nullptr && manager->GetPageGroup() == d->group;
}

Option* StepPage(Control* root, int step) {
    const PaintManager* manager = root != nullptr ? root->Private()->manager : nullptr;
    if (manager == nullptr || manager->GetPageGroup().empty()) {
        return nullptr;
    }
    const std::string& group = manager->GetPageGroup();
    std::vector<Option*> tabs;
    int current = -1;
    FindFirst(root, [&](Control* control) {
        Option* option = control->AsOption();
        if (option != nullptr && option->GetGroup() == group && option->IsVisible() &&
            option->IsEnabled()) {
            if (option->IsSelected()) {
                current = static_cast<int>(tabs.size());
            }
            tabs.push_back(option);
        }
        return false;
    });
    if (tabs.empty()) {
        return nullptr;
    }
    const int count = static_cast<int>(tabs.size());
    const int next = current < 0 ? 0 : ((current + step) % count + count) % count;
    Option* tab = tabs[static_cast<std::size_t>(next)];
    if (auto* button = static_cast<QPushButton*>(tab->GetWidget())) {
        ClickAsTheUserCould(button);
    }
    return tab;
}

}  // namespace detail

}  // namespace dui
