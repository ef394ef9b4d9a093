// The main window's device chooser: filled after the window is up, and kept current while the
// sound server reports sources that come and go.
#include "measurement/devicediscovery.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace quorla {

void Mywindow::getSounddevices() {
    // Until the first listing arrives the chooser offers only "None"; the stored choice is kept
    // meanwhile and selected when its device appears.
    // A stored choice that is no text names no device whatever the listing finds.
    if (!prefs.text("inputdevice"))
        prefs.set("inputdevice", "None");
    sounddevicenamelist = QStringList{QStringLiteral("None")};
    sounddevicenumlist.clear();
    discovery = new DeviceDiscovery(platformForm(_ctx->system()),
                                    prefs.text("FFmpeg").value_or(QString()), this);
    connect(discovery, &DeviceDiscovery::devicesListed, this, &Mywindow::setSounddevices);
    discovery->start();
}

void Mywindow::setSounddevices(const QList<DeviceRecord>& devices) {
    QStringList names;
    QStringList nums;
    for (const DeviceRecord& record : devices) {
        names.append(record.device);
        nums.append(record.num);
    }
    names.append(QStringLiteral("None"));
    const bool changed = names != sounddevicenamelist || nums != sounddevicenumlist;
    sounddevicenamelist = names;
    sounddevicenumlist = nums;

    // A waiting Start goes on with the first listing, unless Stop came in between.
    const bool startNow = startWaitsForDevices;
    startWaitsForDevices = false;
    const QString chosen = prefs.text("inputdevice").value_or(QStringLiteral("None"));
    const bool chosenListed = sounddevicenamelist.contains(chosen);
    // The first listing forgets a stored device it does not hold; later ones keep the choice,
    // so a device unplugged for a moment is chosen again when it comes back.
    if (!chosenListed && !devicesListed)
        prefs.set("inputdevice", "None");
    devicesListed = true;

    if (changed) {
        // Filling and selecting in code sends no choice of the user's: a running measurement
        // and the stored preference are left alone.
        QComboBox* box = ui->comboBox_inputdevice;
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(sounddevicenamelist);
    }
    QComboBox* box = ui->comboBox_inputdevice;
    const int index = box->findText(chosenListed ? chosen : QStringLiteral("None"),
                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != box->currentIndex()) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index);
    }

    if (!startNow || !ui->label_status->text().startsWith(QLatin1String("Starting")))
        return;
    if (!chosenListed) {
        info_status(QStringLiteral("Stopped"));
        warnuser(QStringLiteral("The input device ") + chosen +
                 QStringLiteral(" is not available; pick another one."));
        return;
    }
    startff();
}

} // namespace quorla
