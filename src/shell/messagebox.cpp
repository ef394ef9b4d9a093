#include "shell/messagebox.h"

#include "base/diagnostic.h"

#include "display/readoutpainter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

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

// A message that needs no box: recorded while a test answers, a diagnostic line while nobody
// may be asked. True when it was taken so.
bool takenWithoutBox(QWidget* parent, const QString& title, const QString& text) {
    if (recording) {
        shown().append({title, text, false, ownerWindow(parent)});
        return true;
    }
    if (unattended) {
        diag(title + QStringLiteral(": ") + text);
        return true;
    }
    return false;
}

// The largest text area a summary box may ask for on the screen of `window` (logical pixels):
// the screen's free area less the box's buttons, margins and frame, and at most 900 x 600.
QSize summaryRoom(QWidget* window) {
    constexpr int kFrameAndMargins = 60;  // pixels around the text, each way
    constexpr int kButtonsAndTitle = 110; // pixels below and above it
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return QSize(std::clamp(free.width() - kFrameAndMargins, 200, 900),
                 std::clamp(free.height() - kButtonsAndTitle, 120, 600));
}

// As Qt's about box: modeless on macOS (gone once closed), elsewhere waited for.
void present(std::unique_ptr<QDialog> box) {
#ifdef Q_OS_MACOS
    box->setAttribute(Qt::WA_DeleteOnClose);
    box.release()->show();
#else
    box->exec();
#endif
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
    if (takenWithoutBox(parent, title, text))
        return;
    // As Qt's about box: the application's icon, one OK button.
    std::unique_ptr<QMessageBox> box = build(parent, title, text);
    box->setStandardButtons(QMessageBox::Ok);
    const QIcon icon = box->windowIcon();
    box->setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
    present(std::move(box));
}

std::unique_ptr<QDialog> MessageBox::buildSummary(QWidget* parent, const QString& title,
                                                  const QString& text) {
    auto dialog = std::make_unique<QDialog>();
    attach(dialog.get(), parent);
    dialog->setObjectName(QStringLiteral("summaryBox"));
    dialog->setWindowTitle(title);
    auto* view = new QPlainTextEdit(text.trimmed(), dialog.get());
    view->setObjectName(QStringLiteral("summaryText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = fixedWidthFont();
    fixed.setPointSizeF(view->font().pointSizeF());
    view->setFont(fixed);
    view->setAccessibleName(title);
    // Large enough for the whole summary without scrolling.
    const QFontMetrics metrics(view->font());
    int widest = 0;
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // ... but never larger than the screen it opens on, less room for the buttons, the
    // margins and the window's frame: the verdict stands first, so it is seen even when the
    // rest must scroll.
    const QSize room = summaryRoom(ownerWindow(parent));
    view->setMinimumSize(std::min(widest + 4 * metrics.averageCharWidth(), room.width()),
                         std::min(int(lines.size() + 3) * (metrics.lineSpacing() + 1) +
                                      2 * int(view->document()->documentMargin()) +
                                      2 * view->frameWidth(),
                                  room.height()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog.get());
    QPushButton* copy = buttons->addButton(QObject::tr("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setAccessibleDescription(QObject::tr("Copy the summary to the clipboard."));
    QObject::connect(copy, &QPushButton::clicked, view,
                     [view] { QGuiApplication::clipboard()->setText(view->toPlainText()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(view);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    return dialog;
}

void MessageBox::summary(QWidget* parent, const QString& title, const QString& text) {
    if (!takenWithoutBox(parent, title, text))
        present(buildSummary(parent, title, text));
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
