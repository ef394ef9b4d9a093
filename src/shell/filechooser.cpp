/*
 * Asks the user for file paths through Qt's dialogs, or hands out a prepared path while answering
 * is on. The switch and the prepared path are shared by all calls, and each path serves one
 * chooser only.
 */
#include "shell/filechooser.h"

#include "shell/messagebox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quorla {

namespace {
bool answering = false;
// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
QString& answer() {
    static QString path;
    return path;
}

// The swap empties the stored path, so a second chooser without a new answer sees Cancel. This
// also ends saveFile's loop after a No.
QString takeAnswer() {
    QString path;
    path.swap(answer());
    return path;
}
} // namespace

QString FileChooser::openFile(QWidget* parent, const QString& title, const QString& filter) {
    if (answering)
        return takeAnswer();
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString FileChooser::saveFile(QWidget* parent, const QString& title, const QString& suggested,
                              const QString& filter, const QString& suffix) {
    QString offered = suggested;
    for (;;) {
        // The dialog's own question would come before the suffix is added, and miss the file
        // the suffix names: the one question is asked here, after it.
        const QString chosen =
            answering ? takeAnswer()
                      : QFileDialog::getSaveFileName(parent, title, offered, filter, nullptr,
                                                     QFileDialog::DontConfirmOverwrite);
        if (chosen.isEmpty())
            return QString();
        const QString path = withSuffix(chosen, suffix);
        if (!QFileInfo::exists(path))
            return path;
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QDir::toNativeSeparators(path));
        if (MessageBox::question(parent, title, question, false))
            return path;
        offered = path;
    }
}

// "take" with "png" becomes "take.png", but "mix.v2" stays as it is, because "v2" counts as its
// suffix.
QString FileChooser::withSuffix(const QString& path, const QString& suffix) {
    if (suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

void FileChooser::setAnswering(bool on) {
    answering = on;
}

void FileChooser::setAnswer(const QString& path) {
    answer() = path;
}

} // namespace quorla
