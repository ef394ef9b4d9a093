#include "provisioning/downloadinfo.h"

#include "shell/messagebox.h"

#include <QCoreApplication>
#include <QLabel>

namespace quorla {

downloadinfo::downloadinfo(QWidget* owner) : QDialog(nullptr) {
    MessageBox::attach(this, owner);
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
