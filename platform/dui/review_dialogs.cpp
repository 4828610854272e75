#include "platform/dui/review_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dui/host_window.h"
#include "platform/dui/text_codec.h"

namespace dui {

namespace {

// A null owner gives a null parent, and the callers then leave the dialog as a top-level window of
// its own.
QWidget* OwnerOf(HostWindow* owner) {
    return owner != nullptr ? static_cast<QWidget*>(owner->GetWidget()) : nullptr;
}

// Both windows use flat tables, so the expand arrows are off and a top-level index is the row
// number. Interactive sizing lets the user drag the columns and also lets SavePicture fit them
// from code.
QTreeWidget* NewTable(const QStringList& columns, QWidget* parent) {
    auto* table = new QTreeWidget(parent);
    table->setColumnCount(static_cast<int>(columns.size()));
    table->setHeaderLabels(columns);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAlternatingRowColors(true);
    table->header()->setSectionResizeMode(QHeaderView::Interactive);
    return table;
}

// The two roles are what tie the buttons to accept() and reject(), and so to the result of exec()
// that Run() tests. The accept button is the default one, so Enter confirms.
QDialogButtonBox* NewButtons(const std::string& accept, const std::string& reject,
                             QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(detail::DisplayText(accept), QDialogButtonBox::AcceptRole);
    buttons->addButton(detail::DisplayText(reject), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// The dialog is a value member that may also have a Qt parent. The window object must therefore go
// before its owner's widget, since a parent deletes the children it still has.
struct ReviewDialogWindow::Impl {
    QDialog dialog;
    QTreeWidget* writes = nullptr;
    QCheckBox* turnOff = nullptr;
};

ReviewDialogWindow::ReviewDialogWindow(HostWindow* owner, const WriteReviewRequest& request)
    : impl_(std::make_unique<Impl>()) {
    QDialog& dialog = impl_->dialog;
    if (QWidget* parent = OwnerOf(owner)) {
        dialog.setParent(parent, Qt::Dialog);
    }
    const WriteReviewTexts& texts = request.texts;
    dialog.setWindowTitle(detail::DisplayText(texts.caption));
    dialog.setObjectName("WriteReview");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(detail::DisplayText(texts.intro), &dialog));

    impl_->writes =
        NewTable({detail::DisplayText(texts.pageColumn), detail::DisplayText(texts.labelColumn),
                  detail::DisplayText(texts.terminalColumn), detail::DisplayText(texts.newColumn)},
                 &dialog);
    impl_->writes->setObjectName("ReviewWrites");
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(request.rows.size()));
    for (const WriteReviewRow& row : request.rows) {
        std::string label = row.label;
        if (row.derived) {
            label += " " + texts.derivedMark;
        }
        if (!row.retryReason.empty()) {
            label += " (" + row.retryReason + ")";
        }
        items.append(new QTreeWidgetItem(QStringList{
            detail::DisplayText(row.page), detail::DisplayText(label),
            detail::DisplayText(row.terminalValue), detail::DisplayText(row.newValue)}));
    }
    impl_->writes->addTopLevelItems(items);
    layout->addWidget(impl_->writes, 3);
    std::vector<std::size_t> secrets;
    for (const std::size_t index : request.secretRows) {
        if (index < request.rows.size()) {
            secrets.push_back(index);
        }
    }
    if (!secrets.empty()) {
        // Passwords stay hidden unless asked for: the review may be read over a shoulder.
        const auto showValues = [this, secrets, rows = request.rows](bool shown) {
            for (const std::size_t index : secrets) {
                QTreeWidgetItem* item = impl_->writes->topLevelItem(static_cast<int>(index));
                item->setText(2, shown ? detail::DisplayText(rows[index].terminalValue)
                                       : QString::fromLatin1(HIDDEN_VALUE));
                item->setText(3, shown ? detail::DisplayText(rows[index].newValue)
                                       : QString::fromLatin1(HIDDEN_VALUE));
            }
        };
        showValues(false);
        auto* show = new QCheckBox(detail::DisplayText(request.showSecrets), &dialog);
        show->setObjectName("ReviewShowPasswords");
        QObject::connect(show, &QCheckBox::toggled, &dialog, showValues);
        layout->addWidget(show);
    }

    if (!request.skipped.empty()) {
        layout->addWidget(new QLabel(detail::DisplayText(texts.skippedHeading), &dialog));
        QTreeWidget* skipped = NewTable(
            {detail::DisplayText(texts.pageColumn), detail::DisplayText(texts.labelColumn),
             detail::DisplayText(texts.newColumn), detail::DisplayText(texts.reasonColumn)},
            &dialog);
        skipped->setObjectName("ReviewSkipped");
        QList<QTreeWidgetItem*> skips;
        for (const WriteReviewSkip& skip : request.skipped) {
            skips.append(new QTreeWidgetItem(
                QStringList{detail::DisplayText(skip.page), detail::DisplayText(skip.label),
                            detail::DisplayText(skip.value), detail::DisplayText(skip.reason)}));
        }
        skipped->addTopLevelItems(skips);
        layout->addWidget(skipped, 1);
    }

    impl_->turnOff = new QCheckBox(detail::DisplayText(texts.dontAskAgain), &dialog);
    layout->addWidget(impl_->turnOff);
    layout->addWidget(NewButtons(texts.confirm, texts.cancel, &dialog));
    dialog.resize(820, 520);
}

ReviewDialogWindow::~ReviewDialogWindow() = default;

// The check box counts only together with a confirmation: ticking it and then cancelling returns
// false for both fields.
WriteReviewAnswer ReviewDialogWindow::Run() {
    const bool confirmed = impl_->dialog.exec() == QDialog::Accepted;
    return WriteReviewAnswer{confirmed, confirmed && impl_->turnOff->isChecked()};
}

void ReviewDialogWindow::Show() {
    impl_->dialog.show();
}

// Sets the size again so that the picture does not depend on how the window was resized before.
// grab() renders the dialog even when it was never shown, and the format is PNG whatever the
// path's extension.
bool ReviewDialogWindow::SavePicture(const std::string& path) {
    impl_->dialog.resize(820, 520);
    impl_->writes->resizeColumnToContents(0);
    impl_->writes->resizeColumnToContents(1);
    return impl_->dialog.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

// Counts the rows of the writes table; skipped entries are not included.
int ReviewDialogWindow::RowCount() const {
    return impl_->writes->topLevelItemCount();
}

// The list is filled off the window thread: the rows first, then each row's differences, in
// batches, so that the window opens at once and stays responsive however long the history is.
// The worker posts its results to the dialog; the window's end stops it and waits for it.
struct HistoryDialogWindow::Impl {
    QDialog dialog;
    QLabel* intro = nullptr;
    QTreeWidget* list = nullptr;
    QCheckBox* all = nullptr;
    QLineEdit* comment = nullptr;
    QPushButton* keepComment = nullptr;
    QPushButton* compare = nullptr;
    QCheckBox* onlyDifferences = nullptr;
    QTreeWidget* compared = nullptr;
    HistoryChoiceRequest request;
    std::vector<HistoryChoiceRow> rows;
    std::vector<HistoryCompareRow> comparison;
    std::atomic<bool> stop{false};
    std::thread worker;

    ~Impl() {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
    }

    // Hides rows instead of removing them, which keeps the item indexes equal to those in rows. It
    // needs both list and all to be set.
    void Filter() {
        const bool everything = all->isChecked();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            list->topLevelItem(i)->setHidden(!everything &&
                                             !rows[static_cast<std::size_t>(i)].connected);
        }
    }

    static QString DifferencesText(int differences) {
        return differences < 0 ? QStringLiteral("?") : QString::number(differences);
    }

    void Fill(std::vector<HistoryChoiceRow> loaded) {
        rows = std::move(loaded);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(rows.size()));
        for (const HistoryChoiceRow& row : rows) {
            items.append(new QTreeWidgetItem(
                QStringList{detail::DisplayText(row.time), detail::DisplayText(row.terminal),
                            DifferencesText(row.differences), detail::DisplayText(row.reason),
                            detail::DisplayText(row.comment)}));
        }
        list->addTopLevelItems(items);
        intro->setText(
            detail::DisplayText(rows.empty() ? request.texts.empty : request.texts.intro));
        Filter();
    }

