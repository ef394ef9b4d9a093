#include "cli/windowarguments.h"

#include <optional>
#include <QtGlobal>

namespace quorla {

namespace {

// An option of Qt's own (QGuiApplication, QApplication and the X11 platform), which Qt takes
// out of the arguments when the application object is made.
struct QtOption {
    const char* name; // with one dash; Qt takes the form with two dashes as well
    bool takesValue;  // the next argument is its value
};

constexpr QtOption kQtOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-session", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-display", true},
    {"-geometry", true},
    {"-title", true},
    {"-icon", true},
    {"-name", true},
    {"-reverse", false},
    {"-widgetcount", false},
    {"-nograb", false},
    {"-dograb", false},
    {"-testability", false},
};

// The options Qt also takes as "-name=value".
constexpr const char* kQtJoined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

const QtOption* qtOption(const QString& argument) {
    // Qt reads "--platform" as "-platform".
    const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    for (const QtOption& option : kQtOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

bool qtJoined(const QString& argument) {
    const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    for (const char* prefix : kQtJoined)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// The value of Qt's option `name` on the command line (the last one given), if any.
std::optional<QString> qtOptionValue(const QStringList& arguments, const char* name) {
    std::optional<QString> value;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        const QtOption* option = qtOption(a);
        if (!option || !option->takesValue)
            continue;
        if (i + 1 < arguments.size() && QLatin1String(option->name) == QLatin1String(name))
            value = arguments[i + 1];
        ++i;
    }
    return value;
}

} // namespace

WindowArguments windowArguments(const QStringList& arguments) {
    WindowArguments result;
    const auto wrong = [&result](const QString& why) {
        result.ask = WindowArguments::Ask::Wrong;
        result.error = why;
        result.files.clear();
        return result;
    };
    bool optionsEnd = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (optionsEnd || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            result.files << a;
        } else if (a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            result.ask = WindowArguments::Ask::Help;
            result.files.clear();
            return result;
        } else if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            result.ask = WindowArguments::Ask::Version;
            result.files.clear();
            return result;
        } else if (const QtOption* option = qtOption(a)) {
            if (option->takesValue && ++i >= arguments.size())
                return wrong(QStringLiteral("%1 needs a value (see quorla --help)").arg(a));
        } else if (!qtJoined(a)) {
            return wrong(QStringLiteral("unknown option %1 (see quorla --help)").arg(a));
        }
    }
    return result;
}

QStringList programArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString missingDisplay(const QStringList& arguments,
                       const std::function<QByteArray(const char*)>& environment) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt's X11 platform, the default here, ends the program when it finds no X server.
    QString platform = qtOptionValue(arguments, "-platform")
                           .value_or(QString::fromLocal8Bit(environment("QT_QPA_PLATFORM")));
    if (platform.isEmpty()) {
        // Qt may choose Wayland by itself in a Wayland session.
        if (!environment("WAYLAND_DISPLAY").isEmpty() ||
            environment("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland"))
            return QString();
        platform = QStringLiteral("xcb");
    }
    // Only X11 alone: a list of platforms ("xcb;offscreen") is Qt's to try in turn.
    if (platform.section(QLatin1Char(':'), 0, 0) != QLatin1String("xcb"))
        return QString();
    const QString display = qtOptionValue(arguments, "-display")
                                .value_or(QString::fromLocal8Bit(environment("DISPLAY")));
    if (!display.isEmpty())
        return QString();
    return QStringLiteral("no display to open the window on (DISPLAY is not set); "
                          "quorla measure needs none");
#else
    Q_UNUSED(arguments)
    Q_UNUSED(environment)
    return QString();
#endif
}

} // namespace quorla
