#include "shell/windowInit.h"

#include "base/diagnostic.h"
#include "base/systemname.h"
#include "display/meterarith.h"
#include "display/statustext.h"
#include "shell/appcontext.h"
#include "shell/findffmpeg.h"
#include "shell/interface.h"
#include "shell/manualviewer.h"
#include "shell/messagebox.h"
#include "shell/settingsnotice.h"
#include "shell/windowplacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace quorla {

namespace {

constexpr int kAnalyserCheckDelayMs = 600;
// The panels' smallest height: 8 pixels per LU keeps the scale's labels (every 2 LU) apart.
constexpr int kMinPanelHeight = 288;
// The layout's margin right of its rightmost control (807 - 791 pixels).
constexpr int kRightMargin = 16;

// Whole numbers in ASCII digits whatever the user's locale: under German settings "-1.6" would
// otherwise pass as -16, the point being a group separator there, and be stored as typed.
QIntValidator* wholeNumbers(int bottom, int top, QObject* parent) {
    auto* validator = new QIntValidator(bottom, top, parent);
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(plain);
    return validator;
}

std::string key(const QString& text) {
    return text.toStdString();
}

// Whether the field takes its text as it stands (its validator's Acceptable).
bool fieldAccepts(const QLineEdit* edit) {
    if (!edit->validator())
        return true;
    QString text = edit->text();
    int at = 0;
    return edit->validator()->validate(text, at) == QValidator::Acceptable;
}

// The frame of a field holding a text it does not take: dashed as well as red, so that it
// shows to every eye.
constexpr const char* kRejectedFieldStyle = "QLineEdit { border: 2px dashed #ff5f5f; }";

} // namespace

Mywindow::Mywindow(AppContext* ctx) : QMainWindow(nullptr), _ctx(ctx), prefs(ctx->system()) {
    prefs.loadprefs();
    if (prefs.boolValue(Pref::AlwaysOnTop))
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);

    ui = std::make_unique<Ui_MainWindow>();
    ui->setupUi(this);
    engine_ = std::make_unique<Engine>(prefs);
    connectEngine();
    ui->label_status->setFont(
        fittingStatusFont(ui->label_status->font(), ui->label_status->contentsRect().width()));

    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->geometry());
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const QRect place = windowPlacement(
        prefs.contains(Pref::MainPos) ? prefs.at(Pref::MainPos) : Prefs::Json(), screens);
    move(place.topLeft());
    resize(place.size());
    setWindowTitle(QStringLiteral("Quorla"));

    resetplot(false);
    setupIntegration();
    bindWidgets();
    getSounddevices();
    bindComboBoxes();
    info_status(stoppedStatus());
    orderTabs();
    setMinimumSize(minimumWindowSize());

    // Settings that loading had to set right are told once, when the window is up.
    const QString notice = settingsNotice(prefs.loadReport(), prefs.filePath());
    if (!notice.isEmpty())
        QTimer::singleShot(0, this,
                           [this, notice] { warnuser(notice, QStringLiteral("Settings")); });
    QTimer::singleShot(kAnalyserCheckDelayMs, this, &Mywindow::init_ff_test);
}

Mywindow::~Mywindow() {
    cancelFileMeasurement();
    shutdownAnalyser();
    engine_->disconnect(this);
}

void Mywindow::info_status(const QString& text) {
    ui->label_status->setText(text);
    showState();
}

void Mywindow::warnuser(const QString& text, const QString& kind) {
    if (kind == QLatin1String("Summary"))
        MessageBox::summary(this, kind, text);
    else
        MessageBox::about(this, kind, text);
}

void Mywindow::warnAlreadyRunning() {
    warnuser(QStringLiteral("Already running, stop first!"));
}

void Mywindow::warnDeviceChangeWaits() {
    warnuser(QStringLiteral("Stop / start to use another device!"));
}

void Mywindow::refuseUnavailableDevice(const QString& name) {
    info_status(stoppedStatus());
    warnuser(QStringLiteral("The input device ") + name +
             QStringLiteral(" is not available; pick another one."));
}

bool Mywindow::meterStopped() const {
    return saysStopped(ui->label_status->text());
}

void Mywindow::savePos() {
    prefs.set(Pref::MainPos, Prefs::Json::array({x(), y(), width(), height()}));
}

void Mywindow::quit() {
    close();
}

