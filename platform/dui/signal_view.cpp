#include "platform/dui/signal_view.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "platform/dui/host_window.h"
#include "platform/dui/text_codec.h"

namespace dui {

namespace {

using detail::FromUtf8;

// The scale of the gauge and the plot: rssi 0 to 31 as dBm, with a little room.
constexpr int DBM_LOW = -115;
constexpr int DBM_HIGH = -49;
constexpr int EDGE_GOOD = -73;
constexpr int EDGE_FAIR = -83;

const QColor GOOD_COLOUR(0x2E, 0x9E, 0x44);
const QColor FAIR_COLOUR(0xE0, 0xA1, 0x1B);
const QColor POOR_COLOUR(0xC8, 0x32, 0x32);

QColor BandColour(int dbm) {
    if (dbm >= EDGE_GOOD) {
        return GOOD_COLOUR;
    }
    return dbm >= EDGE_FAIR ? FAIR_COLOUR : POOR_COLOUR;
}

// Where `dbm` lies between the scale's ends, 0 to 1.
double ScaleFraction(int dbm) {
    const double fraction = static_cast<double>(dbm - DBM_LOW) / (DBM_HIGH - DBM_LOW);
    return std::clamp(fraction, 0.0, 1.0);
}

struct State {
    SignalViewTexts texts;
    std::string value;
    std::optional<int> dbm;
    std::string note;
    std::vector<SignalPoint> points;
    std::int64_t nowMs = 0;
    std::int64_t spanMs = 600000;
    std::string statistics;
};

// The bar: empty to the left, filled up to the reading in its band's colour, with the band
// edges marked and named below.
class Gauge final : public QWidget {
public:
    explicit Gauge(const State& state) : state_(state) {
        setObjectName("SignalGauge");
        setMinimumHeight(44);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(1, 1, width() - 2, 22);
        painter.setPen(QPen(QColor(0x90, 0x98, 0xA4), 1));
        painter.setBrush(QColor(0xEE, 0xF0, 0xF3));
        painter.drawRoundedRect(bar, 3, 3);
        if (state_.dbm) {
            QRectF filled = bar.adjusted(1, 1, -1, -1);
            filled.setWidth(filled.width() * ScaleFraction(*state_.dbm));
            painter.setPen(Qt::NoPen);
            painter.setBrush(BandColour(*state_.dbm));
            painter.drawRoundedRect(filled, 2, 2);
        }
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
        const double fairX = bar.left() + bar.width() * ScaleFraction(EDGE_FAIR);
        const double goodX = bar.left() + bar.width() * ScaleFraction(EDGE_GOOD);
        painter.drawLine(QPointF(fairX, bar.top()), QPointF(fairX, bar.bottom()));
        painter.drawLine(QPointF(goodX, bar.top()), QPointF(goodX, bar.bottom()));
        const QRectF names(bar.left(), bar.bottom() + 2, bar.width(), height() - bar.bottom() - 2);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(names.left(), names.top(), fairX - names.left(), names.height()),
                         Qt::AlignCenter, FromUtf8(state_.texts.poor));
        painter.drawText(QRectF(fairX, names.top(), goodX - fairX, names.height()), Qt::AlignCenter,
                         FromUtf8(state_.texts.fair));
        painter.drawText(QRectF(goodX, names.top(), names.right() - goodX, names.height()),
                         Qt::AlignCenter, FromUtf8(state_.texts.good));
    }

private:
    const State& state_;
};

// The plot of the span up to now: band backgrounds, a grid every 10 dB, the readings joined
// by a line that breaks where a reading is unknown.
class Plot final : public QWidget {
public:
    explicit Plot(const State& state) : state_(state) {
        setObjectName("SignalPlot");
        setMinimumSize(420, 180);
    }

    void PaintOn(QPaintDevice& device, int width, int height) const {
        QPainter painter(&device);
        Draw(painter, QRectF(0, 0, width, height));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        Draw(painter, QRectF(rect()));
    }

private:
    void Draw(QPainter& painter, const QRectF& area) const {
        const double labelWidth = 34;
        const QRectF plot = area.adjusted(labelWidth, 4, -4, -4);
        const auto yOf = [&](int dbm) {
            return plot.bottom() - plot.height() * ScaleFraction(dbm);
        };
        painter.fillRect(area, QColor(0xFF, 0xFF, 0xFF));
        painter.fillRect(
            QRectF(plot.left(), yOf(DBM_HIGH), plot.width(), yOf(EDGE_GOOD) - yOf(DBM_HIGH)),
            QColor(0xE6, 0xF4, 0xE8));
        painter.fillRect(
            QRectF(plot.left(), yOf(EDGE_GOOD), plot.width(), yOf(EDGE_FAIR) - yOf(EDGE_GOOD)),
            QColor(0xFB, 0xF3, 0xDF));
        painter.fillRect(
            QRectF(plot.left(), yOf(EDGE_FAIR), plot.width(), yOf(DBM_LOW) - yOf(EDGE_FAIR)),
            QColor(0xF8, 0xE4, 0xE4));
        painter.setPen(QPen(QColor(0xC8, 0xCC, 0xD2), 1));
        QFont small = painter.font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
        painter.setFont(small);
        for (int dbm = -110; dbm <= -50; dbm += 10) {
            const double y = yOf(dbm);
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            painter.setPen(QColor(0x50, 0x50, 0x50));
            painter.drawText(QRectF(area.left(), y - 8, labelWidth - 4, 16),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(dbm));
            painter.setPen(QPen(QColor(0xC8, 0xCC, 0xD2), 1));
        }
        painter.drawRect(plot);
        if (state_.spanMs <= 0) {
            return;
        }
        const std::int64_t start = state_.nowMs - state_.spanMs;
        const auto xOf = [&](std::int64_t timeMs) {
            return plot.left() + plot.width() * static_cast<double>(timeMs - start) /
                                     static_cast<double>(state_.spanMs);
        };
        // One polyline per run of known readings. Not antialiased: a wide antialiased path
        // of ten minutes of readings costs several times a frame's budget.
        painter.setPen(QPen(QColor(0x1F, 0x4E, 0x96), 2));
        QPolygonF run;
        run.reserve(static_cast<qsizetype>(state_.points.size()));
        const auto flush = [&] {
            if (run.size() == 1) {
                painter.drawPoint(run.front());
            } else if (run.size() > 1) {
                painter.drawPolyline(run);
            }
            run.clear();
        };
        for (const SignalPoint& point : state_.points) {
            if (point.timeMs < start || !point.dbm) {
                flush();
                continue;
            }
            run.append(QPointF(xOf(point.timeMs), yOf(*point.dbm)));
        }
        flush();
    }

