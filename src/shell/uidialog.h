#pragma once

#include <QDialog>
#include <QLabel>

namespace quorla {

// The layout of the download progress dialog, in the form Qt's user-interface compiler gives.
class Ui_Dialog {
public:
    QLabel* label_info = nullptr;

    void setupUi(QDialog* Dialog);
    void retranslateUi(QDialog* Dialog);
};

} // namespace quorla
