/*
 * Turns one file's measurement into a printable page and reads the source path back out of such a
 * page. reportOf() rounds the figures and finds the standard, reportLines() turns them into text,
 * and renderLoudnessReport() lays those lines out from top to bottom, with the graph below them,
 * into PDF bytes in memory. writeLoudnessReport() saves these bytes. The path travels in the XMP
 * metadata, escaped by xmlText() and unescaped by reportSource(), so those two must stay each
 * other's inverse.
 */
#include "report/loudnessreport.h"

#include "base/checkedsave.h"
#include "base/filenamebytes.h"
#include "display/filegraph.h"

#include <algorithm>
#include <cmath>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

namespace quorla {

namespace {

constexpr double kReadingSeconds = 0.1; // audio between two readings
constexpr int kResolution = 300;        // dots per inch of the page
constexpr double kSpanLU = 36;          // the graph's loudness axis, as the meter's
// The other 24 LU lie below: a target of -23 gives an axis from -11 down to -47.
constexpr double kAboveLU = 12;         // of it above the target
constexpr double kGridLU = 6;           // a labelled line every 6 LU

const QColor kInk(0x20, 0x20, 0x20);
const QColor kGrey(0x70, 0x70, 0x70);
const QColor kPass(0x1b, 0x7a, 0x2e);
const QColor kFail(0xb0, 0x1c, 0x1c);
// The last number is alpha: the band is translucent.
const QColor kBand(0x3c, 0xb0, 0x4c, 70);
const QColor kCurve(0x2a, 0x62, 0xb8);

// The report's face. Letter spacing set turns ligatures off: "fl" in a file name stays two
// letters, as text taken out of the PDF (search, copy) must read.
QFont reportFont(double points, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02); // 1/64 px is the least Qt keeps
    return font;
}

// A missing figure and NaN both read "none". Infinity is handled apart, so silence can read "-inf
// LUFS".
QString value(std::optional<double> v, const char* unit) {
    if (!v || std::isnan(*v))
        return QStringLiteral("none");
    if (std::isinf(*v))
        return *v < 0 ? QStringLiteral("-inf %1").arg(QLatin1String(unit))
                      : QStringLiteral("inf %1").arg(QLatin1String(unit));
    // As records keep Quorla's figures, which the verdict judges.
    return QStringLiteral("%1 %2").arg(QString::number(*v, 'f', 2), QLatin1String(unit));
}

QString dateText(const QDateTime& when) {
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("unknown");
}

// A time-axis step (s) that gives about `ticks` labelled ticks over `span` seconds.
double tickStep(double span, int ticks) {
    static const double steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                   600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    // The first step that needs no more than `ticks` intervals wins: for 600 s and 8 ticks, 60
    // gives 10 intervals and is too fine, so 120 is taken, with 5.
    for (double s : steps)
        if (span / s <= ticks)
            return s;
    // Beyond the table the step is a whole number of days: ten days at 8 ticks give 1.25, rounded
    // up to 2 days.
    return 86400 * std::ceil(span / 86400 / ticks);
}

QString clockText(double seconds) {
    // Rounded before it is split, so that carries come out right: 3599.6 becomes 3600 and reads
    // "1:00:00", not "59:60".
    const qint64 s = qint64(std::llround(seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

struct Verdict {
    QString text;
    QColor colour;
};
Verdict verdict(const LoudnessReport& r) {
    if (!r.standard)
        return {QStringLiteral("Verdict: not judged (no standard chosen)"), kInk};
    const QString v = standardVerdict(*r.standard, r.result.integrated, r.result.truePeak);
    // The colour hangs on the exact word "passed"; any other verdict text is printed in red.
    return {QStringLiteral("Verdict: ") + v, v == QLatin1String("passed") ? kPass : kFail};
}

void drawGraph(QPainter& p, const QRectF& area, const LoudnessReport& r, double unit) {
    const QFont small = reportFont(7);
    p.setFont(small);
    // Measured for the painter's device, so that widths and heights are in the page's own pixels
    // and not the screen's.
    const QFontMetricsF fm(small, p.device());
    // The left margin is as wide as the longest label expected. Below the plot, 2.6 text heights
    // are kept for the tick labels and the caption.
    const double left = area.left() + fm.horizontalAdvance(QStringLiteral("-100 ")) + unit;
    const QRectF plot(left, area.top(), area.right() - left, area.height() - fm.height() * 2.6);

    // The loudness axis: the meter's 36 LU around the target, or around the loudest moment.
    double top;
    if (r.target) {
        top = *r.target + kAboveLU;
    } else {
        // The floor when no reading has a finite short-term value. The top is then the next
        // multiple of 6 at least 3 LU above the loudest: -14.2 gives -11.2, rounded up to -6, so
        // the axis runs from -6 to -42. Without readings, -70 gives a top of -66.
        double loudest = -70;
        for (const FilePoint& pt : r.points)
            if (pt.S && std::isfinite(*pt.S))
                loudest = std::max(loudest, *pt.S);
        top = std::ceil((loudest + 3) / kGridLU) * kGridLU;
    }
    const double bottom = top - kSpanLU;
    // Device y grows downwards, hence the subtraction from the bottom edge. Values outside the
    // axis are held at its edges, so the band and the curve cannot leave the plot vertically.
    const auto y = [&](double lufs) {
        const double clamped = std::clamp(lufs, bottom, top);
        return plot.bottom() - (clamped - bottom) / kSpanLU * plot.height();
    };

    // Painted first, so that the grid, the target line and the curve stay visible on top of it.
    if (r.target) {
        p.fillRect(QRectF(QPointF(plot.left(), y(*r.target + r.bandTolerance)),
                          QPointF(plot.right(), y(*r.target - r.bandTolerance))),
                   kBand);
    }
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), unit * 0.6));
    // The small allowance keeps the topmost line despite rounding. Counting starts at the bottom,
    // 24 LU below the target with the default spans, so the fourth step falls on the target: -47,
    // -41, -35, -29, -23.
    for (double lu = bottom; lu <= top + 1e-9; lu += kGridLU) {
        p.drawLine(QPointF(plot.left(), y(lu)), QPointF(plot.right(), y(lu)));
        p.setPen(kGrey);
        const QString label = QString::number(lu, 'f', 0);
        p.drawText(QRectF(area.left(), y(lu) - fm.height() / 2, left - area.left() - unit * 2,
                          fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
        // The label changed the pen to grey text; the next grid line needs the light one again.
        p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), unit * 0.6));
    }
    if (r.target) {
        p.setPen(QPen(kPass, unit));
        p.drawLine(QPointF(plot.left(), y(*r.target)), QPointF(plot.right(), y(*r.target)));
    }

