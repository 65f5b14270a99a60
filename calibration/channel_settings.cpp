// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/channel_settings.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace calibration {

namespace {

// Ours is some 500 bytes; a larger file is not ours, and is not read into memory.
constexpr qint64 kLargestFile = 64 * 1024;

// The slash makes QSettings put the key into a section: channel 0's gain is "gain" under
// [channel_A].
QString Key(int channel, const char* name) {
    return QStringLiteral("channel_") + QLatin1Char(Letter(channel)) + QLatin1Char('/') +
           QLatin1String(name);
}

// One channel from the file; empty with `problem` set when it cannot be used.
std::optional<Channel> ReadChannel(const QSettings& settings, int channel, QString* problem) {
    const QString prefix =
        QStringLiteral("channel ") + QLatin1Char(Letter(channel)) + QStringLiteral(": ");
    // Begins as the defaults, but is returned only after gain, offset and unit have all been read
    // over them.
    Channel result;
    const struct {
        const char* name;
        double* value;
    } numbers[] = {{"gain", &result.gain}, {"offset", &result.offset}};
    for (const auto& number : numbers) {
        const QVariant value = settings.value(Key(channel, number.name));
        // Only a single text is parsed. A gain of 0,5 without quotes comes as a list, gives an
        // empty text here, and NumberProblem then reports it as not a number.
        const std::string text =
            value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string();
        const std::optional<double> parsed =
            value.typeId() == QMetaType::QString ? ParseNumber(text) : std::nullopt;
        if (!parsed) {
            *problem =
                prefix + (value.isValid() ? QString::fromStdString(NumberProblem(number.name, text))
                                          : QStringLiteral("the ") + QLatin1String(number.name) +
                                                QStringLiteral(" is missing"));
            return std::nullopt;
        }
        *number.value = *parsed;
    }
    const QVariant unit = settings.value(Key(channel, "unit"));
    if (unit.typeId() == QMetaType::QStringList) {
        // QSettings reads commas outside quotes as a list: unit=V,9,9 is three texts.
        *problem = prefix + QStringLiteral(
                                "the unit has commas outside quotes (a unit with a "
                                "comma is written in quotes: unit=\"V,9\")");
        return std::nullopt;
    }
    if (unit.typeId() != QMetaType::QString) {
        *problem = prefix + (unit.isValid() ? QStringLiteral("the unit is not text")
                                            : QStringLiteral("the unit is missing"));
        return std::nullopt;
    }
    result.unit = unit.toString().toStdString();
    // Numbers that parse can still be refused here: a gain of 0 or one below the smallest size
    // counts as damage too.
    const std::string reason = ChannelProblem(result);
    if (!reason.empty()) {
        *problem = prefix + QString::fromStdString(reason);
        return std::nullopt;
    }
    return result;
}

// Why the file cannot be read or used; empty when `channels` holds what it says.
QString ReadFile(const QString& path, Channels& channels) {
    const QFileInfo info(path);
    // Turns away a folder or a pipe before QSettings opens it; opening a pipe could wait without
    // end for a writer.
    if (!info.isFile()) return QStringLiteral("it is not a regular file");
    if (info.size() > kLargestFile) return QStringLiteral("it is larger than 64 KiB");
    if (!info.isReadable()) return QStringLiteral("it cannot be read");
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return QStringLiteral("it is not an INI file");
    for (int channel = 0; channel < kChannels; ++channel) {
        QString problem;
        const std::optional<Channel> read = ReadChannel(settings, channel, &problem);
        if (!read) return problem;
        // Filled channel by channel, so a failure at channel C leaves A and B already replaced;
        // the caller must discard `channels` when a problem is returned.
        channels[static_cast<std::size_t>(channel)] = *read;
    }
    return {};
}

}  // namespace

QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pelidron/channels.ini");
}

LoadedSettings LoadSettings(const QString& path) {
    LoadedSettings loaded;
    // A link whose target is gone counts as missing too, and so gives the defaults without a
    // warning.
    if (!QFileInfo::exists(path)) return loaded;
    // Read into a copy of its own, so loaded.channels keeps the defaults unless every channel was
    // read.
    Channels read;
    const QString problem = ReadFile(path, read);
    if (problem.isEmpty()) {
        loaded.channels = read;
    } else {
        loaded.warning = QStringLiteral("pelidron: the channel settings in ") + path +
                         QStringLiteral(" are damaged (") + problem +
                         QStringLiteral("); using the defaults, 5 V / 255 per count");
    }
    return loaded;
}

// The channels are not checked here: one that ChannelProblem refuses would be written, and
// LoadSettings would then turn down the whole file. Pass only settings it accepts.
QString SaveSettings(const QString& path, const Channels& channels) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be made");
    }
    QSettings settings(path, QSettings::IniFormat);
    // Whatever a damaged file held goes; the file then has exactly these keys.
    settings.clear();
    for (int channel = 0; channel < kChannels; ++channel) {
        const Channel& c = channels[static_cast<std::size_t>(channel)];
        // Stored as FormatNumber's text, which ParseNumber reads back to the same double.
        settings.setValue(Key(channel, "gain"), QString::fromStdString(FormatNumber(c.gain)));
        settings.setValue(Key(channel, "offset"), QString::fromStdString(FormatNumber(c.offset)));
        // QSettings puts a unit with a comma in quotes, so it comes back as one text and not as
        // the list that ReadChannel refuses.
        settings.setValue(Key(channel, "unit"), QString::fromStdString(c.unit));
    }
    // Writes the file now, so that status() can tell how it went; left to the destructor, a
    // failure would come after the answer was given.
    settings.sync();
    if (settings.status() == QSettings::NoError) return {};
    // QSettings tells no reason; the folder's access usually is it.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QStringLiteral("it could not be replaced");
}

}  // namespace calibration
