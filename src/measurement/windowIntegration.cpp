// The main window's control of Quorla's own integration: pause, resume and reset of I and LRA,
// the maxima readout over the plot, and the loudness standards of the Setup menu.
#include "display/meterarith.h"
#include "display/meterpainter.h"
#include "measurement/integrationtext.h"
#include "measurement/loudnessstandards.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <cmath>
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace quorla {

// The widgets this file adds to the window; all belong to the window through Qt's parents.
struct IntegrationControls {
    QPushButton* pauseButton = nullptr;
    QPushButton* resetButton = nullptr;
    QAction* pauseAction = nullptr;
    QAction* resetAction = nullptr;
    QMenu* standardsMenu = nullptr;
    QList<QAction*> standardActions;    // in the order of loudnessStandards()
    QAction* ownAction = nullptr;       // the user's own values
    QLabel* readout = nullptr;          // the maxima, over the plot's top left corner
    std::optional<MaximaReadout> shown; // what the readout shows now, with...
    QString shownLimit;                 // ...the true-peak limit it was drawn against,
    bool shownSafe = false;             // ...the palette
    qreal shownRatio = 1;               // ...and the screen's device-pixel ratio
};

namespace {

// Places of the new controls: in the free space right of the settings box, above Start and
// Stop, so no widget of the window's layout moves. The readout sits inside the plot panel.
constexpr QRect kPauseButton{570, 84, 61, 21};
constexpr QRect kResetButton{650, 84, 61, 21};
constexpr QPoint kReadoutAt{4, 4}; // pixels from the plot panel's top left corner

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

// A standard's entry: its target with the tolerance it allows, and its true-peak limit.
QString standardEntryText(const LoudnessStandard& s) {
    QString tolerance = QStringLiteral(" ± %1 LU").arg(wholeText(s.tolerance));
    if (s.liveTolerance != s.tolerance)
        tolerance += QStringLiteral(", ± %1 LU live").arg(wholeText(s.liveTolerance));
    return QStringLiteral("%1 (%2 LUFS%3, %4 dBTP)")
        .arg(QString::fromUtf8(s.name), wholeText(s.target), tolerance, wholeText(s.truePeak));
}

} // namespace

void Mywindow::IntegrationControlsDeleter::operator()(IntegrationControls* controls) const {
    delete controls;
}

void Mywindow::setupIntegration() {
    integrationUi_.reset(new IntegrationControls);
    IntegrationControls& c = *integrationUi_;

    addIntegrationCommands(c);
    addStandardsMenu(c);
    ui->menuSetup->addMenu(c.standardsMenu);
    ui->menuSetup->addSeparator();
    ui->menuSetup->addAction(c.pauseAction);
    ui->menuSetup->addAction(c.resetAction);

    c.readout = new QLabel(ui->label_plot);
    c.readout->setObjectName(QStringLiteral("label_maxima"));
    c.readout->move(kReadoutAt);
    c.readout->setFixedSize(MeterPainter::readoutSize());
    c.readout->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Ticks and the readout's colour follow the fields as they are typed.
    for (QLineEdit* field : {ui->lineEdit_target, ui->lineEdit_truepeak})
        connect(field, &QLineEdit::textChanged, this, [this] {
            showStandards();
            showIntegration();
        });

    c.pauseButton->setEnabled(false);
    c.pauseAction->setEnabled(false);
    showIntegration();
    showStandards();
}

// Pause and Reset: buttons beside the settings, and actions for the Setup menu.
void Mywindow::addIntegrationCommands(IntegrationControls& c) {
    // Named by the binding convention: the binding that follows connects them to the commands.
    c.pauseButton = new QPushButton(tr("Pause"), ui->centralwidget);
    c.pauseButton->setObjectName(QStringLiteral("pushButton_pauseintegration"));
    c.pauseButton->setGeometry(kPauseButton);
    c.pauseButton->setToolTip(tr("Pause or resume the integrated loudness and loudness range "
                                 "(Ctrl+P)"));
    c.resetButton = new QPushButton(tr("Reset I"), ui->centralwidget);
    c.resetButton->setObjectName(QStringLiteral("pushButton_resetintegration"));
    c.resetButton->setGeometry(kResetButton);
    c.resetButton->setToolTip(tr("Start the integrated loudness, loudness range and maxima "
                                 "over (Ctrl+R)"));

    c.pauseAction = new QAction(tr("&Pause integration"), this);
    c.pauseAction->setObjectName(QStringLiteral("actionPauseintegration"));
    c.pauseAction->setCheckable(true);
    c.pauseAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_P));
    c.resetAction = new QAction(tr("Reset &integration"), this);
    c.resetAction->setObjectName(QStringLiteral("actionResetintegration"));
    c.resetAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
}

