/*
 * Sorts a command's arguments into paths and options in one pass, and turns the text of option
 * values into checked numbers or a standard. next(), takeWord() and value() share the position
 * at_, which only moves forward, so an argument taken as a value or a word does not turn up again
 * as a path.
 */
#include "batch/optionreader.h"

namespace quorla {

bool OptionReader::next() {
    while (++at_ < arguments_.size()) {
        const QString& argument = arguments_[at_];
        if (optionsEnd_ || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            paths_ << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd_ = true;
            continue;
        }
        // at_ now rests on the option that option() and value() read. After false it is past the
        // end, so neither may be called then.
        return true;
    }
    return false;
}

bool OptionReader::takeWord(QLatin1String word) {
    if (at_ + 1 >= arguments_.size() || arguments_[at_ + 1] != word)
        return false;
    ++at_;
    return true;
}

std::optional<OptionValue> OptionReader::value(const QStringList& known, QString* error) {
    const QString& argument = option();
    QString name = argument;
    std::optional<QString> value;
    // Only long names are split, at the first "=": "--jobs=a=b" gives "--jobs" and "a=b", while
    // "-j=4" is looked up whole. "--jobs=" gives an empty value and takes no further argument.
    if (const int eq = argument.indexOf(QLatin1Char('='));
        eq > 0 && argument.startsWith(QLatin1String("--"))) {
        name = argument.left(eq);
        value = argument.mid(eq + 1);
    }
    if (!known.contains(name)) {
        *error = QStringLiteral("unknown option %1").arg(name);
        return std::nullopt;
    }
    if (!value) {
        if (at_ + 1 >= arguments_.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        }
        // Taken whatever it looks like: "--stream -1" gives "-1", which streamValue() then
        // refuses.
        value = arguments_[++at_];
    }
    return OptionValue{name, *value};
}

std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    // Text such as "4x", or a number too large for an int, leaves ok false.
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> jobsValue(const QString& value, QString* error) {
    const std::optional<int> jobs = wholeNumber(value);
    if (!jobs || *jobs < 1 || *jobs > 1024) {
        *error =
            QStringLiteral("--jobs takes a whole number from 1 to 1024, not \"%1\"").arg(value);
        return std::nullopt;
    }
    return jobs;
}

std::optional<int> streamValue(const QString& value, QString* error) {
    const std::optional<int> stream = wholeNumber(value);
    if (!stream || *stream < 0 || *stream > 65535) {
        *error =
            QStringLiteral("--stream takes a stream's index (0, 1, ...), not \"%1\"").arg(value);
        return std::nullopt;
    }
    return stream;
}

std::optional<LoudnessStandard> standardValue(const QString& value, QString* error) {
    const std::optional<LoudnessStandard> standard = standardByOption(value);
    if (!standard)
        *error = QStringLiteral("--standard takes ebu, atsc, streaming or podcast, not \"%1\"")
                     .arg(value);
    return standard;
}

} // namespace quorla
