#pragma once

// Internal to the control layer (uses Qt): the layout of a row or column of controls.
//
// Children with a fixed size along the line get exactly that size; the others share what is
// left, each at most its widget's maximum. Across the line a child fills the line, or is
// centred when its widget cannot be that large. A line never asks its parent for room: what
// does not fit is cut at the far edge, so a skin's sizes hold whatever the content.

#include <QLayout>
#include <QList>

namespace dui::detail {

class LineLayout : public QLayout {
public:
    LineLayout(QWidget* owner, bool horizontal);
    ~LineLayout() override;

    void InsertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    int indexOf(const QWidget* widget) const override;
    int spacing() const override;
    void setSpacing(int spacing) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    bool horizontal_;
    int spacing_ = 0;
    QList<QLayoutItem*> items_;
};

}  // namespace dui::detail
