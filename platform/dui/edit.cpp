#include <QAction>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace {

class EditWidget : public QLineEdit {
public:
    explicit EditWidget(EditPrivate* d) : d_(d) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (detail::IsFieldFocusChange(event->reason())) {
            const FocusCause cause = detail::FocusCauseOf(event->reason());
            chosenByUser_ = IsUserFocusChange(cause);
            d_->Notify("setfocus", cause);
        }
    }
    // The focus the program or the toolkit put here is not the user's choice; a click into
    // the field is, although it moves no focus any more.
    // A click into a window that is not active yet (just after a message box) gives the field
    // the window's focus at once, but the focus-in event only later, as the window's own
    // activation: the click is the user's choice all the same.
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (!chosenByUser_ && (hasFocus() || window()->focusWidget() == this)) {
            chosenByUser_ = true;
            d_->Notify("setfocus", FocusCause::MOUSE);
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (detail::IsFieldFocusChange(event->reason())) {
            // Coming back is a choice of its own, by the user or not.
            chosenByUser_ = false;
            d_->Notify("killfocus", detail::FocusCauseOf(event->reason()));
        }
    }
    // Enter and the up and down arrows are reported besides their usual effect, so that a
    // field can send its text or step through what was typed before.
    void keyPressEvent(QKeyEvent* event) override {
        QLineEdit::keyPressEvent(event);
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                d_->Notify("return");
                break;
            case Qt::Key_Up:
                d_->Notify("arrowup");
                break;
            case Qt::Key_Down:
                d_->Notify("arrowdown");
                break;
            default:
                break;
        }
    }

private:
    EditPrivate* d_;
    bool chosenByUser_ = false;
};

// The eye of the reveal button, drawn here so that no skin image is needed.
QIcon EyeIcon(bool open) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.4));
    QPainterPath outline;
    outline.moveTo(1.5, 8);
    // A quadratic curve goes only half way to its control point: the upper lid peaks at y = 4.75,
    // not 1.5, and the lower one at 11.25.
    outline.quadTo(8, 1.5, 14.5, 8);
    outline.quadTo(8, 14.5, 1.5, 8);
    painter.drawPath(outline);
    painter.setBrush(QColor(90, 90, 90));
    painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    if (!open) {
        painter.drawLine(QPointF(3, 13.5), QPointF(13, 2.5));
    }
    return QIcon(pixmap);
}

// Reads the eye's checked state, not the revealed flag, so callers bring the eye up to date first.
// Without an eye a password stays hidden.
void ShowEcho(EditPrivate* d) {
    const bool revealed = d->eye != nullptr && d->eye->isChecked();
    d->line->setEchoMode(d->password && !revealed ? QLineEdit::Password : QLineEdit::Normal);
    if (d->eye != nullptr) {
        d->eye->setIcon(EyeIcon(revealed));
    }
}

// The eye button of a password field, made when the field first is one.
void MakeEye(EditPrivate* d) {
    // The eye is made once and kept; ShowPasswordMode hides it when the field stops being a
    // password field.
    if (d->eye != nullptr) {
        return;
    }
    d->eye = d->line->addAction(EyeIcon(false), QLineEdit::TrailingPosition);
    d->eye->setCheckable(true);
    // Set before the handler is connected, so restoring a stored state triggers nothing;
    // ShowPasswordMode refreshes the echo mode afterwards.
    d->eye->setChecked(d->revealed);
    if (d->revealTextGiven) {
        d->eye->setText(detail::DisplayText(d->revealText));
    }
    d->eye->setToolTip(detail::DisplayText(d->revealText));
    // Runs for a click and for setChecked() alike. With the line edit as context, the connection
    // ends when that widget is destroyed.
    QObject::connect(d->eye, &QAction::toggled, d->line, [d](bool checked) {
        d->revealed = checked;
        ShowEcho(d);
    });
    detail::NameInnerWidgets(d);
}

void ShowPasswordMode(EditPrivate* d) {
    if (d->password) {
        MakeEye(d);
    }
    if (d->eye != nullptr) {
        d->eye->setVisible(d->password);
        d->eye->setChecked(d->revealed);
    }
    // Needed although the toggled handler does the same: setChecked() emits nothing when the state
    // stays equal. Leaving password mode with the text hidden would otherwise keep the dots.
    ShowEcho(d);
}