    // The readings fitted to columns of the plot's width; red where the true peak passes.
    const int columns = std::max(1, int(plot.width() / unit));
    const std::vector<GraphColumn> fitted = fitColumns(r.points, columns);
    // Taken from the number of columns returned, not the number asked for, so that they fill the
    // plot; the minimum of 1 avoids dividing by zero without readings.
    const double w = plot.width() / double(std::max<std::size_t>(1, fitted.size()));
    QPainterPath curve;
    bool open = false;
    for (std::size_t c = 0; c < fitted.size(); ++c) {
        const GraphColumn& col = fitted[c];
        const double x = plot.left() + (double(c) + 0.5) * w;
        // Marked before the check of S below, so a column without a drawable loudness still shows
        // its peak. The mark covers the top 4 % of the plot's height.
        if (r.truePeakLimit && col.peak > *r.truePeakLimit)
            p.fillRect(QRectF(plot.left() + double(c) * w, plot.top(), w, plot.height() * 0.04),
                       kFail);
        // A missing or infinite value, or one below the axis, breaks the curve, so that a quiet
        // stretch is a gap and not a line along the bottom edge. Values above the axis are kept
        // and drawn at the top.
        if (!col.S || !std::isfinite(*col.S) || *col.S < bottom) {
            open = false;
            continue;
        }
        const QPointF point(x, y(*col.S));
        // After a gap the curve starts a new piece instead of being joined across it.
        if (open)
            curve.lineTo(point);
        else
            curve.moveTo(point);
        open = true;
    }
    p.setPen(QPen(kCurve, unit * 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);

    p.setPen(QPen(kInk, unit * 0.8));
    p.drawRect(plot);

    // The time axis.
    const double span = double(r.points.size()) * kReadingSeconds;
    const double step = tickStep(span, 8);
    p.setPen(kGrey);
    // With no readings the span is 0, and t / span below would be 0 / 0, so no ticks are drawn.
    // 6000 readings make 600 s and a step of 120, with labels from 0:00 to 10:00.
    for (double t = 0; span > 0 && t <= span + 1e-9; t += step) {
        const double x = plot.left() + t / span * plot.width();
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + unit * 3));
        const QString label = clockText(t);
        const double lw = fm.horizontalAdvance(label);
        // Labels are centred on their ticks, but one near the right end is pulled in so that it
        // ends at the plot's edge.
        p.drawText(QPointF(std::clamp(x - lw / 2, plot.left() - lw / 2, plot.right() - lw),
                           plot.bottom() + unit * 3 + fm.ascent()),
                   label);
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + fm.height() * 1.4, plot.width(), fm.height()),
               Qt::AlignHCenter, QStringLiteral("time (m:ss), short-term loudness in LUFS"));
}

} // namespace

