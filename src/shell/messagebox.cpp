#include "shell/messagebox.h"

#include <QMessageBox>

namespace quorla {

namespace {
bool recording = false;
bool answer = false;
QList<MessageBox::Shown>& shown() {
    static QList<MessageBox::Shown> list;
    return list;
}
} // namespace

void MessageBox::about(QWidget* parent, const QString& title, const QString& text) {
    if (recording) {
        shown().append({title, text, false});
        return;
    }
    QMessageBox::about(parent, title, text);
}

bool MessageBox::question(const QString& title, const QString& text, bool yesIsDefault) {
    if (recording) {
        shown().append({title, text, true});
        return answer;
    }
    QMessageBox box;
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setText(text);
    return box.exec() == QMessageBox::Yes;
}

void MessageBox::setRecording(bool on) {
    recording = on;
}

void MessageBox::setAnswer(bool yes) {
    answer = yes;
}

QList<MessageBox::Shown> MessageBox::takeShown() {
    QList<Shown> taken;
    taken.swap(shown());
    return taken;
}

} // namespace quorla
