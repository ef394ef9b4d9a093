#include "shell/messagebox.h"

#include "base/diagnostic.h"

#include <QIcon>
#include <QMessageBox>

namespace quorla {

namespace {
bool recording = false;
bool answer = false;
bool unattended = false;
QList<MessageBox::Shown>& shown() {
    static QList<MessageBox::Shown> list;
    return list;
}
QWidget* ownerWindow(QWidget* parent) {
    return parent ? parent->window() : nullptr;
}
} // namespace

void MessageBox::attach(QDialog* dialog, QWidget* owner) {
    QWidget* window = ownerWindow(owner);
    if (!dialog || !window)
        return;
    Qt::WindowFlags flags = dialog->windowFlags() | Qt::Dialog;
    if (window->windowFlags() & Qt::WindowStaysOnTopHint)
        flags |= Qt::WindowStaysOnTopHint;
    dialog->setParent(window, flags);
}

std::unique_ptr<QMessageBox> MessageBox::build(QWidget* parent, const QString& title,
                                               const QString& text) {
    auto box = std::make_unique<QMessageBox>();
    attach(box.get(), parent);
    box->setWindowTitle(title);
    box->setText(text);
    return box;
}

void MessageBox::about(QWidget* parent, const QString& title, const QString& text) {
    if (recording) {
        shown().append({title, text, false, ownerWindow(parent)});
        return;
    }
    if (unattended) {
        diag(title + QStringLiteral(": ") + text);
        return;
    }
    // As Qt's about box: the application's icon, one OK button; modeless on macOS.
    std::unique_ptr<QMessageBox> box = build(parent, title, text);
    box->setStandardButtons(QMessageBox::Ok);
    const QIcon icon = box->windowIcon();
    box->setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
#ifdef Q_OS_MACOS
    box->setAttribute(Qt::WA_DeleteOnClose);
    box.release()->show();
#else
    box->exec();
#endif
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          bool yesIsDefault) {
    if (recording) {
        shown().append({title, text, true, ownerWindow(parent)});
        return answer;
    }
    if (unattended) {
        diag(title + QStringLiteral(": ") + text + QStringLiteral(" No"));
        return false;
    }
    std::unique_ptr<QMessageBox> box = build(parent, title, text);
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

void MessageBox::setUnattended(bool on) {
    unattended = on;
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
