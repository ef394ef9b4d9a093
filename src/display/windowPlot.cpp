// The main window's meter drawing and panel layout.
#include "display/meterarith.h"
#include "display/meterstyle.h"
#include "shell/appcontext.h"
#include "shell/diagnostic.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace quorla {

namespace {

using namespace meterstyle;

QPixmap blankPanel(const QLabel* panel) {
    const QRect frame = panel->frameGeometry();
    QPixmap image(frame.width(), frame.height());
    image.fill(background);
    return image;
}

QString readingText(const MeterReading& r) {
    return QStringLiteral("M: ") + r.M + QStringLiteral("\tS: ") + r.S + QStringLiteral("\tI: ") +
           r.I + QStringLiteral(" LUFS") + QStringLiteral("\tLRA: ") + r.LRA +
           QStringLiteral(" LU") + QStringLiteral("\tTP: ") + r.TPK + QStringLiteral(" dBFS");
}

// The graph line of one reading at column x, from its level up to the bottom edge; a warning
// reading fills the column. Left out when its level cannot be drawn.
void drawGraphLine(QPainter& painter, const MeterReading& r, bool warns,
                   std::optional<double> target, int x, int h) {
    painter.setPen(QPen(warns ? graphWarning : graph, graphPenWidth));
    double height = h;
    if (!warns) {
        const std::optional<double> level = readNumber(r.S);
        if (!level || !target)
            return;
        height = levelHeight(*level, *target, h);
    }
    const std::optional<int> top = toPixel(h - height);
    if (!top)
        return;
    painter.drawLine(x, *top, x, h);
}

} // namespace

void Mywindow::plot(const MeterReading& reading) {
    info_status(readingText(reading));

    const QString limit = prefs.text("truepeak").value_or(QString());
    const std::optional<double> target = readNumber(prefs.text("target").value_or(QString()));
    const bool warns = peakWarns(reading, limit);

    // Level bar: a rectangle rising n pixels from the bottom edge.
    QPixmap barImage = blankPanel(ui->label_current);
    {
        const int w = barImage.width();
        const int h = barImage.height();
        const std::optional<double> level = readNumber(reading.M);
        const double height = level && target ? levelHeight(*level, *target, h) : qQNaN();
        if (!std::isfinite(height)) {
            diag(QStringLiteral("WTF ") + readingText(reading));
        } else if (const std::optional<int> n = toPixel(height);
                   n && *n > 0 && !barImage.isNull()) {
            QPainter painter(&barImage);
            // Rows h - n to h - 1; a bar above the top edge fills the panel and no more.
            painter.fillRect(QRect(0, h, w, -std::min(*n, h)),
                             warns ? barWarning : meterstyle::bar);
        }
    }
    ui->label_current->setPixmap(barImage);

    // Graph: the last image moved one pixel left, the clean column entering at the right.
    const QRect frame = ui->label_plot->frameGeometry();
    const int w = frame.width();
    const int h = frame.height();
    if (w <= 0 || h <= 0)
        return;
    QPixmap image(w, h);
    if (oldimage.size() != image.size() || column.height() != h)
        image.fill(background);
    {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, oldimage, 1, 0, w - 1, h);
        painter.drawPixmap(w - 1, 0, column);
        drawGraphLine(painter, reading, warns, target, w - 1, h);
    }
    oldimage = image;
    ui->label_plot->setPixmap(image);
}

void Mywindow::resetplot(bool redraw) {
    const PlatformForm form = platformForm(_ctx->system());

    // Scale: outlined labels, stroked in black and filled light.
    QPixmap scale = blankPanel(ui->label_scale);
    if (!scale.isNull()) {
        QFont font(QString::fromLatin1(scaleFontFamily),
                   form == PlatformForm::Windows ? scaleFontPointsWindows : scaleFontPoints,
                   QFont::Bold, false);
        QPainterPath labels;
        for (int step = 0; step < kScaleSteps; ++step) {
            const QString text = scaleLabel(step);
            if (!text.isEmpty())
                labels.addText(QPointF(kLabelX, scaleLabelBaseline(step, scale.height())), font,
                               text);
        }
        QPainter painter(&scale);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.strokePath(labels, painter.pen());
        painter.fillPath(labels, labelBody);
    }
    ui->label_scale->setPixmap(scale);

    // Plot: band, grid and, with redraw, the history.
    QPixmap image = blankPanel(ui->label_plot);
    const int w = image.width();
    const int h = image.height();
    if (!image.isNull()) {
        QPainter painter(&image);
        painter.fillRect(QRect(0, bandTop(h), w, bandHeight(h)), targetBand);
        painter.setPen(QPen(grid, gridPenWidth));
        for (int line = 0; line < kGridLines; ++line)
            painter.drawLine(0, gridRow(line, h), w, gridRow(line, h));
        if (redraw) {
            const QString limit = prefs.text("truepeak").value_or(QString());
            const std::optional<double> target =
                readNumber(prefs.text("target").value_or(QString()));
            const std::size_t count = std::min<std::size_t>(std::size_t(w), last_values.size());
            for (std::size_t i = 0; i < count; ++i) {
                const MeterReading& r = last_values[i];
                drawGraphLine(painter, r, peakWarns(r, limit), target, w - int(i), h);
            }
        }
    }
    if (!redraw)
        last_values.clear();
    ui->label_plot->setPixmap(image);
    oldimage = image;
    column = image.isNull() ? QPixmap() : image.copy(0, 0, 1, h);

    // Bar: empty until the next reading.
    ui->label_current->setPixmap(blankPanel(ui->label_current));
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect inside = geometry();
    // The central area has been laid out for the new size before this handler runs.
    const CentralArea area{centralWidget()->height(), ui->label_scale->y()};
    const PanelLayout layout =
        panelLayout(inside.width(), inside.height(), platformForm(_ctx->system()), area);
    ui->label_scale->setFixedSize(ui->label_scale->width(), layout.panelHeight);
    ui->label_current->move(layout.currentX, ui->label_current->y());
    ui->label_current->setFixedSize(ui->label_current->width(), layout.panelHeight);
    ui->label_plot->setFixedSize(layout.plotWidth, layout.panelHeight);
    resetplot(true);
}

} // namespace quorla
