/*
 * This is the Qt widget form of the port lamp: it paints the picture PlanPaint chooses for its
 * contents rectangle and enabled state. It loads pictures from the application's Qt resources and
 * turns the ring timer's repeating timeouts into RingElapsed calls. The two free functions convert
 * between QImage and TLedPicture, whose pixels are 24-bit RGB with one colour treated as
 * transparent.
 */
#include "serial/qt/CPortCtl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

TComLed::TComLed(QWidget* parent) : QWidget(parent) {
    resize(kDefaultSize, kDefaultSize);
    // Repeating, so RingElapsed runs once per interval until the timer is stopped.
    m_ringTimer.setSingleShot(false);
    connect(&m_ringTimer, &QTimer::timeout, this, [this] { RingElapsed(); });
}

TComLed::~TComLed() {
    Unbind();
}

void TComLed::ProcessMessages() {
    QCoreApplication::processEvents();
}

TLedPicture TComLed::LoadResourcePicture(const char* Name) {
    const QImage image(QStringLiteral(":/leds/%1.xpm").arg(QLatin1String(Name)));
    if (image.isNull()) {
        throw Exception(std::string("Resource ") + Name + " not found");
    }
    return LedPictureFromImage(image);
}

void TComLed::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // PlanPaint's choice depends on isEnabled, so an enable change must repaint.
        update();
    }
    QWidget::changeEvent(event);
}

void TComLed::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    const TPaintPlan plan =
        PlanPaint(area.left(), area.top(), area.width(), area.height(), isEnabled());
    if (!plan.Picture) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(plan.X, plan.Y, ImageFromLedPicture(*plan.Picture));
}

TLedPicture LedPictureFromImage(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    TLedPicture picture;
    picture.Width = rgb.width();
    picture.Height = rgb.height();
    picture.Pixels.reserve(static_cast<std::size_t>(picture.Width) *
                           static_cast<std::size_t>(picture.Height));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The alpha byte is dropped so pixels compare by colour alone: 0xFF00FF00 is stored as
            // 0x0000FF00.
            picture.Pixels.push_back(row[x] & 0xFFFFFFu);
        }
    }
    return picture;
}

QImage ImageFromLedPicture(const TLedPicture& picture) {
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
    const std::uint32_t transparent = picture.TransparentColor();
    for (int y = 0; y < picture.Height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t colour = picture.Pixel(x, y);
            // The transparent colour becomes 0, which is fully transparent in ARGB32; any other
            // colour gets alpha 0xFF, so 0x00FF00 becomes 0xFF00FF00.
            row[x] = colour == transparent ? 0u : (0xFF000000u | colour);
        }
    }
    return image;
}