void Mywindow::addStandardsMenu(IntegrationControls& c) {
    // The standards are chosen from a list, not commands of their own: their entries carry no
    // object name, which the binding passes over, and are connected here.
    c.standardsMenu = new QMenu(tr("Loudness &standard"), ui->menuSetup);
    c.standardsMenu->setObjectName(QStringLiteral("menuStandards"));
    auto* group = new QActionGroup(c.standardsMenu);
    for (const LoudnessStandard& s : loudnessStandards()) {
        const QString target = wholeText(s.target);
        const QString truepeak = wholeText(s.truePeak);
        QAction* entry =
            c.standardsMenu->addAction(standardEntryText(s), this, [this, target, truepeak] {
                applyStandard(target, truepeak);
            });
        entry->setCheckable(true);
        group->addAction(entry);
        c.standardActions.append(entry);
    }
    c.standardsMenu->addSeparator();
    c.ownAction = c.standardsMenu->addAction(tr("Own values"), this, [this] {
        const std::optional<double> target = readNumber(ui->lineEdit_target->text());
        const std::optional<double> truepeak = readNumber(ui->lineEdit_truepeak->text());
        const bool fieldsAreOwn =
            fieldsHoldOwnValues() && target && truepeak && !matchingStandard(*target, *truepeak);
        if (const auto own = keptOwnValues(prefs); own && !fieldsAreOwn)
            applyStandard(own->first, own->second);
        showStandards();
    });
    c.ownAction->setCheckable(true);
    group->addAction(c.ownAction);
    connect(c.standardsMenu, &QMenu::aboutToShow, this, &Mywindow::showStandards);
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
    IntegrationControls& c = *integrationUi_;
    const LoudnessIntegrator& integration = engine_->integration();
    const bool running = engine_->running();
    const bool paused = running && integration.paused();
    c.pauseButton->setEnabled(running);
    c.pauseAction->setEnabled(running);
    c.pauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    c.pauseAction->setChecked(paused);

    const MaximaReadout values{integration.maxMomentary(), integration.maxShortTerm(),
                               integration.maxTruePeak(), paused};
    const MeterNumbers numbers = meterNumbers();
    const qreal dpr = panelRatio();
    if (c.shown == values && c.shownLimit == numbers.truepeak &&
        c.shownSafe == numbers.safeColours && c.shownRatio == dpr)
        return;
    c.readout->setPixmap(QPixmap::fromImage(MeterPainter::readout(values, numbers, dpr)));
    c.shown = values;
    c.shownLimit = numbers.truepeak;
    c.shownSafe = numbers.safeColours;
    c.shownRatio = dpr;
}

void Mywindow::applyStandard(const QString& target, const QString& truepeak) {
    const std::optional<double> currentTarget = readNumber(ui->lineEdit_target->text());
    const std::optional<double> currentPeak = readNumber(ui->lineEdit_truepeak->text());
    if (fieldsHoldOwnValues() && currentTarget && currentPeak &&
        !matchingStandard(*currentTarget, *currentPeak))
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
    IntegrationControls& c = *integrationUi_;
    const std::optional<double> target = readNumber(ui->lineEdit_target->text());
    const std::optional<double> truepeak = readNumber(ui->lineEdit_truepeak->text());
    const std::optional<LoudnessStandard> match =
        target && truepeak ? matchingStandard(*target, *truepeak) : std::nullopt;
    for (int i = 0; i < c.standardActions.size(); ++i)
        c.standardActions[i]->setChecked(match && QLatin1String(match->key) ==
                                                      QLatin1String(loudnessStandards()[i].key));

    // "Own values" names the values it stands for: the fields' when they match no standard,
    // else the ones kept when a standard replaced them.
    const bool fieldsAreOwn = !match && fieldsHoldOwnValues();
    const std::optional<std::pair<QString, QString>> own =
        fieldsAreOwn ? std::make_pair(ui->lineEdit_target->text(), ui->lineEdit_truepeak->text())
                     : keptOwnValues(prefs);
    c.ownAction->setText(own ? standardText(tr("Own values"), own->first, own->second)
                             : tr("Own values"));
    c.ownAction->setEnabled(own.has_value());
    c.ownAction->setChecked(fieldsAreOwn);
}

} // namespace quorla
