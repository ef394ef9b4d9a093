/*
 * Shows a download's progress as text and passes a press of Cancel on as a signal; stopping the
 * transfer is left to whoever is connected.
 */
#include "shell/downloadinfo.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace quorla {

downloadinfo::downloadinfo() : QDialog(nullptr) {
    ui.setupUi(this);
    label = ui.label_info;
    setWindowTitle(QStringLiteral("Download info"));
    setAttribute(Qt::WA_QuitOnClose, false);
    cancelButton = new QPushButton(QCoreApplication::translate("Dialog", "Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("pushButton_cancel"));
    cancelButton->setGeometry(QRect(221, 57, 80, 26)); // pixels, below the label's right end
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        // Disabled before the signal goes out, so that further clicks do not repeat the request.
        cancelButton->setEnabled(false);
        emit cancelRequested();
    });
}

void downloadinfo::showpercentage(const QString& thetext) {
    label->setText(thetext);
    shown_.append(thetext);
    // A click on Cancel can be handled inside this call, before it returns.
    QCoreApplication::processEvents();
}

} // namespace quorla
