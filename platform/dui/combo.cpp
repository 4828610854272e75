#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QtMath>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"

namespace dui {

namespace {

QAccessibleInterface* ComboAccessibleFactory(const QString& className, QObject* object);

// The list of a drop-down, or null while Qt has not made it (it does so when it is first
// opened or asked for).
QAbstractItemView* MadeList(const QComboBox* combo) {
    return combo->findChild<QAbstractItemView*>();
}

// Screen readers read a closed list's value from the selected item of its list, which Qt
// selects only while the list is open.
void SelectInList(QComboBox* combo, QAbstractItemView* list, int index) {
    if (QItemSelectionModel* selection = list->selectionModel()) {
        const QModelIndex item = combo->model()->index(index, combo->modelColumn());
        if (item.isValid()) {
            selection->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
        } else {
            selection->clear();
        }
    }
}

class ComboWidget : public QComboBox {
public:
    explicit ComboWidget(ComboPrivate* d) : d_(d) {
        setFocusPolicy(Qt::StrongFocus);
        static const bool INSTALLED = [] {
            QAccessible::installFactory(&ComboAccessibleFactory);
            return true;
        }();
        (void)INSTALLED;
    }

    // The list, made now if it was not, with the selected item selected in it.
    QAbstractItemView* List() {
        if (QAbstractItemView* list = MadeList(this)) {
            return list;
        }
        QAbstractItemView* list = view();
        SelectInList(this, list, currentIndex());
        return list;
    }

    // As wide as minimumContentsLength characters and an icon, whatever the items: Qt's rule
    // AdjustToMinimumContentsLengthWithIcon. Setting that rule would make every list's popup
    // at once; this computes the same size.
    QSize sizeHint() const override { return ContentsLengthHint(); }
    QSize minimumSizeHint() const override { return ContentsLengthHint(); }

    void showPopup() override {
        d_->Notify("dropdown");
        // The open list is as wide as its widest item, so an item that the closed list cuts
        // off reads in full there.
        QAbstractItemView* list = List();
        list->setMinimumWidth(list->sizeHintForColumn(modelColumn()) + 2 * list->frameWidth() +
                              list->verticalScrollBar()->sizeHint().width());
        QComboBox::showPopup();
    }

protected:
    // Turning the wheel over a form scrolls it; only a combo the user is in changes its value.
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus()) {
            QComboBox::wheelEvent(event);
        } else {
            event->ignore();
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QComboBox::focusInEvent(event);
        if (isEditable() && detail::IsFieldFocusChange(event->reason())) {
            d_->Notify("setfocus", detail::FocusCauseOf(event->reason()));
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QComboBox::focusOutEvent(event);
        if (isEditable() && detail::IsFieldFocusChange(event->reason())) {
            d_->Notify("killfocus", detail::FocusCauseOf(event->reason()));
        }
    }

private:
    QSize ContentsLengthHint() const {
        const QSize icon = iconSize();
        const QFontMetrics& metrics = fontMetrics();
        const QSize contents(
            minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X')) + icon.width() +
                4,
            std::max(std::max(qCeil(QFontMetricsF(metrics).height()), 14) + 2, icon.height() + 2));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
    }

    ComboPrivate* d_;
};

// Qt's own combo box interface on Linux gives the current item as the name and leaves the
// label to a relation that only buddy labels have. Screen readers and scripts find our fields
// by name, so this one is named like every other field (UpdateAccessibleName) and keeps the
// current item as the value. The item list stays reachable as the first child.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const QComboBox* box = ComboBox();
        if (t == QAccessible::Value ||
            (t == QAccessible::Name && box->accessibleName().isEmpty())) {
            return box->isEditable() ? box->lineEdit()->text() : box->currentText();
        }
        if (t == QAccessible::Description) {
            // Without a tooltip of its own the list shows its item as tooltip, which is its
            // value, not a description.
            return box->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        const QAbstractItemView* list = MadeList(ComboBox());
        state.expanded = list != nullptr && list->isVisible();
        state.editable = ComboBox()->isEditable();
        return state;
    }

    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(ComboBox()->List());
        }
        return QAccessibleWidget::child(index - 1);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && child->object() == ComboBox()->List()) {
            return 0;
        }
        const int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? index : index + 1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (ComboBox()->List()->isVisible()) {
                ComboBox()->hidePopup();
            } else {
                ComboBox()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    ComboWidget* ComboBox() const { return static_cast<ComboWidget*>(widget()); }
};

