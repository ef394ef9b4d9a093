// A program running the engine's live run of an analyser, for a test that kills it outright.
//   engine_child SETTINGS_FOLDER PROGRAM [ARGUMENT...]
// It also serves as the engine test's measuring process.
#include "engine/engine.h"
#include "measurement/measuringworker.h"
#include "prefs/prefs.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    if (quorla::MeasuringWorker::requested(argc, argv))
        return quorla::MeasuringWorker::run(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    quorla::Prefs prefs(QStringLiteral("Linux"), QString::fromLocal8Bit(argv[1]));
    quorla::Engine engine(prefs);
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    engine.startRun(QString::fromLocal8Bit(argv[2]), arguments);
    return app.exec();
}
