/*
 * Places child widgets one after another in a row or column, with horizontal_ deciding whether
 * width or height counts as the length along the line. The children sit in items_ in line order;
 * inserting, adding or taking one invalidates the layout, so that Qt asks for the size hint again
 * and calls setGeometry. Both of those skip empty items, such as hidden widgets, and treat fixed
 * children alike, so the hint and the real placing count the same children.
 */
#include "platform/dui/line_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <vector>

namespace dui::detail {

namespace {

int Along(const QSize& size, bool horizontal) {
    return horizontal ? size.width() : size.height();
}
int Across(const QSize& size, bool horizontal) {
    return horizontal ? size.height() : size.width();
}

// A fixed size along the line is one the skin set: minimum and maximum alike.
bool IsFixedAlong(const QLayoutItem* item, bool horizontal) {
    const QWidget* widget = item->widget();
    // An item that holds no widget has no size set by the skin, so it shares the leftover room.
    if (widget == nullptr) {
        return false;
    }
    return horizontal ? widget->minimumWidth() == widget->maximumWidth()
                      : widget->minimumHeight() == widget->maximumHeight();
}

// Call only after IsFixedAlong said yes: the widget is used without a null check, and the minimum
// stands for the size only because the maximum equals it.
int FixedAlong(const QLayoutItem* item, bool horizontal) {
    const QWidget* widget = item->widget();
    return horizontal ? widget->minimumWidth() : widget->minimumHeight();
}

}  // namespace

LineLayout::LineLayout(QWidget* owner, bool horizontal) : QLayout(owner), horizontal_(horizontal) {
    setContentsMargins(0, 0, 0, 0);
}

LineLayout::~LineLayout() {
    // A layout owns its items, so they go here; deleting a QWidgetItem leaves its widget alive.
    while (!items_.isEmpty()) {
        delete items_.takeLast();
    }
}

void LineLayout::InsertWidget(int index, QWidget* widget) {
    // This takes the widget out of any layout that holds it, which may be this one, so the index
    // is clamped only afterwards, against the list as it then is.
    addChildWidget(widget);
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    items_.insert(index, new QWidgetItem(widget));
    invalidate();
}

void LineLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* LineLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the returned item.
QLayoutItem* LineLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int LineLayout::count() const {
    return static_cast<int>(items_.size());
}

int LineLayout::indexOf(const QWidget* widget) const {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i)->widget() == widget) {
            return i;
        }
    }
    return -1;
}

int LineLayout::spacing() const {
    return spacing_;
}

void LineLayout::setSpacing(int spacing) {
    spacing_ = std::max(0, spacing);
    invalidate();
}

QSize LineLayout::sizeHint() const {
    int along = 0;
    int across = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        along += IsFixedAlong(item, horizontal_) ? FixedAlong(item, horizontal_)
                                                 : Along(hint, horizontal_);
        across = std::max(across, Across(hint, horizontal_));
        ++shown;
    }
    // Gaps lie between shown children only: three with spacing 4 add 8, and none add 0 rather than
    // a negative gap.
    along += spacing_ * std::max(0, shown - 1);
    const QMargins margins = contentsMargins();
    QSize size = horizontal_ ? QSize(along, across) : QSize(across, along);
    return size.grownBy(margins);
}

QSize LineLayout::minimumSize() const {
    return QSize(0, 0);
}

Qt::Orientations LineLayout::expandingDirections() const {
    return Qt::Horizontal | Qt::Vertical;
}

void LineLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    if (shown.empty()) {
        return;
    }
    const int lineLength = horizontal_ ? inner.width() : inner.height();
    const int lineThickness = horizontal_ ? inner.height() : inner.width();

    // Fixed sizes first, then the rest shared out; a child that reaches its maximum gives the
    // remainder back to the others.
    std::vector<int> lengths(shown.size(), 0);
    std::vector<bool> open(shown.size(), false);
    int left = lineLength - spacing_ * static_cast<int>(shown.size() - 1);
    int openCount = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (IsFixedAlong(shown[i], horizontal_)) {
            lengths[i] = FixedAlong(shown[i], horizontal_);
            left -= lengths[i];
        } else {
            open[i] = true;
            ++openCount;
        }
    }
    // Fixed children may already exceed the line; the open ones then get 0.
    left = std::max(0, left);
    bool capped = true;
    // Each capped child leaves more for the rest, so the share is worked out again until a pass
    // caps nobody. With 300 left and three open children, one limited to 50, the share is 100,
    // then (300 - 50) / 2 = 125 for the other two.
    while (openCount > 0 && capped) {
        capped = false;
        const int share = left / openCount;
        for (size_t i = 0; i < shown.size(); ++i) {
            const int most = Along(shown[i]->maximumSize(), horizontal_);
            if (open[i] && most < share) {
                lengths[i] = most;
                left -= most;
                open[i] = false;
                --openCount;
                capped = true;
            }
        }
    }
    if (openCount > 0) {
        const int share = left / openCount;
        // Pixels lost to the division go one each to the first open children: 100 over three gives
        // 34, 33, 33.
        int extra = left - share * openCount;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (open[i]) {
                lengths[i] = share + (extra > 0 ? 1 : 0);
                extra = std::max(0, extra - 1);
            }
        }
    }

    int position = horizontal_ ? inner.left() : inner.top();
    for (size_t i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown[i];
        const int thickness = std::min(lineThickness, Across(item->maximumSize(), horizontal_));
        const int offset = (lineThickness - thickness) / 2;
        if (horizontal_) {
            item->setGeometry(QRect(position, inner.top() + offset, lengths[i], thickness));
        } else {
            item->setGeometry(QRect(inner.left() + offset, position, thickness, lengths[i]));
        }
        position += lengths[i] + spacing_;
    }
}

}  // namespace dui::detail
