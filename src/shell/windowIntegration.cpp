// The main window's control of Quorla's own integration: pause, resume and reset of I and LRA,
// the maxima readout over the plot, and the loudness standards of the Setup menu. The controls
// are built with the window's layout (shell/interface.cpp); this file connects and updates them.
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "measurement/integrationtext.h"
#include "measurement/loudnessstandards.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace quorla {

namespace {

QString wholeText(double value) {
    return QString::number(value, 'f', std::fmod(value, 1.0) == 0 ? 0 : 1);
}

// The user's own values kept in the preferences: Target and TruePeak texts; nothing when the
// file holds none (or something else).
std::optional<std::pair<QString, QString>> keptOwnValues(const Prefs& prefs) {
    if (!prefs.contains(Pref::OwnStandard))
        return std::nullopt;
    const Prefs::Json& own = prefs.at(Pref::OwnStandard);
    const char* target = Prefs::key(Pref::Target);
    const char* truepeak = Prefs::key(Pref::TruePeak);
    if (!own.is_object() || !own.value(target, Prefs::Json()).is_string() ||
        !own.value(truepeak, Prefs::Json()).is_string())
        return std::nullopt;
    return std::make_pair(QString::fromStdString(own[target].get<std::string>()),
                          QString::fromStdString(own[truepeak].get<std::string>()));
}

QString standardText(const QString& name, const QString& target, const QString& truepeak) {
    return QStringLiteral("%1 (%2 LUFS, %3 dBTP)").arg(name, target, truepeak);
}

} // namespace

// Pause, Reset I, their Setup menu entries, the standards menu and the maxima readout are laid
// out with the rest of the window (Ui_MainWindow); the buttons and the pause and reset entries
// reach their commands through the binding by name.
void Mywindow::setupIntegration() {
    addStandardsMenu();

    // Ticks and the readout's colour follow the fields as they are typed.
    for (QLineEdit* field : {ui->lineEdit_target, ui->lineEdit_truepeak})
        connect(field, &QLineEdit::textChanged, this, [this] {
            showStandards();
            showIntegration();
        });

    ui->pushButton_pauseintegration->setEnabled(false);
    ui->actionPauseintegration->setEnabled(false);
    showIntegration();
    showStandards();
}

void Mywindow::addStandardsMenu() {
    const std::vector<LoudnessStandard>& standards = loudnessStandards();
    for (int i = 0; i < ui->standardActions.size(); ++i) {
        const QString target = wholeText(standards[std::size_t(i)].target);
        const QString truepeak = wholeText(standards[std::size_t(i)].truePeak);
        connect(ui->standardActions[i], &QAction::triggered, this,
                [this, target, truepeak] { applyStandard(target, truepeak); });
    }
    connect(ui->ownStandardAction, &QAction::triggered, this, [this] {
        const bool fieldsAreOwn =
            fieldsHoldOwnValues() &&
            !matchingStandard(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text());
        if (const auto own = keptOwnValues(prefs); own && !fieldsAreOwn)
            applyStandard(own->first, own->second);
        showStandards();
    });
    connect(ui->menuStandards, &QMenu::aboutToShow, this, &Mywindow::showStandards);
}

void Mywindow::pauseintegration() {
    // With nothing running neither acts, and the readout undoes the tick Qt has just toggled.
    if (engine_->integration().paused())
        engine_->resumeIntegration();
    else
        engine_->pauseIntegration();
}

void Mywindow::resetintegration() {
    engine_->resetIntegration();
}

void Mywindow::showIntegration() {
    showState();
    const LoudnessIntegrator& integration = engine_->integration();
    const bool running = engine_->running();
    const bool paused = running && integration.paused();
    ui->pushButton_pauseintegration->setEnabled(running);
    ui->actionPauseintegration->setEnabled(running);
    ui->pushButton_pauseintegration->setText(paused ? tr("Res&ume") : tr("Pa&use"));
    ui->actionPauseintegration->setChecked(paused);

    const MaximaReadout values{integration.maxMomentary(), integration.maxShortTerm(),
                               integration.maxTruePeak(), paused,
                               figureStale(meterState(), Figure::MaxM)};
    const MeterNumbers numbers = meterNumbers();
    const qreal dpr = panelRatio();
    MaximaShown& shown = maximaShown_;
    if (shown.values == values && shown.limit == numbers.truepeak &&
        shown.safe == numbers.safeColours && shown.ratio == dpr)
        return;
    ui->label_maxima->setPixmap(QPixmap::fromImage(MeterPainter::readout(values, numbers, dpr)));
    QString spoken = MeterPainter::maximaText(values) + MeterPainter::maximaPeakText(values);
    if (peakPasses(values.truePeak, numbers.truepeak))
        spoken += QStringLiteral(" over the limit");
    if (values.paused)
        spoken += QStringLiteral("; ") + MeterPainter::pausedText();
    ui->label_maxima->setAccessibleDescription(spoken);
    shown.values = values;
    shown.limit = numbers.truepeak;
    shown.safe = numbers.safeColours;
    shown.ratio = dpr;
}

void Mywindow::applyStandard(const QString& target, const QString& truepeak) {
    if (fieldsHoldOwnValues() &&
        !matchingStandard(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text()))
        prefs.set(
            Pref::OwnStandard,
            Prefs::Json{{Prefs::key(Pref::Target), ui->lineEdit_target->text().toStdString()},
                        {Prefs::key(Pref::TruePeak), ui->lineEdit_truepeak->text().toStdString()}});
    // The limit first, so that the graph redrawn for the new target colours its peaks by it.
    // Writing a field stores and redraws through its binding; setpref covers a field left
    // unbound and does nothing when the value is stored already.
    ui->lineEdit_truepeak->setText(truepeak);
    setpref(QLatin1String(Prefs::key(Pref::TruePeak)), truepeak);
    ui->lineEdit_target->setText(target);
    setpref(QLatin1String(Prefs::key(Pref::Target)), target);
    showStandards();
}

bool Mywindow::fieldsHoldOwnValues() const {
    // Only values the fields take as typed: not a "nan" or "1e308" that came from the file.
    return Prefs::fieldTakes(Prefs::key(Pref::Target), ui->lineEdit_target->text()) &&
           Prefs::fieldTakes(Prefs::key(Pref::TruePeak), ui->lineEdit_truepeak->text());
}

void Mywindow::showStandards() {
    const std::optional<LoudnessStandard> match =
        matchingStandard(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text());
    for (int i = 0; i < ui->standardActions.size(); ++i)
        ui->standardActions[i]->setChecked(match && QLatin1String(match->key) ==
                                                        QLatin1String(loudnessStandards()[i].key));

    // "Own values" names the values it stands for: the fields' when they match no standard,
    // else the ones kept when a standard replaced them.
    const bool fieldsAreOwn = !match && fieldsHoldOwnValues();
    const std::optional<std::pair<QString, QString>> own =
        fieldsAreOwn ? std::make_pair(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text())
                     : keptOwnValues(prefs);
    ui->ownStandardAction->setText(own ? standardText(tr("Own values"), own->first, own->second)
                                       : tr("Own values"));
    ui->ownStandardAction->setEnabled(own.has_value());
    ui->ownStandardAction->setChecked(fieldsAreOwn);
}

} // namespace quorla
