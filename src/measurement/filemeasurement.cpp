#include "measurement/filemeasurement.h"

#include "base/decimaltext.h"
#include "measurement/fileanalyser.h"
#include "measurement/filemeasure.h"
#include "measurement/integrationtext.h"
#include "measurement/loudnessintegrator.h"

#include <cmath>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorla {

// One FFmpeg run over the whole file: its output, the maxima and the time measured so far.
struct FileMeasurement::Run {
    FileAnalyser* analyser = nullptr;
    FileRunOutput output;
    LoudnessIntegrator integrator;
    int readings = 0;
    double lastTime = 0; // s, of the newest reading
    int percent = -1;    // last progress told
};

namespace {

// A value of FFmpeg's summary by its label ("I", "LRA", "Peak"): "    I:   -23.0 LUFS".
std::optional<double> summaryNumber(const QString& summary, const char* label) {
    const QRegularExpression pattern(QStringLiteral("^\\s*%1:\\s*(\\S+)\\s")
                                         .arg(QRegularExpression::escape(QLatin1String(label))),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = pattern.match(summary);
    if (!m.hasMatch())
        return std::nullopt;
    return readDecimal(m.captured(1).toStdString());
}

std::optional<double> finiteOrNothing(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

FileMeasurement::FileMeasurement(QString ffmpeg, QString /*ffprobe*/, QString path, int /*jobs*/,
                                 QObject* parent)
    : QObject(parent), ffmpeg_(std::move(ffmpeg)), path_(std::move(path)) {
    qRegisterMetaType<quorla::FileMeasurementResult>();
}

FileMeasurement::~FileMeasurement() {
    if (run_) {
        delete run_->analyser; // ends FFmpeg and waits for it
        delete run_;
    }
}

void FileMeasurement::start() {
    if (run_ || done_)
        return;
    run_ = new Run;
    run_->integrator.clear();
    run_->analyser = new FileAnalyser(ffmpeg_, fileMeteringArguments(path_));
    connect(run_->analyser, &FileAnalyser::outputReady, this, &FileMeasurement::takeOutput);
    connect(run_->analyser, &FileAnalyser::finished, this,
            [this](int exitCode, QProcess::ExitStatus status, const QString& startError) {
                end(exitCode, status == QProcess::CrashExit, startError);
            });
    run_->analyser->start();
}

void FileMeasurement::takeOutput() {
    if (!run_ || done_)
        return;
    run_->output.append(run_->analyser->takeOutput());
    if (!run_->output.batchReady())
        return;
    const QList<MeterReading> batch = run_->output.takeBatch().readings;
    if (batch.isEmpty())
        return;
    for (const MeterReading& reading : batch) {
        const IntegratorInput in = integratorInput(reading);
        run_->integrator.add(in.momentary, in.shortTerm, in.channelPeaks);
        run_->lastTime = readDecimal(reading.time.toStdString()).value_or(run_->lastTime);
    }
    run_->readings += int(batch.size());
    emit readings(batch);
    if (const std::optional<int> percent = progressPercent(run_->lastTime, run_->output.duration());
        percent && *percent != run_->percent) {
        run_->percent = *percent;
        emit progress(*percent);
    }
}

void FileMeasurement::end(int exitCode, bool crashed, const QString& startError) {
    if (!run_ || done_)
        return;
    FileMeasurementResult result;
    result.path = path_;
    if (!startError.isEmpty()) {
        result.error =
            QStringLiteral("could not start FFmpeg at \"%1\": %2").arg(ffmpeg_, startError);
    } else {
        run_->output.append(run_->analyser->takeOutput());
        const QList<MeterReading> last = run_->output.finish().readings;
        for (const MeterReading& reading : last) {
            const IntegratorInput in = integratorInput(reading);
            run_->integrator.add(in.momentary, in.shortTerm, in.channelPeaks);
            run_->lastTime = readDecimal(reading.time.toStdString()).value_or(run_->lastTime);
        }
        run_->readings += int(last.size());
        if (!last.isEmpty())
            emit readings(last);
        const FileRunOutput& out = run_->output;
        if (crashed || exitCode != 0 || run_->readings == 0) {
            // FFmpeg's errors say why; without any, its warnings may.
            QStringList reasons = out.problems().isEmpty() ? out.warnings() : out.problems();
            if (reasons.isEmpty())
                reasons << (crashed ? QStringLiteral("FFmpeg ended abruptly.")
                            : exitCode != 0
                                ? QStringLiteral("FFmpeg ended with code %1.").arg(exitCode)
                                : QStringLiteral("FFmpeg found no sound to measure in it."));
            result.error = reasons.join(QLatin1Char('\n'));
        } else {
            result.summary = out.summary();
            const LoudnessIntegrator& integ = run_->integrator;
            // FFmpeg prints -70 LUFS when nothing passed the gate.
            if (integ.integrated())
                result.integrated = summaryNumber(result.summary, "I");
            if (integ.loudnessRange())
                result.range = summaryNumber(result.summary, "LRA");
            result.truePeak = summaryNumber(result.summary, "Peak");
            if (!result.truePeak)
                result.truePeak = integ.maxTruePeak();
            result.maxMomentary = finiteOrNothing(integ.maxMomentary());
            result.maxShortTerm = finiteOrNothing(integ.maxShortTerm());
            result.duration = out.duration();
            if (!result.duration)
                result.duration = run_->lastTime;
            if (run_->percent != 100)
                emit progress(100);
        }
    }
    done_ = true;
    run_->analyser->deleteLater();
    delete run_;
    run_ = nullptr;
    emit finished(result);
}

void FileMeasurement::cancel() {
    if (!run_ || done_)
        return;
    run_->analyser->cancel(); // FFmpeg is gone when this returns; no signal follows
    delete run_->analyser;
    delete run_;
    run_ = nullptr;
    done_ = true;
    FileMeasurementResult result;
    result.path = path_;
    result.cancelled = true;
    emit finished(result);
}

} // namespace quorla