    void SetDifferences(std::size_t first, const std::vector<int>& counts) {
        for (std::size_t i = 0; i < counts.size() && first + i < rows.size(); ++i) {
            rows[first + i].differences = counts[i];
            if (QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(first + i))) {
                item->setText(2, DifferencesText(counts[i]));
            }
        }
    }

    // Off the window thread: the rows when they are still to be read, then the differences.
    void Start(bool loadRows) {
        const auto load = request.loadRows;
        const auto count = request.countDifferences;
        std::vector<std::string> paths;
        if (!loadRows) {
            for (const HistoryChoiceRow& row : rows) {
                paths.push_back(row.path);
            }
        }
        worker = std::thread([this, loadRows, load, count, paths = std::move(paths)]() mutable {
            if (loadRows) {
                std::vector<HistoryChoiceRow> loaded = load();
                for (const HistoryChoiceRow& row : loaded) {
                    paths.push_back(row.path);
                }
                QMetaObject::invokeMethod(
                    &dialog,
                    [this, loaded = std::move(loaded)]() mutable { Fill(std::move(loaded)); },
                    Qt::QueuedConnection);
            }
            if (!count) {
                return;
            }
            constexpr std::size_t BATCH = 100;
            for (std::size_t first = 0; first < paths.size() && !stop; first += BATCH) {
                std::vector<int> counts;
                for (std::size_t i = first; i < std::min(paths.size(), first + BATCH) && !stop;
                     ++i) {
                    counts.push_back(count(paths[i]));
                }
                QMetaObject::invokeMethod(
                    &dialog,
                    [this, first, counts = std::move(counts)] { SetDifferences(first, counts); },
                    Qt::QueuedConnection);
            }
        });
    }