void Mywindow::closeEvent(QCloseEvent* event) {
    cancelFileMeasurement(); // a file being measured ends with the window
    cancelCorrectedCopy();   // and so does a corrected copy being made: no file of it stays
    stop();                  // never waits for the analyser
    closeReadout();
    savePos();
    if (!prefs.saveprefs())
        warnuser(QStringLiteral("The settings could not be saved to %1:\n%2\nThe file keeps the "
                                "settings it held before; the changes of this session are lost.")
                     .arg(QDir::toNativeSeparators(prefs.filePath()), prefs.saveError()));
    event->accept();
}

QSize Mywindow::minimumWindowSize() const {
    // Width: every control at its design place; the meter panels follow the window.
    int right = 0;
    const QList<QWidget*> panels{ui->label_plot, ui->label_current, ui->label_scale};
    for (QWidget* child :
         ui->centralwidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!panels.contains(child))
            right = std::max(right, child->geometry().right() + 1);
    // Height: what the panel layout leaves above and below the panels, and the panels'
    // smallest height. Menu bar and status bar are measured, as the layout measures them.
    const int chrome = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    constexpr int kTall = 10000;
    const PanelLayout tall = panelLayout(right + kRightMargin, kTall, platformForm(_ctx->system()),
                                         CentralArea{kTall - chrome, ui->label_scale->y()});
    return QSize(right + kRightMargin, kTall - tall.panelHeight + kMinPanelHeight);
}

void Mywindow::orderTabs() {
    // The settings row from left to right, then the buttons beside it: Pause and Reset I
    // above, Start, Stop and Reset below.
    const QList<QWidget*> order{ui->lineEdit_target,
                                ui->lineEdit_truepeak,
                                ui->comboBox_inputdevice,
                                ui->pushButton_pauseintegration,
                                ui->pushButton_resetintegration,
                                ui->pushButton_start,
                                ui->pushButton_stop,
                                ui->pushButton_resetplot};
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Mywindow::bindWidgets() {
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        const QString name = edit->objectName();
        const int at = name.lastIndexOf(QLatin1String("lineEdit_"));
        const QString prefKey = at < 0 ? name : name.mid(at + int(qstrlen("lineEdit_")));
        for (const Pref member : {Pref::TruePeak, Pref::Target})
            if (prefKey.contains(QLatin1String(Prefs::key(member)))) {
                const Prefs::WholeRange range = *Prefs::fieldRange(member);
                edit->setValidator(wholeNumbers(range.bottom, range.top, edit));
            }
        const std::optional<QString> value = prefs.text(key(prefKey));
        if (!value) {
            diag(prefKey);
            continue;
        }
        edit->setText(*value);
        markField(edit, prefKey);
        connect(edit, &QLineEdit::textChanged, this, [this, edit, prefKey](const QString& text) {
            // A text the field does not take as it stands (out of range, or half typed) is
            // not stored: the last acceptable value stays in use, and the field says so.
            markField(edit, prefKey);
            if (fieldAccepts(edit))
                setpref(prefKey, text);
        });
    }

    for (QPushButton* button : findChildren<QPushButton*>()) {
        const QStringList pieces = button->objectName().split(QLatin1Char('_'));
        if (pieces.size() < 2)
            continue;
        const QString command = pieces[1];
        connect(button, &QPushButton::clicked, this, [this, command] { mybutton(command); });
    }

    for (QAction* action : findChildren<QAction*>()) {
        const QString command = action->objectName().mid(6).toLower();
        if (command.isEmpty())
            continue;
        connect(action, &QAction::triggered, this, [this, command] { myaction(command); });
        // A checkable entry named like a truth-valued setting shows it (its default when the
        // file lacks it).
        if (prefs.contains(key(command)) || Prefs::defaultValue(key(command)).is_boolean())
            action->setChecked(prefs.boolValue(key(command)));
    }
}

