#pragma once

// A main window for benchmarks: private settings in a temporary data folder.
#include "shell/appcontext.h"
#include "shell/windowInit.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorla::bench {

class BenchWindow {
public:
    explicit BenchWindow(const nlohmann::ordered_json& members) {
        qputenv("XDG_DATA_HOME", home_.path().toUtf8());
        nlohmann::ordered_json record = {{"version", "1.0.1"},
                                         {"target", "-23"},
                                         {"truepeak", "-1"},
                                         {"inputdevice", "None"},
                                         {"always_on_top", false}};
        for (const auto& [key, value] : members.items())
            record[key] = value;
        const QString folder = home_.path() + "/Ostrel/Quorla";
        QDir().mkpath(folder);
        QFile file(folder + "/preferences.json");
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(record.dump()));
        file.close();
        window = std::make_unique<Mywindow>(&ctx_);
    }

    std::unique_ptr<Mywindow> window;

private:
    QTemporaryDir home_;
    AppContext ctx_{QString(), "Linux"};
};

} // namespace quorla::bench