    // The selected entries that are shown, in the list's order.
    std::vector<std::size_t> Selected() const {
        std::vector<std::size_t> chosen;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->isSelected() && !item->isHidden()) {
                chosen.push_back(static_cast<std::size_t>(i));
            }
        }
        return chosen;
    }

    void Compare() {
        const std::vector<std::size_t> chosen = Selected();
        const bool withTerminal = chosen.size() == 1 && request.terminalKnown;
        if (!request.compare || (chosen.size() != 2 && !withTerminal)) {
            intro->setText(detail::DisplayText(request.texts.pickToCompare));
            return;
        }
        const HistoryChoiceRow& first = rows[chosen[0]];
        const std::string second = withTerminal ? std::string() : rows[chosen[1]].path;
        comparison = request.compare(first.path, second);
        compared->setHeaderLabels(
            {detail::DisplayText(request.texts.pageColumn),
             detail::DisplayText(request.texts.parameterColumn), detail::DisplayText(first.time),
             detail::DisplayText(withTerminal ? request.texts.terminalNow : rows[chosen[1]].time)});
        ShowComparison();
        compared->show();
    }

    void ShowComparison() {
        compared->clear();
        QList<QTreeWidgetItem*> items;
        for (const HistoryCompareRow& row : comparison) {
            if (row.differs || !onlyDifferences->isChecked()) {
                items.append(new QTreeWidgetItem(
                    QStringList{detail::DisplayText(row.page), detail::DisplayText(row.label),
                                detail::DisplayText(row.first), detail::DisplayText(row.second)}));
            }
        }
        compared->addTopLevelItems(items);
    }

    void CurrentChanged() {
        QTreeWidgetItem* item = list->currentItem();
        const bool one = item != nullptr && request.setComment;
        comment->setEnabled(one);
        keepComment->setEnabled(one);
        comment->setText(
            one ? detail::DisplayText(
                      rows[static_cast<std::size_t>(list->indexOfTopLevelItem(item))].comment)
                : QString());
    }

    void KeepComment() {
        QTreeWidgetItem* item = list->currentItem();
        if (item == nullptr || !request.setComment) {
            return;
        }
        HistoryChoiceRow& row = rows[static_cast<std::size_t>(list->indexOfTopLevelItem(item))];
        const std::string text = comment->text().toStdString();
        std::string problem;
        if (!request.setComment(row.id, text, problem)) {
            intro->setText(detail::DisplayText(problem));
            return;
        }
        row.comment = text;
        item->setText(4, comment->text());
    }
};

