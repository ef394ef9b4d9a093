#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// Decodes a byte stream that arrives in pieces. A character split between two pieces is kept
// back until it is whole; malformed bytes become U+FFFD and never stop the decoding.
class Utf8Decoder {
public:
    QString decode(const QByteArray& bytes);
    // What is still held back, as U+FFFD (the stream ended inside a character).
    QString finish();
    void reset() { pending_.clear(); }

private:
    QByteArray pending_;
};

} // namespace quorla
