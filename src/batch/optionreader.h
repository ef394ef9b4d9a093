#pragma once

#include "measurement/loudnessstandards.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// What a command's arguments read to: its options, or why they cannot be taken.
template <typename Options> struct ParsedOptions {
    std::optional<Options> options;
    QString error; // one line, for the user
};

// An option that takes a value, as given.
struct OptionValue {
    QString name;  // "--jobs", "-j"
    QString value; // "4"
};

// Walks the arguments of one of the program's commands in their order, the way every command
// reads them. An argument that does not begin with "-", "-" alone, and every argument after
// "--" is a path; every other argument is an option, which the command reads where next()
// stops: a flag by option() alone, an option with a value by value().
class OptionReader {
public:
    explicit OptionReader(QStringList arguments) : arguments_(std::move(arguments)) {}

    // Moves to the next option, taking the paths before it; false when no option is left.
    bool next();
    // The option as given ("--jobs=4", "--force").
    const QString& option() const { return arguments_[at_]; }
    // Takes the next argument as a word of this option when it is `word` ("--album all"), so
    // that it is no path; whether it did.
    bool takeWord(QLatin1String word);
    // The option's name and value: the value after "=" for a long name ("--jobs=4"), else the
    // next argument ("--jobs 4", "-j 4"). Nothing, with the reason for the user in `error`,
    // when the name is not one of `known` or no value follows it.
    std::optional<OptionValue> value(const QStringList& known, QString* error);
    // The paths in their order: all of them once next() has answered false.
    const QStringList& paths() const { return paths_; }

private:
    QStringList arguments_;
    int at_ = -1; // the argument read last
    bool optionsEnd_ = false;
    QStringList paths_;
};

// Sets `target` to a value read, when there is one; whether there was.
template <typename T> bool setFrom(T& target, const std::optional<T>& read) {
    if (!read)
        return false;
    target = *read;
    return true;
}

// A whole number as an option's value gives it; nothing for any other text.
std::optional<int> wholeNumber(const QString& text);

// The values of the options the measuring commands share. Each gives the value, or nothing
// with the reason for the user in `error`.
// --jobs: workers at once, a whole number from 1 to 1024.
std::optional<int> jobsValue(const QString& value, QString* error);
// --stream: a stream's index as FFmpeg numbers them, 0 to 65535.
std::optional<int> streamValue(const QString& value, QString* error);
// --standard: one of the standards by its option's name (ebu, atsc, streaming, podcast).
std::optional<LoudnessStandard> standardValue(const QString& value, QString* error);

} // namespace quorla
