#include "measurement/utf8decoder.h"

namespace quorla {

namespace {

// The length of the sequence a lead byte starts; 0 for a continuation byte or a byte that can
// start none.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Where an unfinished sequence at the end of the data begins; the data's size when it ends on
// a whole character (or on bytes that can never become one).
int incompleteTail(const QByteArray& data) {
    const int n = data.size();
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(data[n - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead lies further back
        const int length = sequenceLength(byte);
        return length > back ? n - back : n;
    }
    return n;
}

} // namespace

QString Utf8Decoder::decode(const QByteArray& bytes) {
    QByteArray data = pending_ + bytes;
    const int cut = incompleteTail(data);
    pending_ = data.mid(cut);
    data.truncate(cut);
    return QString::fromUtf8(data);
}

QString Utf8Decoder::finish() {
    // What is held back is the start of one character: it stands for one replacement.
    const QString rest = pending_.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
    pending_.clear();
    return rest;
}

} // namespace quorla
