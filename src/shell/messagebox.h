#pragma once

#include <QList>
#include <QString>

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
    };

    // Qt's about box (a single OK button) with the given parent and title.
    static void about(QWidget* parent, const QString& title, const QString& text);
    // A parentless Yes/No question; true exactly when the answer is Yes.
    static bool question(const QString& title, const QString& text, bool yesIsDefault);

    static void setRecording(bool on);
    // The answer the next questions get while recording (default No).
    static void setAnswer(bool yes);
    // The boxes shown since the last call, oldest first.
    static QList<Shown> takeShown();
};

} // namespace quorla