void MakeEdit(EditPrivate* d) {
    auto* line = new EditWidget(d);
    d->widget = line;
    d->line = line;
    const std::string text = d->text.Bytes();
    line->setText(detail::DisplayText(text));
    // The shown text is read back because QLineEdit may alter what it is given; GetText() later
    // passes the current shown text to Get().
    d->text.Set(text, line->text());
    if (d->readOnly) {
        line->setReadOnly(true);
    }
    if (d->align) {
        // setAlignment() replaces the vertical part as well, so the centring has to be given
        // again.
        line->setAlignment(*d->align | Qt::AlignVCenter);
    }
    if (d->password) {
        ShowPasswordMode(d);
    }
}

}  // namespace

Edit::Edit() : Control(std::make_unique<EditPrivate>()) {
    detail::SetMaker<MakeEdit>(Private());
}

// The cast holds because the constructor always hands Control an EditPrivate.
EditPrivate* Edit::Private() const {
    return static_cast<EditPrivate*>(Control::Private());
}

std::string Edit::GetClass() const {
    return "EditUI";
}

std::string Edit::GetText() const {
    const EditPrivate* d = Private();
    // Once the widget exists its text decides, since the user may have typed; before that the
    // stored bytes are the answer.
    return d->line != nullptr ? d->text.Get(d->line->text()) : d->text.Bytes();
}

void Edit::SetText(const std::string& text) {
    EditPrivate* d = Private();
    if (d->line == nullptr) {
        d->text.SetBytes(text);
        return;
    }
    d->line->setText(detail::DisplayText(text));
    d->text.Set(text, d->line->text());
}

bool Edit::IsReadOnly() const {
    return Private()->readOnly;
}

void Edit::SetReadOnly(bool readOnly) {
    EditPrivate* d = Private();
    d->readOnly = readOnly;
    if (d->line != nullptr) {
        d->line->setReadOnly(readOnly);
    }
}

bool Edit::IsPasswordMode() const {
    return Private()->password;
}

void Edit::SetPasswordMode(bool password) {
    EditPrivate* d = Private();
    d->password = password;
    // Cleared before ShowPasswordMode passes the flag to the eye, so a field that becomes a
    // password field again starts hidden.
    if (!password) {
        d->revealed = false;
    }
    if (d->line != nullptr) {
        ShowPasswordMode(d);
    }
}

bool Edit::IsPasswordRevealed() const {
    return Private()->revealed;
}

void Edit::SetPasswordRevealed(bool revealed) {
    EditPrivate* d = Private();
    // Ignored outside password mode, so a reveal cannot be stored ahead of the mode itself.
    if (!d->password) {
        return;
    }
    d->revealed = revealed;
    if (d->eye != nullptr) {
        // The toggled handler then updates the echo mode. Without an eye the flag waits for
        // MakeEye.
        d->eye->setChecked(revealed);
    }
}

bool Edit::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "password" || name == "readonly") {
        const auto flag = detail::ParseBool(value);
        // A value that cannot be parsed leaves the field unchanged and is reported as not applied.
        if (!flag) {
            return false;
        }
        if (name == "password") {
            SetPasswordMode(*flag);
        } else {
            SetReadOnly(*flag);
        }
        return true;
    }
    EditPrivate* d = Private();
    if (name == "revealtext") {
        d->revealText = value;
        d->revealTextGiven = true;
        // Before the eye exists the text is only stored and MakeEye picks it up, so "revealtext"
        // and "password" may come in either order.
        if (d->eye != nullptr) {
            d->eye->setText(detail::DisplayText(value));
            d->eye->setToolTip(detail::DisplayText(value));
            detail::NameInnerWidgets(d);
        }
        return true;
    }
    if (name == "align") {
        const auto align = detail::ParseAlign(value);
        if (!align) {
            return false;
        }
        d->align = *align;
        if (d->line != nullptr) {
            d->line->setAlignment(*align | Qt::AlignVCenter);
        }
        return true;
    }
    return Control::ApplyAttribute(name, value);
}

}  // namespace dui
