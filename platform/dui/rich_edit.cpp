#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace {

// CR LF and a lone CR become one line break each, as the terminal's lines are meant.
QString PaneText(const std::string& bytes) {
    QString text = detail::DisplayText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Cuts to at most room characters without splitting a surrogate pair.
void CutTo(QString& text, int room) {
    if (room < 0) {
        room = 0;
    }
    if (text.size() <= room) {
        return;
    }
    if (room > 0 && text.at(room - 1).isHighSurrogate()) {
        --room;
    }
    text.truncate(room);
}

// Drops the oldest lines beyond the line limit and keeps the mark as the first line.
void TrimToLineLimit(RichEditPrivate* d) {
    QTextDocument* document = d->plain->document();
    const int markLines = d->droppedLines > 0 ? 1 : 0;
    const int lines = document->blockCount() - markLines;
    if (d->lineLimit <= 0 || lines <= d->lineLimit) {
        return;
    }
    const int drop = std::min(lines - 1, lines - d->lineLimit + d->lineLimit / 100);
    QTextCursor cursor(document->findBlockByNumber(markLines));
    cursor.setPosition(document->findBlockByNumber(markLines + drop).position(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    d->droppedLines += drop;
    const QString mark = detail::FromUtf8(d->droppedMark)
                             .replace(QLatin1String("%1"), QString::number(d->droppedLines));
    QTextCursor top(document->firstBlock());
    if (markLines > 0) {
        top.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        top.insertText(mark);
    } else {
        top.insertText(mark + QLatin1Char('\n'));
    }
}

}  // namespace

RichEdit::RichEdit() : Control(std::make_unique<RichEditPrivate>()) {
    RichEditPrivate* d = Private();
    auto* pane = new QPlainTextEdit();
    pane->setUndoRedoEnabled(false);
    pane->setFrameShape(QFrame::StyledPanel);
    // Tab moves on to the next control: the pane is never a place to type a tab.
    pane->setTabChangesFocus(true);
    d->widget = pane;
    d->plain = pane;
}

RichEditPrivate* RichEdit::Private() const {
    return static_cast<RichEditPrivate*>(Control::Private());
}

std::string RichEdit::GetClass() const {
    return "RichEditUI";
}

std::string RichEdit::GetText() const {
    return detail::ToUtf8(Private()->plain->toPlainText());
}

void RichEdit::SetText(const std::string& text) {
    RichEditPrivate* d = Private();
    QString shown = PaneText(text);
    CutTo(shown, d->limit);
    d->pendingBytes.clear();
    d->droppedLines = 0;
    d->plain->setPlainText(shown);
    TrimToLineLimit(d);
}

void RichEdit::SetLineLimit(int lines, const std::string& mark) {
    RichEditPrivate* d = Private();
    d->lineLimit = std::max(lines, 0);
    d->droppedMark = mark;
    TrimToLineLimit(d);
}

int RichEdit::GetLineLimit() const {
    return Private()->lineLimit;
}

long long RichEdit::DroppedLines() const {
    return Private()->droppedLines;
}

void RichEdit::SetLimitText(int limit) {
    if (limit >= 0) {
        Private()->limit = limit;
    }
}

int RichEdit::GetLimitText() const {
    return Private()->limit;
}

int RichEdit::GetTextLength() const {
    // The document counts one paragraph separator more than there are line breaks.
    return Private()->plain->document()->characterCount() - 1;
}

void RichEdit::AppendText(const std::string& text) {
    RichEditPrivate* d = Private();
    // The terminal's output arrives in chunks that may split a character.
    std::string bytes = d->pendingBytes + text;
    const size_t waiting = detail::IncompleteTail(bytes);
    d->pendingBytes = bytes.substr(bytes.size() - waiting);
    bytes.resize(bytes.size() - waiting);
    QString shown = PaneText(bytes);
    CutTo(shown, d->limit - GetTextLength());
    if (shown.isEmpty()) {
        return;
    }
    QTextCursor cursor(d->plain->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    TrimToLineLimit(d);
}

void RichEdit::EndDown() {
    if (IsSearchOpen()) {
        return;
    }
    QPlainTextEdit* pane = Private()->plain;
    pane->moveCursor(QTextCursor::End);
    QScrollBar* bar = pane->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool RichEdit::IsReadOnly() const {
    return Private()->plain->isReadOnly();
}

void RichEdit::SetReadOnly(bool readOnly) {
    Private()->plain->setReadOnly(readOnly);
}

bool RichEdit::IsScrolledToEnd() const {
    const QScrollBar* bar = Private()->plain->verticalScrollBar();
    return bar->value() == bar->maximum();
}

bool RichEdit::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "readonly") {
        const auto flag = detail::ParseBool(value);
        if (!flag) {
            return false;
        }
        SetReadOnly(*flag);
        return true;
    }
    if (name == "maxchar") {
        const auto limit = detail::ParseInt(value);
        if (!limit || *limit < 0) {
            return false;
        }
        SetLimitText(*limit);
        return true;
    }
    return Control::ApplyAttribute(name, value);
}

}  // namespace dui
