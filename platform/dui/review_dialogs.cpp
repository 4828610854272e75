#include "platform/dui/review_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/dui/host_window.h"
#include "platform/dui/text_codec.h"

namespace dui {

namespace {

QWidget* OwnerOf(HostWindow* owner) {
    return owner != nullptr ? static_cast<QWidget*>(owner->GetWidget()) : nullptr;
}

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

WriteReviewAnswer ReviewDialogWindow::Run() {
    const bool confirmed = impl_->dialog.exec() == QDialog::Accepted;
    return WriteReviewAnswer{confirmed, confirmed && impl_->turnOff->isChecked()};
}

void ReviewDialogWindow::Show() {
    impl_->dialog.show();
}

bool ReviewDialogWindow::SavePicture(const std::string& path) {
    impl_->dialog.resize(820, 520);
    impl_->writes->resizeColumnToContents(0);
    impl_->writes->resizeColumnToContents(1);
    return impl_->dialog.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

int ReviewDialogWindow::RowCount() const {
    return impl_->writes->topLevelItemCount();
}

struct HistoryDialogWindow::Impl {
    QDialog dialog;
    QTreeWidget* list = nullptr;
    QCheckBox* all = nullptr;
    std::vector<HistoryChoiceRow> rows;

    void Filter() {
        const bool everything = all->isChecked();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            list->topLevelItem(i)->setHidden(!everything &&
                                             !rows[static_cast<std::size_t>(i)].connected);
        }
    }
};

HistoryDialogWindow::HistoryDialogWindow(HostWindow* owner, const HistoryChoiceRequest& request)
    : impl_(std::make_unique<Impl>()) {
    QDialog& dialog = impl_->dialog;
    if (QWidget* parent = OwnerOf(owner)) {
        dialog.setParent(parent, Qt::Dialog);
    }
    impl_->rows = request.rows;
    const HistoryChoiceTexts& texts = request.texts;
    dialog.setWindowTitle(detail::DisplayText(texts.caption));
    dialog.setObjectName("History");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(detail::DisplayText(request.rows.empty() ? texts.empty : texts.intro), &dialog));
    impl_->list =
        NewTable({detail::DisplayText(texts.timeColumn), detail::DisplayText(texts.terminalColumn),
                  detail::DisplayText(texts.differencesColumn)},
                 &dialog);
    impl_->list->setObjectName("HistoryList");
    for (const HistoryChoiceRow& row : request.rows) {
        impl_->list->addTopLevelItem(new QTreeWidgetItem(QStringList{
            detail::DisplayText(row.time), detail::DisplayText(row.terminal),
            row.differences < 0 ? QStringLiteral("?") : QString::number(row.differences)}));
    }
    impl_->list->setToolTip(QString());
    layout->addWidget(impl_->list);
    impl_->all = new QCheckBox(detail::DisplayText(texts.showAll), &dialog);
    QObject::connect(impl_->all, &QCheckBox::toggled, &dialog, [this] { impl_->Filter(); });
    layout->addWidget(impl_->all);
    layout->addWidget(NewButtons(texts.restore, texts.cancel, &dialog));
    impl_->Filter();
    dialog.resize(640, 380);
}

HistoryDialogWindow::~HistoryDialogWindow() = default;

std::optional<std::size_t> HistoryDialogWindow::Run() {
    if (impl_->dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    QTreeWidgetItem* item = impl_->list->currentItem();
    if (item == nullptr || item->isHidden()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(impl_->list->indexOfTopLevelItem(item));
}

bool HistoryDialogWindow::SavePicture(const std::string& path) {
    impl_->dialog.resize(640, 380);
    for (int column = 0; column < 3; ++column) {
        impl_->list->resizeColumnToContents(column);
    }
    return impl_->dialog.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

void HistoryDialogWindow::ShowAll(bool all) {
    impl_->all->setChecked(all);
    impl_->Filter();
}

WriteReviewAnswer QtDialogService::ReviewWrites(HostWindow* owner,
                                                const WriteReviewRequest& request) {
    ReviewDialogWindow window(owner, request);
    return window.Run();
}

std::optional<std::size_t> QtDialogService::ChooseHistoryEntry(
    HostWindow* owner, const HistoryChoiceRequest& request) {
    HistoryDialogWindow window(owner, request);
    return window.Run();
}

}  // namespace dui
