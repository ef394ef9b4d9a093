// The main window's device chooser: filled after the window is up, and kept current while the
// sound server reports sources that come and go.
#include "base/diagnostic.h"
#include "display/statustext.h"
#include "measurement/devicediscovery.h"
#include "measurement/devicelisting.h"
#include "prefs/prefs.h"
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace quorla {

// The stored device's own identity (Pref::InputDeviceId) beside its listed name
// (Pref::InputDevice): what its capture takes (Linux: the source name). Older files lack it;
// their choice is found by name alone.

void Mywindow::getSounddevices() {
    // Until the first listing arrives the chooser offers only "None"; the stored choice is kept
    // meanwhile and selected when its device appears.
    // A stored choice that is no text names no device whatever the listing finds.
    if (!prefs.text(Pref::InputDevice))
        prefs.set(Pref::InputDevice, "None");
    sounddevicenamelist = QStringList{QStringLiteral("None")};
    sounddevicenumlist.clear();
    discovery =
        new DeviceDiscovery(platformForm(_ctx->system()), prefs.textValue(Pref::FFmpeg), this);
    connect(discovery, &DeviceDiscovery::devicesListed, this, &Mywindow::setSounddevices);
    discovery->start();
}

void Mywindow::setSounddevices(const QList<DeviceRecord>& devices) {
    const PlatformForm form = platformForm(_ctx->system());
    QStringList names;
    QStringList nums;
    QStringList inputs; // each item's own identity, kept as its data
    for (const DeviceRecord& record : devices) {
        names.append(record.device);
        nums.append(record.num);
        inputs.append(captureInput(form, record));
    }
    const QStringList labels = chooserLabels(names);
    names.append(QStringLiteral("None"));
    const bool changed = names != sounddevicenamelist || nums != sounddevicenumlist;
    sounddevicenamelist = names;
    sounddevicenumlist = nums;

    // A waiting Start goes on with the first listing, unless Stop came in between.
    const bool startNow = startWaitsForDevices;
    startWaitsForDevices = false;
    int chosenAt = chosenDeviceIndex();
    // The first complete listing forgets a stored device it does not hold; later ones keep the
    // choice, so a device unplugged for a moment is chosen again when it comes back. While the
    // sound server is looked for (it starts after Quorla, say) the choice waits for it.
    if (!deviceChoiceChecked && (!discovery || discovery->complete())) {
        deviceChoiceChecked = true;
        // Nothing stored, and nothing ever chosen: an identity is stored with every choice.
        const bool firstUse = !deviceChoiceStored() && !prefs.contains(Pref::InputDeviceId);
        if (chosenAt < 0) {
            prefs.set(Pref::InputDevice, "None");
            if (prefs.contains(Pref::InputDeviceId))
                prefs.set(Pref::InputDeviceId, "");
        }
        if (choosePlaybackMonitor(devices, firstUse))
            chosenAt = chosenDeviceIndex();
    }
    const QString chosen = prefs.textValue(Pref::InputDevice);
    devicesListed = true;

    // Filling and selecting in code sends no choice of the user's: a running measurement and
    // the stored preference are left alone.
    QComboBox* box = ui->comboBox_inputdevice;
    if (changed) {
        const QSignalBlocker block(box);
        box->clear();
        for (int i = 0; i < labels.size(); ++i)
            box->addItem(labels[i], inputs[i]);
        box->addItem(QStringLiteral("None")); // no data: no device
    }
    const int index = chosenAt >= 0 ? chosenAt : box->count() - 1;
    if (index != box->currentIndex()) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index);
    }

    endRunIfItsDeviceWent(inputs);

    if (!startNow || !saysStarting(ui->label_status->text()))
        return;
    if (chosenAt < 0) {
        refuseUnavailableDevice(chosen);
        return;
    }
    startff();
}

bool Mywindow::choosePlaybackMonitor(const QList<DeviceRecord>& devices, bool firstUse) {
    if (!firstUse || !discovery || !discovery->following())
        return false;
    const QString monitor = discovery->playbackMonitor();
    const PlatformForm form = platformForm(_ctx->system());
    for (const DeviceRecord& record : devices) {
        if (monitor.isEmpty() || captureInput(form, record) != monitor)
            continue;
        // Stored as the user's own choice would be: the next start keeps it.
        prefs.set(Pref::InputDevice, record.device.toStdString());
        prefs.set(Pref::InputDeviceId, monitor.toStdString());
        diag(QStringLiteral("first start: metering the default output's monitor ") + monitor);
        if (ui->label_status->text() == stoppedStatus()) // nothing else to tell meanwhile
            info_status(playbackChosenStatus());
        return true;
    }
    return false;
}

void Mywindow::chooseDevice(const QString& text) {
    QComboBox* box = ui->comboBox_inputdevice;
    const int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const bool device = at >= 0 && box->itemData(at).isValid();
    const QString name = device ? sounddevicenamelist.value(at) : text;
    const QString id = device ? box->itemData(at).toString() : QString();
    const bool idChanged = prefs.text(Pref::InputDeviceId).value_or(QString()) != id;
    if (idChanged)
        prefs.set(Pref::InputDeviceId, id.toStdString());
    if (prefs.text(Pref::InputDevice) != name) {
        setpref(QLatin1String(Prefs::key(Pref::InputDevice)), name);
        return;
    }
    // Another device of the same name: as another device, it is the next run's.
    if (idChanged && !meterStopped())
        warnDeviceChangeWaits();
}

bool Mywindow::deviceChoiceStored() const {
    return prefs.textValue(Pref::InputDevice) != QLatin1String("None");
}

int Mywindow::chosenDeviceIndex() const {
    if (!deviceChoiceStored())
        return -1;
    const QString name = *prefs.text(Pref::InputDevice);
    const QString id = prefs.text(Pref::InputDeviceId).value_or(QString());
    const PlatformForm form = platformForm(_ctx->system());
    const int count = int(sounddevicenumlist.size());
    QList<int> named; // the devices listed under the stored name
    for (int i = 0; i < count; ++i) {
        if (sounddevicenamelist[i] != name)
            continue;
        if (!id.isEmpty() && captureInput(form, {name, sounddevicenumlist[i]}) == id)
            return i;
        named.append(i);
    }
    // Without an identity (an older file) the first of that name, as before identities were
    // kept. With one that no device has, the chosen device is not there and no namesake stands
    // in for it; only a macOS index, which shifts when devices come and go, is no identity to
    // hold to where the name alone tells the device.
    if (id.isEmpty() ? !named.isEmpty() : form == PlatformForm::MacOS && named.size() == 1)
        return named.first();
    return -1;
}

bool Mywindow::deviceItemChosen() const {
    // Device items carry their identity; "None" carries nothing.
    return ui->comboBox_inputdevice->currentData().isValid();
}

void Mywindow::endRunIfItsDeviceWent(const QStringList& inputs) {
    // When a source goes away while another is left, the sound server moves the capture to
    // that one, and FFmpeg would go on measuring it without a word: the run ends here, as on a
    // Stop, and the end box says why. With no source left FFmpeg's capture fails and it ends
    // by itself, in its own words.
    if (!engine_->running() || engine_->stopping() || measuringFile() || runDevice.num.isEmpty() ||
        !discovery || !discovery->following() || inputs.isEmpty() || inputs.contains(runDevice.num))
        return;
    diag(QStringLiteral("input device gone: ") + runDevice.num);
    runEndNote_ =
        QStringLiteral("The input device %1 (%2) went away, so the measurement ended.\n\n")
            .arg(runDevice.device, runDevice.num);
    stop();
}

} // namespace quorla
