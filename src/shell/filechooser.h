#pragma once

#include <QString>

class QWidget;

namespace quorla {

// Every file chooser of the program goes through here, like the message boxes: tests switch
// to answering, and a chooser then returns the path the test gave (an empty one, or none
// given, is Cancel) instead of opening a dialog.
class FileChooser {
public:
    // A file to open; empty when the user cancelled.
    static QString openFile(QWidget* parent, const QString& title, const QString& filter);
    // A file to write, offered under `suggested`; empty when the user cancelled. A name chosen
    // without a suffix gets `suffix` ("png"). When the file so named exists, the user is asked
    // through MessageBox whether to replace it; No offers the chooser again.
    static QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                            const QString& filter, const QString& suffix);
    // The path with `suffix` added when its file name has none.
    static QString withSuffix(const QString& path, const QString& suffix);

    static void setAnswering(bool on);
    // The path the next chooser returns while answering.
    static void setAnswer(const QString& path);
};

} // namespace quorla
