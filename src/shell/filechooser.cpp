#include "shell/filechooser.h"

#include <QFileDialog>

namespace quorla {

namespace {
bool answering = false;
QString& answer() {
    static QString path;
    return path;
}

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
                              const QString& filter) {
    if (answering)
        return takeAnswer();
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void FileChooser::setAnswering(bool on) {
    answering = on;
}

void FileChooser::setAnswer(const QString& path) {
    answer() = path;
}

} // namespace quorla
