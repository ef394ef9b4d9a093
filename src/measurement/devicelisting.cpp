/*
 * Turns the bytes of a device listing into device records, and those records into chooser texts
 * and capture arguments. parseDeviceListing decodes the bytes, splits them into lines and hands
 * them to the one parser for the platform; a listing without device lines gives an empty list,
 * while an absent result means that it could not be read. chooserLabels works on names alone and
 * gives one text per name in the same order, so positions in the two lists match. Nothing is kept
 * between calls.
 */
#include "measurement/devicelisting.h"

#include "base/utf8text.h"
#include "measurement/outputlines.h"

#include <algorithm>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace quorla {

namespace {

// Cuts the name out by its surrounding quotes and spaces: `[x] "Mic (USB)" (audio)` leaves `Mic
// (USB)" (audio)` after the opening quote, then `Mic (USB)`. Without a closing quote followed by a
// space, the rest of the line stays in the name.
std::optional<DeviceRecord> windowsDevice(const QString& line) {
    const QString open = QStringLiteral(" \"");
    const int start = line.indexOf(open);
    if (start < 0)
        return std::nullopt;
    QString name = line.mid(start + open.size());
    const int next = name.indexOf(open);
    if (next >= 0)
        name.truncate(next);
    const int close = name.indexOf(QStringLiteral("\" "));
    if (close >= 0)
        name.truncate(close);
    // captureInput reads only the name for Windows, so this number is a filler.
    return DeviceRecord{name, QStringLiteral("0")};
}

std::optional<QList<DeviceRecord>> windowsDevices(const QStringList& lines) {
    QList<DeviceRecord> devices;
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String("(audio")) ||
            line.contains(QLatin1String("Alternative name")))
            continue;
        const std::optional<DeviceRecord> device = windowsDevice(line);
        if (!device)
            return std::nullopt;
        devices.append(*device);
    }
    return devices;
}

std::optional<QList<DeviceRecord>> macDevices(const QStringList& lines) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<DeviceRecord> devices;
    // Stays set once the heading is seen; "indev" lines before it are skipped.
    bool audio = false;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("AVFoundation audio devices"))) {
            audio = true;
            continue;
        }
        if (!audio || !line.contains(QLatin1String("indev")))
            continue;
        const QStringList tokens = line.split(blanks, Qt::SkipEmptyParts);
        // `[AVFoundation indev @ 0x1] [0] Built-in Mic` splits into seven tokens: the fifth is
        // `[0]`, and the name is joined from the sixth on, with single spaces.
        if (tokens.size() < 5)
            return std::nullopt;
        QString num = tokens[4];
        num.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        devices.append({tokens.mid(5).join(QLatin1Char(' ')), num});
    }
    return devices;
}

// "* name [description] (none)" or "  name [description] (none)"; the heading and any other
// line are not sources.
std::optional<QList<DeviceRecord>> pulseDevices(const QStringList& lines) {
    // The description group is greedy, so `* src [Mic [USB]] (none)` gives `Mic [USB]`. Without
    // brackets the group is empty and pulseSourceRecord falls back to the name.
    static const QRegularExpression source(
        QStringLiteral("^[ *] (\\S+)(?: \\[(.*)\\])?(?: \\([^()]*\\))?\\s*$"));
    QList<DeviceRecord> devices;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = source.match(line);
        if (!match.hasMatch())
            continue;
        devices.append(pulseSourceRecord(match.captured(1), match.captured(2)));
    }
    return devices;
}

} // namespace

DeviceRecord pulseSourceRecord(const QString& name, const QString& description) {
    return {description.isEmpty() ? name : description, name};
}

QString captureInput(PlatformForm form, const DeviceRecord& device) {
    return form == PlatformForm::Windows ? device.device : device.num;
}

// For "Mic", "Mic (2)", "Mic" the third has count 2, finds "Mic (2)" taken and becomes "Mic (3)".
// A first "None" has count 1, so its search starts at 2 and gives "None (2)".
QStringList chooserLabels(const QStringList& names) {
    QSet<QString> taken{QStringLiteral("None")}; // the chooser's own last item
    QHash<QString, int> seen;                    // devices of each name so far
    QStringList labels;
    for (const QString& name : names) {
        const int count = ++seen[name];
        QString label = count == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(count);
        // A text already taken (by a device whose own name looks numbered, or "None") moves on
        // to the next free number.
        for (int n = std::max(count, 2); taken.contains(label); ++n)
            label = QStringLiteral("%1 (%2)").arg(name).arg(n);
        taken.insert(label);
        labels.append(label);
    }
    return labels;
}

std::optional<QList<DeviceRecord>> parseDeviceListing(PlatformForm form, const QByteArray& bytes) {
    const std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        return std::nullopt;
    const QStringList lines = splitOutputLines(*text);
    switch (form) {
    case PlatformForm::Windows:
        return windowsDevices(lines);
    case PlatformForm::MacOS:
        return macDevices(lines);
    case PlatformForm::Linux:
        return pulseDevices(lines);
    }
    // Reached only when the form is none of the values handled above.
    return std::nullopt;
}

} // namespace quorla
