// The search bar of the text pane: a small bar over the pane's top right corner, as browsers
// and editors have it, so that opening it moves nothing in the window's layout.

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace {

using detail::FromUtf8;

// More highlights than this cost more to paint than they tell; the count stays exact.
constexpr int HIGHLIGHT_MAX = 10000;

// "41 54 0d", "41540D", "0x41,0x54": the bytes; none when it is not whole pairs of hex digits.
std::optional<std::string> HexBytes(const std::string& text) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == ':' || c == '\t') {
            continue;
        }
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            (i == 0 || text[i - 1] == ' ' || text[i - 1] == ',')) {
            ++i;
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        digits.push_back(c);
    }
    if (digits.empty() || digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

class SearchBar final : public QWidget {
public:
    SearchBar(QPlainTextEdit* pane, RichEditPrivate* d) : QWidget(pane), pane_(pane), d_(d) {
        setObjectName("LogSearchBar");
        setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(4);
        field_ = new QLineEdit(this);
        field_->setObjectName("LogSearchField");
        field_->setMinimumWidth(180);
        field_->setClearButtonEnabled(true);
        hex_ = new QCheckBox(this);
        hex_->setObjectName("LogSearchHex");
        matchCase_ = new QCheckBox(this);
        matchCase_->setObjectName("LogSearchCase");
        previous_ = new QToolButton(this);
        previous_->setObjectName("LogSearchPrevious");
        previous_->setArrowType(Qt::UpArrow);
        next_ = new QToolButton(this);
        next_->setObjectName("LogSearchNext");
        next_->setArrowType(Qt::DownArrow);
        status_ = new QLabel(this);
        status_->setObjectName("LogSearchStatus");
        status_->setMinimumWidth(70);
        close_ = new QToolButton(this);
        close_->setObjectName("LogSearchClose");
        close_->setText(QStringLiteral("✕"));
        for (QWidget* widget : std::initializer_list<QWidget*>{field_, hex_, matchCase_, previous_,
                                                               next_, status_, close_}) {
            layout->addWidget(widget);
        }
        ApplyTexts();
        connect(field_, &QLineEdit::textChanged, this, [this] { Run(); });
        connect(hex_, &QCheckBox::toggled, this, [this] { Run(); });
        connect(matchCase_, &QCheckBox::toggled, this, [this] { Run(); });
        connect(previous_, &QToolButton::clicked, this, [this] { Step(false); });
        connect(next_, &QToolButton::clicked, this, [this] { Step(true); });
        connect(close_, &QToolButton::clicked, this, [this] { Close(); });
        field_->installEventFilter(this);
        pane_->installEventFilter(this);
        // Edits of the pane (new log lines) move the matches: they are found again when asked.
        connect(pane_->document(), &QTextDocument::contentsChanged, this,
                [this] { stale_ = true; });
        hide();
    }

    void ApplyTexts() {
        const RichEdit::SearchTexts& t = d_->searchTexts;
        field_->setPlaceholderText(FromUtf8(t.placeholder));
        field_->setAccessibleName(FromUtf8(t.placeholder));
        hex_->setText(FromUtf8(t.hex));
        matchCase_->setText(FromUtf8(t.matchCase));
        previous_->setToolTip(FromUtf8(t.previous));
        previous_->setAccessibleName(FromUtf8(t.previous));
        next_->setToolTip(FromUtf8(t.next));
        next_->setAccessibleName(FromUtf8(t.next));
        close_->setToolTip(FromUtf8(t.close));
        close_->setAccessibleName(FromUtf8(t.close));
        ShowStatus();
    }

    void Open() {
        Place();
        show();
        raise();
        field_->setFocus(Qt::ShortcutFocusReason);
        field_->selectAll();
        if (!field_->text().isEmpty()) {
            Run();
        }
    }

    void Close() {
        hide();
        matches_.clear();
        current_ = -1;
        pane_->setExtraSelections({});
        pane_->setFocus(Qt::OtherFocusReason);
    }

    int Search(const QString& query, bool hex, bool matchCase) {
        const QSignalBlocker blockField(field_);
        const QSignalBlocker blockHex(hex_);
        const QSignalBlocker blockCase(matchCase_);
        field_->setText(query);
        hex_->setChecked(hex);
        matchCase_->setChecked(matchCase);
        return Run();
    }

    // Finds every match of the bar's query; -1 for hex that is no bytes.
    int Run() {
        matches_.clear();
        current_ = -1;
        badHex_ = false;
        stale_ = false;
        QString needle = field_->text();
        Qt::CaseSensitivity sensitivity =
            matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (hex_->isChecked() && !needle.isEmpty()) {
            const std::optional<std::string> bytes = HexBytes(detail::ToUtf8(needle));
            if (!bytes) {
                badHex_ = true;
                pane_->setExtraSelections({});
                ShowStatus();
                return -1;
            }
            const std::string shown = d_->paneForm ? d_->paneForm(*bytes) : *bytes;
            needle = detail::DisplayText(shown);
            needle.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            sensitivity = Qt::CaseSensitive;
        }
        length_ = static_cast<int>(needle.size());
        if (!needle.isEmpty()) {
            // Positions in the plain text are the document's positions: each line break is
            // one character in both.
            const QString text = pane_->document()->toPlainText();
            for (qsizetype at = text.indexOf(needle, 0, sensitivity); at >= 0;
                 at = text.indexOf(needle, at + std::max<qsizetype>(length_, 1), sensitivity)) {
                matches_.push_back(static_cast<int>(at));
            }
        }
        if (!matches_.empty()) {
            const int from = pane_->textCursor().selectionStart();
            const auto after = std::lower_bound(matches_.begin(), matches_.end(), from);
            current_ = after == matches_.end() ? 0 : static_cast<int>(after - matches_.begin());
        }
        Highlight();
        return static_cast<int>(matches_.size());
    }

    int Step(bool forward) {
        if (stale_) {
            Run();
        }
        if (matches_.empty()) {
            return 0;
        }
        const int count = static_cast<int>(matches_.size());
        current_ = forward ? (current_ + 1) % count : (current_ + count - 1) % count;
        Highlight();
        return current_ + 1;
    }

    [[nodiscard]] int Current() const { return current_ + 1; }
    [[nodiscard]] int Count() const { return static_cast<int>(matches_.size()); }
    [[nodiscard]] std::string Status() const { return detail::ToUtf8(status_->text()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == pane_ && event->type() == QEvent::Resize) {
            Place();
        } else if (watched == field_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Step((key->modifiers() & Qt::ShiftModifier) == 0);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Close();
                return true;
            }
            if (key->key() == Qt::Key_F3) {
                Step((key->modifiers() & Qt::ShiftModifier) == 0);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void Place() {
        adjustSize();
        const int width = std::min(sizeHint().width(), pane_->viewport()->width());
        resize(width, sizeHint().height());
        move(pane_->width() - width - 18, 2);
    }

    void Highlight() {
        QList<QTextEdit::ExtraSelection> selections;
        QTextCharFormat all;
        all.setBackground(QColor(0xFF, 0xE8, 0x7C));
        QTextCharFormat current;
        current.setBackground(QColor(0xFF, 0x96, 0x32));
        QTextDocument* document = pane_->document();
        const int shown = std::min(static_cast<int>(matches_.size()), HIGHLIGHT_MAX);
        // The highlights nearest the current match, so that the ones in view are among them.
        const int first = std::clamp(current_ - shown / 2, 0,
                                     std::max(0, static_cast<int>(matches_.size()) - shown));
        selections.reserve(shown);
        for (int i = first; i < first + shown; ++i) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document);
            selection.cursor.setPosition(matches_[i]);
            selection.cursor.setPosition(matches_[i] + length_, QTextCursor::KeepAnchor);
            selection.format = i == current_ ? current : all;
            selections.push_back(selection);
        }
        pane_->setExtraSelections(selections);
        if (current_ >= 0) {
            QTextCursor cursor(document);
            cursor.setPosition(matches_[current_]);
            cursor.setPosition(matches_[current_] + length_, QTextCursor::KeepAnchor);
            pane_->setTextCursor(cursor);
            pane_->ensureCursorVisible();
        }
        ShowStatus();
    }

    void ShowStatus() {
        const RichEdit::SearchTexts& t = d_->searchTexts;
        QString text;
        if (badHex_) {
            text = FromUtf8(t.badHex);
        } else if (!field_->text().isEmpty() && matches_.empty()) {
            text = FromUtf8(t.none);
        } else if (!matches_.empty()) {
            text = FromUtf8(t.count)
                       .replace(QLatin1String("%1"), QString::number(current_ + 1))
                       .replace(QLatin1String("%2"), QString::number(matches_.size()));
        }
        status_->setText(text);
    }

    QPlainTextEdit* pane_;
    RichEditPrivate* d_;
    QLineEdit* field_ = nullptr;
    QCheckBox* hex_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* close_ = nullptr;
    std::vector<int> matches_;
    int length_ = 0;
    int current_ = -1;
    bool badHex_ = false;
    bool stale_ = false;
};

SearchBar* BarOf(RichEditPrivate* d) {
    if (d->searchBar == nullptr) {
        if (d->searchTextsSource) {
            d->searchTexts = d->searchTextsSource();
        }
        d->searchBar = new SearchBar(d->plain, d);
    }
    return static_cast<SearchBar*>(d->searchBar.data());
}

}  // namespace

