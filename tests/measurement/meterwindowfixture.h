#pragma once

// Helpers for tests that drive the main window's metering: private preferences and waiting
// on the event loop.
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"
#include "support/testenv.h"
#include "testpaths.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QThread>

namespace quorla::test {

// Writes a preferences file of the current version with the given members.
inline void writePrefs(const QString& folder, const nlohmann::ordered_json& members) {
    nlohmann::ordered_json record = {{"version", "1.0.1"},
                                     {"target", "-16"},
                                     {"truepeak", "-1"},
                                     {"inputdevice", "None"},
                                     {"always_on_top", false}};
    for (const auto& [key, value] : members.items())
        record[key] = value;
    QDir().mkpath(folder);
    QFile file(folder + "/preferences.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(record.dump(2)));
}

// Runs the event loop until the condition holds; false when it did not within the time.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline QImage panelImage(const QLabel* label) {
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QString statusText(const Mywindow& w) {
    return w.ui->label_status->text();
}

} // namespace quorla::test
