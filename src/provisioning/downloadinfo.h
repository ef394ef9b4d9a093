#pragma once

#include "provisioning/uidialog.h"

#include <QDialog>
#include <QStringList>

class QLabel;

namespace quorla {

// The modeless progress dialog of a download ("Download info").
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

private:
    QStringList shown_;
};

} // namespace quorla