QAccessibleInterface* ComboAccessibleFactory(const QString& /*className*/, QObject* object) {
    if (auto* combo = dynamic_cast<ComboWidget*>(object)) {
        return new ComboAccessible(combo);
    }
    return nullptr;
}

std::string ItemBytes(const ComboPrivate* d, int index) {
    if (index < 0 || index >= static_cast<int>(d->items.size())) {
        return {};
    }
    return d->items[static_cast<size_t>(index)];
}

// Each item's tooltip is its text, for a list too narrow to show all of it.
void SetItemToolTip(ComboPrivate* d, int index) {
    d->combo->setItemData(index, d->combo->itemText(index), Qt::ToolTipRole);
}

void KeepEditText(ComboPrivate* d, const std::string& bytes) {
    if (QLineEdit* edit = d->combo->lineEdit()) {
        d->editText.Set(bytes, edit->text());
    }
}

// Without a widget: what the editable list's line shows and reads back.
void KeepEditTextShown(ComboPrivate* d, const std::string& bytes, const QString& shown) {
    d->editShown = shown;
    d->editText.Set(bytes, shown);
}

QString ItemShown(const ComboPrivate* d, int index) {
    return index >= 0 && index < static_cast<int>(d->items.size())
               ? detail::DisplayText(d->items[static_cast<size_t>(index)])
               : QString();
}

void MakeCombo(ComboPrivate* d) {
    auto* combo = new ComboWidget(d);
    d->widget = combo;
    d->combo = combo;
    combo->setMinimumContentsLength(4);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    {
        const QSignalBlocker quiet(combo);
        if (d->editable) {
            combo->setEditable(true);
            // What the user types is what is written: no completion, no new items.
            combo->setCompleter(nullptr);
            combo->setInsertPolicy(QComboBox::NoInsert);
        }
        for (size_t i = 0; i < d->items.size(); ++i) {
            combo->addItem(detail::DisplayText(d->items[i]));
            SetItemToolTip(d, static_cast<int>(i));
        }
        combo->setCurrentIndex(d->curSel);
        if (QLineEdit* edit = combo->lineEdit()) {
            edit->setText(d->editShown);
        }
    }
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [d](int index) {
        d->curSel = index;
        // A list not made yet selects the item when it is made (ComboWidget::List).
        if (QAbstractItemView* list = MadeList(d->combo)) {
            SelectInList(d->combo, list, index);
        }
        if (d->combo->isEditable()) {
            KeepEditText(d, ItemBytes(d, index));
        }
        detail::UpdateComboToolTip(d);
        d->Notify("itemselect");
    });
}

}  // namespace

Combo::Combo() : Control(std::make_unique<ComboPrivate>()) {
    detail::SetMaker<MakeCombo>(Private());
}

ComboPrivate* Combo::Private() const {
    return static_cast<ComboPrivate*>(Control::Private());
}

std::string Combo::GetClass() const {
    return "ComboUI";
}

std::string Combo::GetText() const {
    const ComboPrivate* d = Private();
    if (d->combo == nullptr) {
        return d->editable ? d->editText.Get(d->editShown) : ItemBytes(d, d->curSel);
    }
    if (QLineEdit* edit = d->combo->lineEdit()) {
        return d->editText.Get(edit->text());
    }
    return ItemBytes(d, d->combo->currentIndex());
}

void Combo::SetText(const std::string& text) {
    ComboPrivate* d = Private();
    if (d->combo == nullptr && d->editable) {
        KeepEditTextShown(d, text, detail::DisplayText(text));
        return;
    }
    if (d->combo != nullptr) {
        if (QLineEdit* edit = d->combo->lineEdit()) {
            edit->setText(detail::DisplayText(text));
            KeepEditText(d, text);
            return;
        }
    }
    for (size_t i = 0; i < d->items.size(); ++i) {
        if (d->items[i] == text) {
            SelectItem(static_cast<int>(i));
            return;
        }
    }
}

int Combo::GetCurSel() const {
    const ComboPrivate* d = Private();
    return d->combo != nullptr ? d->combo->currentIndex() : d->curSel;
}