QString durationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("unknown");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(QString::number(seconds, 'f', 1));
    // Counted in whole tenths from here on, so that rounding carries into minutes and hours:
    // 119.96 becomes 1200 tenths and reads "2:00.0". 3723.4 is 37234 tenths: 1 hour, 2 minutes and
    // 03.4, or "1:02:03.4".
    const qint64 tenths = qint64(std::llround(seconds * 10));
    const qint64 h = tenths / 36000, m = (tenths / 600) % 60;
    const QString rest =
        QStringLiteral("%1.%2").arg((tenths / 10) % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(m).arg(rest);
}

LoudnessReport reportOf(const FileMeasurementResult& result, std::vector<FilePoint> points,
                        const QDateTime& fileDate, const QDateTime& measuredAt,
                        std::optional<double> target, std::optional<double> truePeakLimit) {
    LoudnessReport report;
    report.result = result;
    FileMeasurementResult& shown = report.result;
    // Rounded in the report's own copy; the caller's result keeps its precision. The verdict is
    // worked out from these copies later, so it cannot contradict the printed figures.
    for (std::optional<double>* figure : {&shown.integrated, &shown.range, &shown.truePeak,
                                          &shown.maxMomentary, &shown.maxShortTerm})
        *figure = shownFigure(*figure);
    report.points = std::move(points);
    report.fileDate = fileDate;
    report.measured = measuredAt;
    report.target = target;
    report.truePeakLimit = truePeakLimit;
    // A standard needs both values; with either one missing the report is not judged.
    if (target && truePeakLimit)
        report.standard = matchingStandard(*target, *truePeakLimit);
    report.bandTolerance = report.standard ? report.standard->tolerance : 1;
    report.version = QStringLiteral(QUORLA_VERSION);
    return report;
}

// The order is a contract with renderLoudnessReport(), which styles lines by index: 0 the title, 1
// the file name, 2 to 4 the plain facts, 5 the standard, 6 the coloured verdict, and 7 onwards the
// figures. A line inserted before the figures shifts these styles.
QStringList reportLines(const LoudnessReport& r) {
    const FileMeasurementResult& m = r.result;
    QStringList lines;
    lines << QStringLiteral("Loudness report");
    lines << QFileInfo(m.path).fileName();
    lines << QStringLiteral("Duration: ") +
                 (m.duration ? durationText(*m.duration) : QStringLiteral("unknown"));
    lines << QStringLiteral("File date: ") + dateText(r.fileDate);
    lines << QStringLiteral("Measured: ") + dateText(r.measured);
    lines << QStringLiteral("Standard: ") +
                 (r.standard ? standardDescription(*r.standard) : QStringLiteral("none"));
    lines << verdict(r).text;
    lines << QStringLiteral("Integrated loudness (I): ") + value(m.integrated, "LUFS");
    lines << QStringLiteral("Loudness range (LRA): ") + value(m.range, "LU");
    lines << QStringLiteral("True peak (TP): ") + value(m.truePeak, "dBTP");
    lines << QStringLiteral("Maximum momentary loudness: ") + value(m.maxMomentary, "LUFS");
    lines << QStringLiteral("Maximum short-term loudness: ") + value(m.maxShortTerm, "LUFS");
    return lines;
}

namespace {

// The ampersand goes first; replaced later, it would also escape the ones in "&lt;" and "&gt;".
QString xmlText(QString text) {
    return text.replace('&', QLatin1String("&amp;"))
        .replace('<', QLatin1String("&lt;"))
        .replace('>', QLatin1String("&gt;"));
}

// The three texts are filled in by a single arg() call, so a file name that itself contains "%2"
// or "%3" is left as it is.
QByteArray reportMetadata(const QString& title, const QString& creator, const QString& source) {
    return QStringLiteral("<?xpacket begin=\"\xFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "<rdf:Description rdf:about=\"\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                          "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt>"
                          "</dc:title>\n"
                          "<dc:source>%2</dc:source>\n"
                          "<xmp:CreatorTool>%3</xmp:CreatorTool>\n"
                          "</rdf:Description>\n"
                          "</rdf:RDF>\n"
                          "</x:xmpmeta>\n"
                          "<?xpacket end=\"r\"?>")
        .arg(xmlText(title), xmlText(source), xmlText(creator))
        .toUtf8();
}

} // namespace

