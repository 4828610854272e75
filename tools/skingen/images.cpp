/*
 * Draws the skin's button, switch, arrow and icon pictures in code and saves them as PNG files.
 * Each drawing function paints on a transparent image from Blank and returns it; WriteImages
 * collects them under their file names, saves them and reports the names that failed. Coordinates
 * are pixels of the fixed image sizes, so a changed size needs its shapes moved too.
 */
#include "tools/skingen/images.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

namespace skingen {

namespace {

const QColor CAPTION_GLYPH(255, 255, 255);
const QColor ARROW(70, 78, 90);

// The fill is needed because a new QImage of a given size holds uninitialised pixels.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Square caps lengthen an open line by half the pen width at both ends: at width 1.6 the "min"
// line from 13 to 23 covers 12.2 to 23.8.
QPen GlyphPen(const QColor& color, qreal width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// The caption buttons: a glyph centred on a transparent 36x34 face, on the dark caption band.
QImage CaptionButton(const std::string& kind) {
    QImage image = Blank(36, 34);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == "close") {
        // Only the close button gets an opaque face.
        painter.fillRect(image.rect(), QColor(196, 43, 28));
    }
    painter.setPen(GlyphPen(CAPTION_GLYPH, 1.6));
    const QPointF centre(18, 17);
    if (kind == "min") {
        painter.drawLine(QPointF(13, 17.5), QPointF(23, 17.5));
    } else if (kind == "max") {
        painter.drawRect(QRectF(13, 12, 10, 10));
    } else if (kind == "restore") {
        painter.drawRect(QRectF(12, 14, 9, 9));
        // The window behind shows only its uncovered edges: the line starts on the front square's
        // top edge at (15, 14) and ends on its right edge at (21, 20).
        painter.drawPolyline(QPolygonF(
            {QPointF(15, 14), QPointF(15, 11), QPointF(24, 11), QPointF(24, 20), QPointF(21, 20)}));
    } else {
        // The cross is drawn for "close" and for any kind not matched above.
        painter.drawLine(centre + QPointF(-5, -5), centre + QPointF(5, 5));
        painter.drawLine(centre + QPointF(-5, 5), centre + QPointF(5, -5));
    }
    return image;
}

// A slide switch: green track with the knob right when on, grey with the knob left when off.
QImage ChannelSwitch(bool on) {
    QImage image = Blank(44, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(3, 4, 38, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(46, 157, 79) : QColor(160, 166, 172));
    // A radius of half the track's height, 17 / 2, makes the ends full half circles.
    painter.drawRoundedRect(track, 8.5, 8.5);
    painter.setBrush(Qt::white);
    // Both positions leave a gap of 1.5 around the 14 wide knob: on, it spans 25.5 to 39.5 in a
    // track ending at 41; off, it starts at 4.5 in a track starting at 3.
    const qreal knobX = on ? track.right() - 15.5 : track.left() + 1.5;
    painter.drawEllipse(QRectF(knobX, track.top() + 1.5, 14, 14));
    return image;
}

QImage Arrow(bool left) {
    QImage image = Blank(22, 28);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ARROW);
    if (left) {
        painter.drawPolygon(QPolygonF({QPointF(14, 8), QPointF(14, 20), QPointF(7, 14)}));
    } else {
        // Mirror image of the left arrow about x = 11, the middle of the 22 wide image: 14 becomes
        // 8 and the tip moves from 7 to 15.
        painter.drawPolygon(QPolygonF({QPointF(8, 8), QPointF(8, 20), QPointF(15, 14)}));
    }
    return image;
}

// The program's icon: a terminal box with an antenna and radio waves.
QImage Icon() {
    QImage image = Blank(64, 64);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(31, 78, 121));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(12, 34, 40, 18), 4, 4);
    painter.setBrush(QColor(46, 157, 79));
    painter.drawEllipse(QRectF(17, 40, 6, 6));
    painter.drawEllipse(QRectF(27, 40, 6, 6));
    painter.setPen(GlyphPen(Qt::white, 3));
    painter.drawLine(QPointF(42, 34), QPointF(42, 16));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 30 plus
    // a span of 120 is centred on the top. Both arcs share the centre (42, 16), the antenna's tip.
    painter.drawArc(QRectF(34, 8, 16, 16), 30 * 16, 120 * 16);
    painter.drawArc(QRectF(28, 2, 28, 28), 40 * 16, 100 * 16);
    return image;
}

}  // namespace

// Returns the names that could not be saved, empty when all were. The folder must exist, as saving
// does not create it.
std::vector<std::string> WriteImages(const std::string& folder) {
    const std::vector<std::pair<std::string, QImage>> images = {
        {"minbtn.png", CaptionButton("min")},
        {"maxbtn.png", CaptionButton("max")},
        {"restorebtn.png", CaptionButton("restore")},
        {"closebtn.png", CaptionButton("close")},
        {"ch_enable.png", ChannelSwitch(true)},
        {"ch_disable.png", ChannelSwitch(false)},
        {"tab_left.png", Arrow(true)},
        {"tab_right.png", Arrow(false)},
        {"icon.png", Icon()},
    };
    std::vector<std::string> failed;
    for (const auto& [name, image] : images) {
        if (!image.save(QString::fromStdString(folder + "/" + name), "PNG")) {
            // One failure does not stop the remaining images from being written.
            failed.push_back(name);
        }
    }
    return failed;
}

}  // namespace skingen
