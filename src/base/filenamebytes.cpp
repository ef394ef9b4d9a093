/*
 * Carries file names that are not valid UTF-8 through QString without losing their malformed
 * bytes. The codec decodes each such byte to a lone low surrogate, which valid UTF-8 cannot
 * produce, and encodes it back to the same byte. useByteExactFileNames makes it the codec for
 * local 8-bit text. shownPath and pathFromShown translate between these surrogates and a readable
 * \xNN form.
 */
#include "base/filenamebytes.h"

#include <QByteArray>
#include <QTextCodec>

namespace quorla {

namespace {

constexpr ushort kEscapeBase = 0xDC00; // a byte b >= 0x80 is carried as kEscapeBase + b

// A low surrogate after a high one belongs to an ordinary character: U+1F480 is D83D DC80, and its
// second half must not be taken for byte 0x80.
bool isEscapedByte(const QChar* text, int i) {
    const ushort u = text[i].unicode();
    return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF &&
           !(i > 0 && text[i - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at `s` (at most `left` bytes), or 0.
int validSequence(const unsigned char* s, int left) {
    // Reads the first byte unchecked, so left must be at least 1.
    const unsigned c = s[0];
    if (c < 0x80)
        return 1;
    int n = 0;
    // The smallest code point that needs n bytes. C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    unsigned min = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n > left)
        return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    unsigned code = c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return n;
}

// Keeps no state between calls, so each must get a whole name: a sequence split over two calls
// would be escaped byte by byte.
class ByteExactCodec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (bytes kept)"); }
    // Not UTF-8's number: Qt's folder listing then asks this codec whether a name decodes.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState*) const override {
        QString out;
        out.reserve(length);
        const auto* s = reinterpret_cast<const unsigned char*>(in);
        int i = 0;
        while (i < length) {
            const int n = validSequence(s + i, length - i);
            if (n == 0) {
                // Only one byte is passed over, so decoding resumes at the next: E2 82 41 becomes
                // DCE2, DC82 and "A". The byte is at least 0x80, since ASCII is accepted as valid.
                out += QChar(ushort(kEscapeBase + s[i]));
                ++i;
                continue;
            }
            out += QString::fromUtf8(in + i, n);
            i += n;
        }
        return out;
    }
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override {
        QByteArray out;
        out.reserve(length);
        int start = 0; // of the run of ordinary text not yet added
        for (int i = 0; i < length; ++i) {
            if (!isEscapedByte(in, i))
                continue;
            // The run before an escaped byte is converted as one piece. It cannot end between the
            // halves of a surrogate pair, as isEscapedByte refuses the second half.
            out += QString(in + start, i - start).toUtf8();
            out += char(in[i].unicode() - kEscapeBase);
            start = i + 1;
        }
        out += QString(in + start, length - start).toUtf8();
        return out;
    }
};

} // namespace

// The static pointer means that repeated calls create and register a single codec.
void useByteExactFileNames() {
    static ByteExactCodec* codec = new ByteExactCodec; // Qt keeps the codecs for the program
    QTextCodec::setCodecForLocale(codec);
}

// Two hexadecimal digits always suffice, as the byte is 0x80 or more: DCE9 is shown as \xE9.
QString shownPath(const QString& path) {
    QString shown;
    const QChar* text = path.constData();
    for (int i = 0; i < path.size(); ++i) {
        if (isEscapedByte(text, i))
            shown += QStringLiteral("\\x") +
                     QString::number(text[i].unicode() - kEscapeBase, 16).toUpper();
        else
            shown += text[i];
    }
    return shown;
}

QString pathFromShown(const QString& shown) {
    QString path;
    for (int i = 0; i < shown.size(); ++i) {
        // The bound on i makes sure that both digits are there.
        if (shown[i] == QLatin1Char('\\') && i + 3 < shown.size() &&
            shown[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const uint byte = shown.mid(i + 2, 2).toUInt(&ok, 16);
            // Bytes below 0x80 are not escaped by the codec, so \x41 stays as the four characters
            // typed.
            if (ok && byte >= 0x80 && byte <= 0xFF) {
                path += QChar(ushort(kEscapeBase + byte));
                // With the loop's own step this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        path += shown[i];
    }
    return path;
}

} // namespace quorla
