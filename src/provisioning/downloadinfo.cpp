/*
 * Sets up the progress dialog and, for each new text, updates the label, records it and runs
 * pending events so it repaints.
 */
#include "provisioning/downloadinfo.h"

#include <QCoreApplication>
#include <QLabel>

namespace quorla {

downloadinfo::downloadinfo() : QDialog(nullptr) {
    ui.setupUi(this);
    label = ui.label_info;
    setWindowTitle(QStringLiteral("Download info"));
}

void downloadinfo::showpercentage(const QString& thetext) {
    label->setText(thetext);
    shown_.append(thetext);
    QCoreApplication::processEvents();
}

} // namespace quorla