    const State& state_;
};

class Window final : public QWidget {
public:
    Window(QWidget* parent, std::function<void()> closed)
        : QWidget(parent, Qt::Tool), closed_(std::move(closed)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (closed_) {
            closed_();
        }
    }

private:
    std::function<void()> closed_;
};

}  // namespace

struct SignalView::Impl {
    std::function<void()> closed;
    State state;
    QPointer<Window> window;
    QLabel* value = nullptr;
    QLabel* note = nullptr;
    QLabel* span = nullptr;
    QLabel* statistics = nullptr;
    Gauge* gauge = nullptr;
    Plot* plot = nullptr;

    void Build(HostWindow* owner) {
        auto* parent = owner != nullptr ? static_cast<QWidget*>(owner->GetWidget()) : nullptr;
        window = new Window(parent, closed);
        window->setObjectName("SignalView");
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window);
        value = new QLabel(window);
        value->setObjectName("SignalValue");
        QFont big = value->font();
        big.setPointSizeF(big.pointSizeF() * 2.2);
        big.setBold(true);
        value->setFont(big);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        note = new QLabel(window);
        note->setObjectName("SignalNote");
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        gauge = new Gauge(state);
        plot = new Plot(state);
        span = new QLabel(window);
        statistics = new QLabel(window);
        statistics->setObjectName("SignalStatistics");
        layout->addWidget(value);
        layout->addWidget(note);
        layout->addWidget(gauge);
        layout->addWidget(span);
        layout->addWidget(plot, 1);
        layout->addWidget(statistics);
        window->resize(520, 380);
    }

    void Refresh() {
        if (window == nullptr) {
            return;
        }
        window->setWindowTitle(FromUtf8(state.texts.title));
        value->setText(FromUtf8(state.value));
        note->setText(FromUtf8(state.note));
        note->setVisible(!state.note.empty());
        span->setText(FromUtf8(state.texts.span));
        statistics->setText(FromUtf8(state.statistics));
        gauge->update();
        plot->update();
    }
};

SignalView::SignalView(std::function<void()> closed) : impl_(std::make_unique<Impl>()) {
    impl_->closed = std::move(closed);
}

SignalView::~SignalView() {
    delete impl_->window.data();
}

void SignalView::Show(HostWindow* owner, const SignalViewTexts& texts) {
    impl_->state.texts = texts;
    if (impl_->window == nullptr) {
        impl_->Build(owner);
    }
    impl_->Refresh();
    impl_->window->show();
    impl_->window->raise();
}

void SignalView::Close() {
    if (impl_->window != nullptr) {
        // Not through close(): that is the technician's closing, which calls `closed`.
        impl_->window->hide();
    }
}

bool SignalView::IsShown() const {
    return impl_->window != nullptr && impl_->window->isVisible();
}

void SignalView::SetReading(const std::string& value, std::optional<int> dbm,
                            const std::string& note) {
    impl_->state.value = value;
    impl_->state.dbm = dbm;
    impl_->state.note = note;
    impl_->Refresh();
}

void SignalView::SetTrace(std::vector<SignalPoint> points, std::int64_t nowMs, std::int64_t spanMs,
                          const std::string& statistics) {
    impl_->state.points = std::move(points);
    impl_->state.nowMs = nowMs;
    impl_->state.spanMs = spanMs;
    impl_->state.statistics = statistics;
    impl_->Refresh();
}

std::string SignalView::ValueText() const {
    return impl_->state.value;
}

std::string SignalView::NoteText() const {
    return impl_->state.note;
}

std::string SignalView::StatisticsText() const {
    return impl_->state.statistics;
}

void* SignalView::GetWidget() const {
    return impl_->window.data();
}

void SignalView::PaintPlotOffscreen(int width, int height, int frames) const {
    const Plot plot(impl_->state);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < frames; ++i) {
        plot.PaintOn(image, width, height);
    }
}

bool SignalView::SavePicture(const std::string& path) {
    if (impl_->window == nullptr) {
        return false;
    }
    impl_->window->resize(520, 380);
    return impl_->window->grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

}  // namespace dui
