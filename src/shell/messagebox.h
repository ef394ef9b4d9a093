#pragma once

#include <functional>
#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

namespace quorla {

// Every message box of the program goes through here. Tests switch to recording: boxes are
// then not shown but remembered, and a question gets the answer the test set, so no test can
// hang on a modal box.
class MessageBox {
public:
    struct Shown {
        QString title;
        QString text;
        bool question = false;
        QWidget* owner = nullptr; // the window the box belongs to
        QStringList actions;      // the texts of its action buttons (summary boxes)
    };

    // A button of a summary box beside Copy and OK: it closes the box and then runs `run`.
    struct Action {
        QString text;       // its caption ("Make a corrected copy...")
        QString objectName; // the button's object name
        std::function<void()> run;
    };

    // Qt's about box (a single OK button) with the given title, belonging to the parent's window.
    static void about(QWidget* parent, const QString& title, const QString& text);
    // The end-of-run summary: its lines in a fixed-width font, so the figures stand in
    // columns, with a Copy button that puts the text on the clipboard, and OK.
    static void summary(QWidget* parent, const QString& title, const QString& text);
    // That box, built and not yet shown.
    static std::unique_ptr<QDialog> buildSummary(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 const QList<Action>& actions = {});
    // The summary box with action buttons.
    static void summary(QWidget* parent, const QString& title, const QString& text,
                        const QList<Action>& actions);
    // A Yes/No question belonging to the parent's window; true exactly when the answer is Yes.
    static bool question(QWidget* parent, const QString& title, const QString& text,
                         bool yesIsDefault);

    // The box as shown, not yet shown: a child of the parent's window (see attach).
    static std::unique_ptr<QMessageBox> build(QWidget* parent, const QString& title,
                                              const QString& text);
    // Makes the dialog belong to the owner's window: the window manager then stacks it above
    // that window and a modal dialog blocks it. When that window stays on top of others, so
    // does the dialog, or it could open hidden behind it while holding the keyboard.
    static void attach(QDialog* dialog, QWidget* owner);

    // While the program ends on a quit signal nobody may be there to answer, and the end must
    // not wait: boxes are then written as diagnostic lines instead of shown, and questions get
    // No.
    static void setUnattended(bool on);

    static void setRecording(bool on);
    // The answer the next questions get while recording (default No).
    static void setAnswer(bool yes);
    // The boxes shown since the last call, oldest first.
    static QList<Shown> takeShown();
    // While recording: runs the action of that text of the last box recorded with it, as a
    // click on its button would; false when no box offered it.
    static bool runAction(const QString& text);
};

} // namespace quorla