// Looks for the first such element in the raw bytes without parsing the PDF, so it depends on the
// metadata being stored uncompressed and on the tag being spelt as reportMetadata() writes it.
std::optional<QString> reportSource(const QByteArray& pdf) {
    static const QByteArray open("<dc:source>");
    static const QByteArray close("</dc:source>");
    const int start = pdf.indexOf(open);
    const int end = start < 0 ? -1 : pdf.indexOf(close, start);
    if (end < 0)
        return std::nullopt;
    QString text = QString::fromUtf8(pdf.mid(start + open.size(), end - start - open.size()));
    // The ampersand comes last, the reverse of xmlText(): a name holding "&lt;" literally is
    // stored as "&amp;lt;" and must come back as "&lt;", not as "<".
    return text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

bool writeLoudnessReport(const QString& path, const LoudnessReport& r, QString* error) {
    // Made in memory and saved whole: a report that cannot be written leaves an older file
    // of that name as it was.
    QByteArray bytes;
    // Saving is reached only after rendering has succeeded.
    return renderLoudnessReport(r, &bytes, error) && checkedSave(path, bytes, error);
}

// `out` is assigned only on success, and `error` is written only on failure; both must point to
// real objects.
bool renderLoudnessReport(const LoudnessReport& r, QByteArray* out, QString* error) {
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&bytes);
    pdf.setTitle(QStringLiteral("Loudness report: ") + QFileInfo(r.result.path).fileName());
    pdf.setCreator(QStringLiteral("Quorla ") + r.version);
    // Empty when the file no longer exists; the path as measured is then named instead.
    const QString canonical = QFileInfo(r.result.path).canonicalFilePath();
    // Title and creator are read back from the writer, so they must be set before this.
    pdf.setDocumentXmpMetadata(reportMetadata(
        pdf.title(), pdf.creator(), shownPath(canonical.isEmpty() ? r.result.path : canonical)));
    // Page size, margins and resolution are settled before painting begins, as the page rectangle
    // and all positions below are derived from them.
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    pdf.setResolution(kResolution);
    QPainter p;
    if (!p.begin(&pdf)) {
        *error = QStringLiteral("the PDF could not be started");
        return false;
    }
    const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    const double unit = kResolution / 72.0; // one typographic point, in device pixels
    const QStringList lines = reportLines(r);
    double yPos = 0;
    // Prints one line at yPos and moves yPos below it, so the order of the calls is the layout.
    // Text that is too wide loses its middle, which keeps both the start of a path and the file's
    // ending.
    const auto line = [&](const QString& text, double points, bool bold, const QColor& colour,
                          double after) {
        const QFont font = reportFont(points, bold);
        p.setFont(font);
        p.setPen(colour);
        const QFontMetricsF fm(font, &pdf);
        const QString shown = fm.elidedText(text, Qt::ElideMiddle, page.width());
        p.drawText(QPointF(0, yPos + fm.ascent()), shown);
        yPos += fm.height() + after * unit;
    };
    line(lines[0], 20, true, kInk, 6);
    line(lines[1], 13, true, kInk, 1);
    line(r.result.path, 8, false, kGrey, 8);
    for (int i = 2; i <= 4; ++i)
        line(lines[i], 10, false, kInk, 2);
    yPos += 6 * unit;
    line(lines[5], 10, false, kInk, 2);
    line(lines[6], 11, true, verdict(r).colour, 8);
    for (int i = 7; i < lines.size(); ++i)
        line(lines[i], 10, false, kInk, 2);
    yPos += 10 * unit;
    line(QStringLiteral("Short-term loudness over the whole file"), 11, true, kInk, 4);
    // At most 42 % of the page, about 311 of A4's 740 usable points, and less when the text above
    // has taken more. The 30 points held back are for the colour note and the footer.
    const double graphHeight = std::min(page.height() - yPos - 30 * unit, page.height() * 0.42);
    drawGraph(p, QRectF(0, yPos, page.width(), graphHeight), r, unit);
    yPos += graphHeight + 6 * unit;
    if (r.target) {
        line(QStringLiteral("Green: the target %1 LUFS ± %2 LU%3.")
                 .arg(QString::number(*r.target, 'f', 0), QString::number(r.bandTolerance, 'g', 3),
                      r.truePeakLimit ? QStringLiteral("; red: true peak above %1 dBTP")
                                            .arg(QString::number(*r.truePeakLimit, 'f', 0))
                                      : QString()),
             8, false, kGrey, 2);
    }
    // Placed from the bottom of the page and not from yPos, so it stays put whatever the height of
    // the text above.
    p.setFont(reportFont(7));
    p.setPen(kGrey);
    p.drawText(QRectF(0, page.height() - 12 * unit, page.width(), 12 * unit),
               Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Quorla %1, EBU R128 measurement by FFmpeg's ebur128 filter")
                   .arg(r.version));
    // Ending the painter completes the PDF, so the buffer is copied only afterwards.
    if (!p.end()) {
        *error = QStringLiteral("the PDF could not be finished");
        return false;
    }
    *out = bytes.data();
    return true;
}

} // namespace quorla
