#pragma once

// A main window for benchmarks: private settings in a temporary data folder.
#include "shell/appcontext.h"
#include "shell/windowInit.h"
#include "support/testenv.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace quorla::bench {

class BenchWindow {
    // Declared first so that they outlive the window, which saves its settings at its end.
    test::PrivateDataHome home_;
    AppContext ctx_{QString(), "Linux"};

public:
    explicit BenchWindow(const nlohmann::ordered_json& members) {
        nlohmann::ordered_json record = {{"target", "-23"},
                                         {"truepeak", "-1"},
                                         {"inputdevice", "None"},
                                         {"always_on_top", false}};
        for (const auto& [key, value] : members.items())
            record[key] = value;
        test::writePrefsFile(home_.quorlaFolder(), record);
        window = std::make_unique<Mywindow>(&ctx_);
    }

    std::unique_ptr<Mywindow> window;
};

} // namespace quorla::bench