bool Combo::SelectItem(int index) {
    if (index < -1 || index >= GetCount()) {
        return false;
    }
    if (index == GetCurSel()) {
        return true;
    }
    ComboPrivate* d = Private();
    if (d->combo != nullptr) {
        d->combo->setCurrentIndex(index);
        return true;
    }
    // What the widget does and reports on a new selection.
    d->curSel = index;
    if (d->editable) {
        KeepEditTextShown(d, ItemBytes(d, index), ItemShown(d, index));
    }
    d->Notify("itemselect");
    return true;
}

int Combo::GetCount() const {
    return static_cast<int>(Private()->items.size());
}

std::string Combo::GetItemText(int index) const {
    return ItemBytes(Private(), index);
}

bool Combo::SetItemText(int index, const std::string& text) {
    ComboPrivate* d = Private();
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    d->items[static_cast<size_t>(index)] = text;
    if (d->combo == nullptr) {
        // An editable list's line shows the selected item's new text.
        if (d->editable && index == d->curSel) {
            d->editShown = detail::DisplayText(text);
        }
        return true;
    }
    d->combo->setItemText(index, detail::DisplayText(text));
    SetItemToolTip(d, index);
    detail::UpdateComboToolTip(d);
    return true;
}

int Combo::AddItem(const std::string& text) {
    ComboPrivate* d = Private();
    d->items.push_back(text);
    if (d->combo == nullptr) {
        return GetCount() - 1;
    }
    const int before = d->combo->currentIndex();
    QLineEdit* edit = d->combo->lineEdit();
    const QString typed = edit != nullptr ? edit->text() : QString();
    {
        // Qt selects the first item of an empty list by itself; here nothing is selected until
        // someone selects it.
        const QSignalBlocker quiet(d->combo);
        d->combo->addItem(detail::DisplayText(text));
        SetItemToolTip(d, d->combo->count() - 1);
        if (d->combo->currentIndex() != before) {
            d->combo->setCurrentIndex(before);
        }
        if (edit != nullptr && edit->text() != typed) {
            edit->setText(typed);
        }
    }
    return GetCount() - 1;
}

void Combo::RemoveAll() {
    ComboPrivate* d = Private();
    const int before = GetCurSel();
    if (d->combo != nullptr) {
        QLineEdit* edit = d->combo->lineEdit();
        const QString typed = edit != nullptr ? edit->text() : QString();
        const QSignalBlocker quiet(d->combo);
        d->combo->clear();
        if (edit != nullptr) {
            edit->setText(typed);
        }
    }
    d->items.clear();
    d->curSel = -1;
    if (before != -1) {
        d->Notify("itemselect");
    }
}

bool Combo::IsEditable() const {
    return Private()->editable;
}

void Combo::SetEditable(bool editable) {
    ComboPrivate* d = Private();
    if (editable == d->editable) {
        return;
    }
    d->editable = editable;
    const int before = GetCurSel();
    if (d->combo == nullptr) {
        if (editable) {
            KeepEditTextShown(d, ItemBytes(d, before), ItemShown(d, before));
        }
        return;
    }
    {
        const QSignalBlocker quiet(d->combo);
        d->combo->setEditable(editable);
        if (d->combo->currentIndex() != before) {
            d->combo->setCurrentIndex(before);
        }
    }
    if (editable) {
        // What the user types is what is written: no completion, no new items.
        d->combo->setCompleter(nullptr);
        d->combo->setInsertPolicy(QComboBox::NoInsert);
        d->combo->lineEdit()->setText(before >= 0 ? d->combo->itemText(before) : QString());
        KeepEditText(d, ItemBytes(d, before));
        detail::NameInnerWidgets(d);
    }
}

bool Combo::ApplyAttribute(const std::string& name, const std::string& value) {
    if (name == "editable") {
        const auto flag = detail::ParseBool(value);
        if (!flag) {
            return false;
        }
        SetEditable(*flag);
        return true;
    }
    if (name == "items") {
        size_t start = 0;
        while (start <= value.size()) {
            const size_t bar = value.find('|', start);
            AddItem(
                value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
        return true;
    }
    if (name == "select") {
        const auto index = detail::ParseInt(value);
        return index && SelectItem(*index);
    }
    return Control::ApplyAttribute(name, value);
}

}  // namespace dui
