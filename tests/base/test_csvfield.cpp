// A text as one CSV field: quoted only when it must be, as RFC 4180 reads it back.
#include "base/csvfield.h"

#include <gtest/gtest.h>

using quorla::csvField;

TEST(CsvField, QuotedOnlyWhenASeparatorQuoteOrLineBreakIsInIt) {
    const struct {
        QString text;
        QByteArray field;
    } cases[] = {
        {"", ""},
        {"talk.wav", "talk.wav"},
        {" spaced out ", " spaced out "},
        {"a,b.wav", "\"a,b.wav\""},
        {"say \"hi\".flac", "\"say \"\"hi\"\".flac\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {QString::fromUtf8("Микрофон, 麦克风"), "\"" + QByteArray("Микрофон, 麦克风") + "\""},
        {QString::fromUtf8("café"), QByteArray("café")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.text.toStdString();
}
