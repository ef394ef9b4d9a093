// A program measuring a file the way Quorla does, for a test that kills it outright: prints the
// process ids of its FFmpeg runs once two of them run, then measures on.
//   measure_child FFMPEG FFPROBE FILE
#include "measurement/filemeasurement.h"

#include <cstdio>
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    quorla::FileMeasurement measurement(QString::fromLocal8Bit(argv[1]),
                                        QString::fromLocal8Bit(argv[2]),
                                        QString::fromLocal8Bit(argv[3]), 2);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<qint64> ids = measurement.processIds();
        if (measurement.runs() < 2 || ids.size() < 2)
            return;
        std::printf("%lld %lld\n", static_cast<long long>(ids[0]), static_cast<long long>(ids[1]));
        std::fflush(stdout);
        poll.stop();
    });
    QObject::connect(&measurement, &quorla::FileMeasurement::finished, &app,
                     [] { QCoreApplication::exit(0); });
    poll.start(20);
    measurement.start();
    return app.exec();
}
