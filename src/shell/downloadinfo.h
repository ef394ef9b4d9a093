#pragma once

#include "shell/uidialog.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

namespace quorla {

// The modeless progress dialog of a download ("Download info"), with a Cancel button below the
// label. It does not keep the program running: closing the main window quits even while the
// dialog is shown.
class downloadinfo : public QDialog {
    Q_OBJECT

public:
    downloadinfo();

    // Shows the text in the label and lets pending events through.
    void showpercentage(const QString& thetext);

    // Every text shown so far, oldest first (what the user saw, for checks).
    const QStringList& shownTexts() const { return shown_; }

    Ui_Dialog ui;
    QLabel* label = nullptr;
    QPushButton* cancelButton = nullptr; // object name "pushButton_cancel"

signals:
    // The user pressed Cancel: the download is to stop.
    void cancelRequested();

private:
    QStringList shown_;
};

} // namespace quorla