void Mywindow::bindComboBoxes() {
    for (QComboBox* box : findChildren<QComboBox*>()) {
        const QStringList pieces = box->objectName().split(QLatin1Char('_'));
        if (pieces.size() != 2)
            continue;
        const QString prefKey = pieces[1];
        if (prefKey == QLatin1String(Prefs::key(Pref::InputDevice)))
            box->addItems(sounddevicenamelist);
        const std::optional<QString> value = prefs.text(key(prefKey));
        const int index =
            value ? box->findText(*value, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        box->setCurrentIndex(index < 0 ? 0 : index);
        connect(box, &QComboBox::textActivated, this, [this, prefKey](const QString& text) {
            // A device item's text may carry a number that tells it from its namesakes.
            if (prefKey == QLatin1String(Prefs::key(Pref::InputDevice)))
                chooseDevice(text);
            else
                setpref(prefKey, text);
        });
    }
}

void Mywindow::markField(QLineEdit* edit, const QString& prefKey) {
    const std::optional<Prefs::WholeRange> range = Prefs::fieldRange(key(prefKey));
    if (!range)
        return;
    const QString allowed = tr("A whole number from %1 to %2.").arg(range->bottom).arg(range->top);
    const bool rejected = !fieldAccepts(edit);
    if (edit->property("rejected").toBool() != rejected || edit->toolTip().isEmpty()) {
        edit->setProperty("rejected", rejected);
        edit->setStyleSheet(rejected ? QLatin1String(kRejectedFieldStyle) : QString());
    }
    edit->setToolTip(
        rejected ? tr("\"%1\" is not taken: %2 The last value taken, %3, stays in use.")
                       .arg(edit->text(), allowed, prefs.text(key(prefKey)).value_or(QString()))
                 : allowed);
}

void Mywindow::setpref(const QString& prefKey, const QString& text) {
    const std::string k = key(prefKey);
    if (prefs.contains(k) && prefs.at(k) == text.toStdString())
        return;
    prefs.set(k, text.toStdString());
    if (prefKey.contains(QLatin1String(Prefs::key(Pref::InputDevice))) && !meterStopped())
        warnDeviceChangeWaits();
    if (prefKey.contains(QLatin1String(Prefs::key(Pref::Target))))
        resetplot(true);
}

void Mywindow::togglepref(const QString& prefKey) {
    const std::string k = key(prefKey);
    prefs.set(k, !prefs.boolValue(k));
}

bool Mywindow::dispatch(const QString& command) {
    // Commands are found by name among the window's invokable operations.
    const QByteArray name = command.toLatin1();
    if (!QMetaObject::invokeMethod(this, name.constData(), Qt::DirectConnection)) {
        diag(QStringLiteral("no command ") + command);
        return false;
    }
    return true;
}

void Mywindow::mybutton(const QString& command) {
    dispatch(command);
}

void Mywindow::myaction(const QString& command) {
    dispatch(command);
}

void Mywindow::always_on_top() {
    togglepref(QLatin1String(Prefs::key(Pref::AlwaysOnTop)));
    if (prefs.boolValue(Pref::AlwaysOnTop))
        warnuser(QStringLiteral("Restart the application to keep it On Top."));
    else
        warnuser(QStringLiteral("Restart the application to remove On Top behaviour."));
}

void Mywindow::open_the_manual() {
    const QString manual = _ctx->get_resource(QStringLiteral("manual.pdf"));
    if (manual.isEmpty()) {
        warnuser(QStringLiteral("could not open manual.pdf"));
        return;
    }
    // Without a PDF viewer the desktop's opener fails, or shows the user nothing at all: say
    // where the manual is and how it can be read instead.
    const QString system = _ctx->system();
    if (!ManualViewer::viewerRegistered(system) || !openFile(manual))
        warnuser(ManualViewer::withoutViewer(manual, system));
}

void Mywindow::open_file(const QString& path) {
    if (!openFile(path))
        warnuser(QStringLiteral("could not open ") + path);
}

bool Mywindow::openFile(const QString& path) {
    const QString system = _ctx->system();
    QString normalised = QDir::cleanPath(path);
    if (platformForm(system) == PlatformForm::Windows)
        normalised.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (runsMacOS(system)) {
        // The exit status of "open" is not looked at; only whether it could run.
        return QProcess::execute(QStringLiteral("open"), {normalised}) >= 0;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(normalised));
}

void Mywindow::about() {
    const QString version = prefs.textValue(Pref::Version);
    warnuser(QStringLiteral("this is version %1\r\nQuorla is made by Ostrel.\r\n\r\n"
                            "Quorla is free software: you can redistribute it and/or modify it "
                            "under the terms of the GNU General Public License, version 3 or "
                            "later (GPL-3.0-or-later). It comes with no warranty.\r\n\r\n"
                            "It measures with FFmpeg (ffmpeg.org), which it runs as a separate "
                            "program under FFmpeg's own licence, and is built with Qt %2 "
                            "(qt.io), used under the GNU LGPL version 3.")
                 .arg(version, QStringLiteral(QT_VERSION_STR)),
             QStringLiteral("About"));
}

} // namespace quorla
