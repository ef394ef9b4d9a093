// The main window's readout window and palette: opening and closing the readout, keeping its
// place, feeding it the readings; the palette for colour-blind eyes.
#include "shell/interface.h"
#include "shell/readoutwindow.h"
#include "shell/windowInit.h"
#include "shell/windowplacement.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

namespace quorla {

namespace {

constexpr int kReadoutWidth = 420; // default size, pixels
constexpr int kReadoutHeight = 320;
constexpr int kReadoutGap = 16; // default place: this far right of the main window

QList<QRect> screenAreas() {
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->geometry());
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    return screens;
}

} // namespace

ReadoutWindow* Mywindow::readoutWindow() const {
    return readoutWindow_;
}

void Mywindow::readout() {
    togglepref(QLatin1String(Prefs::key(Pref::Readout)));
    if (prefs.boolValue(Pref::Readout))
        openReadout();
    else
        closeReadout();
}

void Mywindow::safecolours() {
    togglepref(QLatin1String(Prefs::key(Pref::SafeColours)));
    resetplot(true);
    showIntegration();
}

void Mywindow::openReadout() {
    ui->actionReadout->setChecked(true);
    if (readoutWindow_) {
        readoutWindow_->show();
        readoutWindow_->raise();
        return;
    }
    // Stays on top as the main window does: both follow the preference read at their making.
    auto* window = new ReadoutWindow(this, prefs.boolValue(Pref::AlwaysOnTop));
    readoutWindow_ = window;
    // A stored place that is none, or on no screen, gives the default place: beside the main
    // window, never over it.
    const QList<QRect> screens = screenAreas();
    const QRect beside =
        besidePlace(frameGeometry(), QSize(kReadoutWidth, kReadoutHeight), screens, kReadoutGap);
    const Prefs::Json stored =
        prefs.contains(Pref::ReadoutPos) ? prefs.at(Pref::ReadoutPos) : Prefs::Json();
    const QRect place = windowPlacement(stored, screens, beside);
    window->move(place.topLeft());
    window->resize(place.size());
    connect(window, &ReadoutWindow::closedByUser, this, [this, window] {
        saveReadoutPos();
        prefs.set(Pref::Readout, false);
        ui->actionReadout->setChecked(false);
        window->deleteLater();
    });
    window->setState(meterState());
    if (engine_->history().empty())
        window->clearReading(meterNumbers());
    else
        window->showReading(engine_->history().front(), maxima(), meterNumbers());
    window->show();
}

void Mywindow::closeReadout() {
    if (!readoutWindow_)
        return;
    saveReadoutPos();
    ReadoutWindow* window = readoutWindow_;
    readoutWindow_ = nullptr;
    window->closeWithOwner();
    window->deleteLater();
}

void Mywindow::saveReadoutPos() {
    if (!readoutWindow_)
        return;
    const ReadoutWindow& w = *readoutWindow_;
    prefs.set(Pref::ReadoutPos, Prefs::Json::array({w.x(), w.y(), w.width(), w.height()}));
}

MaximaReadout Mywindow::maxima() const {
    const LoudnessIntegrator& integration = engine_->integration();
    return MaximaReadout{integration.maxMomentary(), integration.maxShortTerm(),
                         integration.maxTruePeak(), integration.paused()};
}

void Mywindow::showReadoutReading(const MeterReading& reading) {
    if (readoutWindow_) {
        readoutWindow_->setOverHeld(overHeld_);
        readoutWindow_->showReading(reading, maxima(), meterNumbers());
    }
}

void Mywindow::showReadoutNumbers() {
    if (readoutWindow_)
        readoutWindow_->setNumbers(meterNumbers());
}

void Mywindow::clearReadout() {
    if (readoutWindow_)
        readoutWindow_->setOverHeld(false);
    if (readoutWindow_)
        readoutWindow_->clearReading(meterNumbers());
}

} // namespace quorla