void RichEdit::SetSearchTexts(const SearchTexts& texts) {
    RichEditPrivate* d = Private();
    d->searchTexts = texts;
    if (d->searchBar != nullptr) {
        static_cast<SearchBar*>(d->searchBar.data())->ApplyTexts();
    }
}

void RichEdit::SetSearchTextsSource(std::function<SearchTexts()> source) {
    Private()->searchTextsSource = std::move(source);
}

void RichEdit::SetPaneForm(std::function<std::string(std::string_view bytes)> paneForm) {
    Private()->paneForm = std::move(paneForm);
}

void RichEdit::SetSearchShortcut(const std::string& shortcut) {
    RichEditPrivate* d = Private();
    auto* key = new QShortcut(QKeySequence(FromUtf8(shortcut)), d->plain);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, d->plain, [this] { OpenSearch(); });
}

void RichEdit::OpenSearch() {
    BarOf(Private())->Open();
}

void RichEdit::CloseSearch() {
    if (RichEditPrivate* d = Private(); d->searchBar != nullptr) {
        static_cast<SearchBar*>(d->searchBar.data())->Close();
    }
}

bool RichEdit::IsSearchOpen() const {
    const RichEditPrivate* d = Private();
    return d->searchBar != nullptr && d->searchBar->isVisible();
}

int RichEdit::Search(const std::string& query, bool hex, bool matchCase) {
    return BarOf(Private())->Search(FromUtf8(query), hex, matchCase);
}

int RichEdit::SearchStep(bool forward) {
    return BarOf(Private())->Step(forward);
}

int RichEdit::CurrentMatch() const {
    const RichEditPrivate* d = Private();
    return d->searchBar != nullptr ? static_cast<SearchBar*>(d->searchBar.data())->Current() : 0;
}

int RichEdit::MatchCount() const {
    const RichEditPrivate* d = Private();
    return d->searchBar != nullptr ? static_cast<SearchBar*>(d->searchBar.data())->Count() : 0;
}

std::string RichEdit::SearchStatus() const {
    const RichEditPrivate* d = Private();
    return d->searchBar != nullptr ? static_cast<SearchBar*>(d->searchBar.data())->Status()
                                   : std::string();
}

}  // namespace dui
