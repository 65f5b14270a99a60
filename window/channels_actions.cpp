// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/channels_actions.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "process/messages.h"
#include "window/channels_dialog.h"
#include "window/window_host.h"

namespace window {

ChannelsActions::ChannelsActions(WindowHost& host) : QObject(&host), host_(host) {
    // The dialog lives only for this call, so the accepted channels are put into an optional of
    // their own before it is destroyed.
    AskChannels = [this](const calibration::Channels& channels) {
        ChannelsDialog dialog(channels, &host_.Form());
        return dialog.exec() == QDialog::Accepted
                   ? std::optional<calibration::Channels>(dialog.Result())
                   : std::nullopt;
    };
    host_.AddMenuPart({20, 0}, [this](QMenu& menu) {
        menu.addAction(tr("Cha&nnels…"), this, &ChannelsActions::EditChannels);
    });
}

const calibration::Channels& ChannelsActions::Channels() const {
    return host_.Channels();
}

// A warning from loading marks the file as damaged, which SetChannels() looks at before it writes.
// The window takes the loaded channels in either case.
void ChannelsActions::UseChannelSettings(const QString& path) {
    settingsPath_ = path;
    const calibration::LoadedSettings loaded = calibration::LoadSettings(path);
    if (!loaded.warning.isEmpty()) process::Print(qPrintable(loaded.warning + u'\n'));
    settingsDamaged_ = !loaded.warning.isEmpty();
    host_.SetChannels(loaded.channels);
}

void ChannelsActions::SetChannels(const calibration::Channels& channels) {
    host_.SetChannels(channels);
    // Without a settings file the window still uses the new channels; they are just not written.
    if (settingsPath_.isEmpty()) return;
    // If the file has gone since it was loaded, there is nothing to move aside.
    if (settingsDamaged_ && QFileInfo(settingsPath_).isFile()) {
        // A hand-edited file with one slip in it still holds the other channels' lines.
        for (int n = 1; n < 100; ++n) {
            // The first free name is taken, so earlier copies stay: ".damaged", then ".damaged-2",
            // up to ".damaged-99".
            const QString kept = settingsPath_ + QStringLiteral(".damaged") +
                                 (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            if (QFileInfo::exists(kept)) continue;
            if (QFile::rename(settingsPath_, kept)) {
                process::Say(qPrintable(tr("the damaged channel settings in %1 are kept as %2")
                                            .arg(settingsPath_, kept)));
            }
            break;
        }
    }
    // The file written next is our own, and the next change must not move it aside as damaged.
    settingsDamaged_ = false;
    // Saves what the window now holds, so that the file and the display agree.
    const QString error = calibration::SaveSettings(settingsPath_, host_.Channels());
    if (error.isEmpty()) return;
    const QString line =
        tr("cannot save the channel settings to %1: %2; they hold until the program ends")
            .arg(settingsPath_, error);
    process::Say(qPrintable(line));
    // Not exec(): nothing waits on the user's answer.
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Channels"), line, QMessageBox::Ok, &host_.Form());
    box->setObjectName(QStringLiteral("ChannelSettingsNotSaved"));
    // The box outlives this function, since open() returns at once, and so it has to delete itself
    // when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ChannelsActions::EditChannels() {
    const std::optional<calibration::Channels> chosen = AskChannels(host_.Channels());
    // After a cancel neither the window nor the file is touched.
    if (chosen) SetChannels(*chosen);
}

}  // namespace window