HistoryDialogWindow::HistoryDialogWindow(HostWindow* owner, const HistoryChoiceRequest& request)
    : impl_(std::make_unique<Impl>()) {
    QDialog& dialog = impl_->dialog;
    if (QWidget* parent = OwnerOf(owner)) {
        dialog.setParent(parent, Qt::Dialog);
    }
    Impl& impl = *impl_;
    impl.request = request;
    const HistoryChoiceTexts& texts = impl.request.texts;
    const bool lazy = request.rows.empty() && request.loadRows;
    dialog.setWindowTitle(detail::DisplayText(texts.caption));
    dialog.setObjectName("History");
    auto* layout = new QVBoxLayout(&dialog);
    impl.intro = new QLabel(&dialog);
    impl.intro->setObjectName("HistoryIntro");
    impl.intro->setWordWrap(true);
    layout->addWidget(impl.intro);
    impl.list = NewTable(
        {detail::DisplayText(texts.timeColumn), detail::DisplayText(texts.terminalColumn),
         detail::DisplayText(texts.differencesColumn), detail::DisplayText(texts.reasonColumn),
         detail::DisplayText(texts.commentColumn)},
        &dialog);
    impl.list->setObjectName("HistoryList");
    impl.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(impl.list, 3);
    impl.all = new QCheckBox(detail::DisplayText(texts.showAll), &dialog);
    impl.all->setObjectName("HistoryShowAll");
    QObject::connect(impl.all, &QCheckBox::toggled, &dialog, [&impl] { impl.Filter(); });
    layout->addWidget(impl.all);

    auto* commentRow = new QHBoxLayout;
    impl.comment = new QLineEdit(&dialog);
    impl.comment->setObjectName("HistoryComment");
    impl.keepComment = new QPushButton(detail::DisplayText(texts.keepComment), &dialog);
    impl.keepComment->setObjectName("HistoryKeepComment");
    impl.keepComment->setAutoDefault(false);
    commentRow->addWidget(new QLabel(detail::DisplayText(texts.commentColumn), &dialog));
    commentRow->addWidget(impl.comment, 1);
    commentRow->addWidget(impl.keepComment);
    layout->addLayout(commentRow);
    QObject::connect(impl.keepComment, &QPushButton::clicked, &dialog,
                     [&impl] { impl.KeepComment(); });
    QObject::connect(impl.list, &QTreeWidget::currentItemChanged, &dialog,
                     [&impl] { impl.CurrentChanged(); });

    auto* compareRow = new QHBoxLayout;
    impl.compare = new QPushButton(detail::DisplayText(texts.compare), &dialog);
    impl.compare->setObjectName("HistoryCompare");
    impl.compare->setAutoDefault(false);
    impl.compare->setEnabled(static_cast<bool>(request.compare));
    impl.onlyDifferences = new QCheckBox(detail::DisplayText(texts.onlyDifferences), &dialog);
    impl.onlyDifferences->setObjectName("HistoryOnlyDifferences");
    impl.onlyDifferences->setChecked(true);
    compareRow->addWidget(impl.compare);
    compareRow->addWidget(impl.onlyDifferences);
    compareRow->addStretch(1);
    layout->addLayout(compareRow);
    QObject::connect(impl.compare, &QPushButton::clicked, &dialog, [&impl] { impl.Compare(); });
    QObject::connect(impl.onlyDifferences, &QCheckBox::toggled, &dialog,
                     [&impl] { impl.ShowComparison(); });
    impl.compared = NewTable({detail::DisplayText(texts.pageColumn),
                              detail::DisplayText(texts.parameterColumn), QString(), QString()},
                             &dialog);
    impl.compared->setObjectName("HistoryCompareList");
    impl.compared->hide();
    layout->addWidget(impl.compared, 2);

    layout->addWidget(NewButtons(texts.restore, texts.cancel, &dialog));
    impl.CurrentChanged();
    if (lazy) {
        impl.intro->setText(detail::DisplayText(texts.loading));
    } else {
        impl.Fill(request.rows);
    }
    if (lazy || request.countDifferences) {
        impl.Start(lazy);
    }
    dialog.resize(760, 460);
}

HistoryDialogWindow::~HistoryDialogWindow() = default;

// Returns an index into request.rows, counting hidden rows too: with row 1 of three hidden,
// choosing the second visible row gives 2. Accepting without a current row counts as no choice.
std::optional<std::size_t> HistoryDialogWindow::Run() {
    if (impl_->dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    QTreeWidgetItem* item = impl_->list->currentItem();
    // A row stays current when the filter hides it, so without this check the user could restore
    // an entry that is not on the screen.
    if (item == nullptr || item->isHidden()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(impl_->list->indexOfTopLevelItem(item));
}

void HistoryDialogWindow::Show() {
    impl_->dialog.show();
}

const std::vector<HistoryChoiceRow>& HistoryDialogWindow::Rows() const {
    return impl_->rows;
}

bool HistoryDialogWindow::SavePicture(const std::string& path) {
    impl_->dialog.resize(760, impl_->compared->isVisible() ? 620 : 460);
    for (int column = 0; column < 5; ++column) {
        impl_->list->resizeColumnToContents(column);
        impl_->compared->resizeColumnToContents(column);
    }
    return impl_->dialog.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

// setChecked() emits toggled only when the state changes; the direct Filter() call covers the
// other case, and filtering twice does no harm.
void HistoryDialogWindow::ShowAll(bool all) {
    impl_->all->setChecked(all);
    impl_->Filter();
}

void HistoryDialogWindow::Compare(std::size_t first, std::optional<std::size_t> second) {
    QTreeWidget* list = impl_->list;
    list->clearSelection();
    for (const std::optional<std::size_t> row : {std::optional<std::size_t>(first), second}) {
        if (row && *row < impl_->rows.size()) {
            list->topLevelItem(static_cast<int>(*row))->setSelected(true);
        }
    }
    list->setCurrentItem(list->topLevelItem(static_cast<int>(first)), 0,
                         QItemSelectionModel::NoUpdate);
    impl_->Compare();
}

WriteReviewAnswer QtDialogService::ReviewWrites(HostWindow* owner,
                                                const WriteReviewRequest& request) {
    ReviewDialogWindow window(owner, request);
    return window.Run();
}

std::optional<std::string> QtDialogService::ChooseHistoryEntry(
    HostWindow* owner, const HistoryChoiceRequest& request) {
    HistoryDialogWindow window(owner, request);
    const std::optional<std::size_t> chosen = window.Run();
    if (!chosen || *chosen >= window.Rows().size()) {
        return std::nullopt;
    }
    return window.Rows()[*chosen].path;
}

}  // namespace dui
