/*
 * Builds the progress dialog: setupUi gives it a size and one label at a fixed place, with no
 * layout to move it on resizing, then calls retranslateUi, which sets only the texts.
 */
#include "shell/uidialog.h"

#include <QCoreApplication>

namespace quorla {

void Ui_Dialog::setupUi(QDialog* Dialog) {
    if (Dialog->objectName().isEmpty())
        Dialog->setObjectName(QStringLiteral("Dialog"));
    Dialog->resize(324, 89); // pixels
    label_info = new QLabel(Dialog);
    label_info->setObjectName(QStringLiteral("label_info"));
    label_info->setGeometry(QRect(20, 30, 281, 21)); // pixels
    retranslateUi(Dialog);
    QMetaObject::connectSlotsByName(Dialog);
}

void Ui_Dialog::retranslateUi(QDialog* Dialog) {
    Dialog->setWindowTitle(QCoreApplication::translate("Dialog", "Dialog"));
    label_info->setText(QCoreApplication::translate("Dialog", "downloading"));
}

} // namespace quorla
