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
    AskChannels = [this](const calibration::Channels& channels) {
        ChannelsDialog dialog(channels, &host_.Form());
        return dialog.exec() == QDialog::Accepted
                   ? std::optional<calibration::Channels>(dialog.Result())
                   : std::nullopt;
    };
    host_.AddMenuPart({20, 0}, [this](QMenu& menu) {
        menu.addAction(QStringLiteral("Cha&nnels…"), this, &ChannelsActions::EditChannels);
    });
}

const calibration::Channels& ChannelsActions::Channels() const {
    return host_.Channels();
}

void ChannelsActions::UseChannelSettings(const QString& path) {
    settingsPath_ = path;
    const calibration::LoadedSettings loaded = calibration::LoadSettings(path);
    if (!loaded.warning.isEmpty()) process::Print(qPrintable(loaded.warning + u'\n'));
    settingsDamaged_ = !loaded.warning.isEmpty();
    host_.SetChannels(loaded.channels);
}

void ChannelsActions::SetChannels(const calibration::Channels& channels) {
    host_.SetChannels(channels);
    if (settingsPath_.isEmpty()) return;
    if (settingsDamaged_ && QFileInfo(settingsPath_).isFile()) {
        // A hand-edited file with one slip in it still holds the other channels' lines.
        for (int n = 1; n < 100; ++n) {
            const QString kept = settingsPath_ + QStringLiteral(".damaged") +
                                 (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            if (QFileInfo::exists(kept)) continue;
            if (QFile::rename(settingsPath_, kept)) {
                process::Say(qPrintable("the damaged channel settings in " + settingsPath_ +
                                        " are kept as " + kept));
            }
            break;
        }
    }
    settingsDamaged_ = false;
    const QString error = calibration::SaveSettings(settingsPath_, host_.Channels());
    if (error.isEmpty()) return;
    const QString line = QStringLiteral("cannot save the channel settings to ") + settingsPath_ +
                         QStringLiteral(": ") + error +
                         QStringLiteral("; they hold until the program ends");
    process::Say(qPrintable(line));
    // Not exec(): nothing waits on the user's answer.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Channels"), line,
                                QMessageBox::Ok, &host_.Form());
    box->setObjectName(QStringLiteral("ChannelSettingsNotSaved"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ChannelsActions::EditChannels() {
    const std::optional<calibration::Channels> chosen = AskChannels(host_.Channels());
    if (chosen) SetChannels(*chosen);
}

}  // namespace window
