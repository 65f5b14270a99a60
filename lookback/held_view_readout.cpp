// SPDX-License-Identifier: GPL-3.0-or-later
// The held view's read-out as text: the place of the stretch on view, and for the line under
// the mouse its time from the hold and of day (the replayed file's while replaying), each
// channel's level and value, and with a fixed line the time between the two and each channel's
// difference. On the GUI thread; it reads the history and changes nothing, and a report the
// history no longer keeps reads as "-".
#include <QChar>

#include "acquisition/board.h"
#include "language/language.h"
#include "lookback/channel_value.h"
#include "lookback/held_view.h"

namespace lookback {

QString HeldView::SecondsText(std::int64_t micros, int decimals) const {
    QString text = QString::number(static_cast<double>(micros) / 1e6, 'f', decimals);
    // -0.00 says nothing a plain 0.00 does not.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2) {
        text.remove(0, 1);
    }
    return language::LocaleNumber(text) + QStringLiteral(" s");
}

QDateTime HeldView::WallAt(std::int64_t micros) const {
    if (replayTimes_ && replayTimes_->started.isValid() && replayTimes_->fileMicros) {
        if (const auto file = replayTimes_->fileMicros(micros)) {
            return replayTimes_->started.addMSecs(*file / 1000);
        }
    }
    return holdWall_.addMSecs((micros - holdMicros_) / 1000);
}

QString HeldView::Place() const {
    // The notice splits it at ", " (a Turkish decimal comma has no space after it).
    if (held_ && !history_->Keeps()) return tr(", no history kept");
    if (!held_ || !moved_) return QString();
    if (timeTexts_ && timeTexts_->place) return timeTexts_->place(span_);
    return tr("%1, %2 across")
        .arg(SecondsText(span_.rightMicros - holdMicros_, 2), SecondsText(span_.spanMicros, 2));
}

QStringList HeldView::ReadOut() const {
    QStringList lines;
    if (!hover_) return lines;
    const std::int64_t at = hover_->micros;
    const QDateTime wall = WallAt(at);
    const auto timeText = [&](std::int64_t micros) {
        if (timeTexts_ && timeTexts_->at) return timeTexts_->at(micros);
        return SecondsText(micros - holdMicros_, 3);
    };
    lines << timeText(at) + QStringLiteral("  ") + wall.toString(QStringLiteral("HH:mm:ss.zzz"));
    const std::optional<std::uint64_t> here = ReportOf(*hover_);
    std::optional<std::uint64_t> there;
    if (fixed_) {
        there = ReportOf(*fixed_);
        lines << tr("Δt %1 from %2").arg(SecondsText(at - fixed_->micros, 3), timeText(fixed_->micros));
    }
    for (int k = 1; k <= acquisition::kChannels; ++k) {
        QString line = QChar(u'A' + (k - 1));
        if (!here) {
            lines << line + QStringLiteral("   -");
            continue;
        }
        const std::uint8_t level = history_->ReportAt(*here).levels[k - 1];
        const calibration::Channel& channel = channels_[static_cast<std::size_t>(k - 1)];
        const ChannelValue value = ValueOfLevel(channel, level);
        line +=
            QStringLiteral(" %1 %2 %3")
                .arg(level, 3)
                .arg(language::LocaleNumber(QString::number(value.value, 'f', value.decimals)), 6)
                .arg(QString::fromUtf8(value.unit));
        if (there) {
            const std::uint8_t from = history_->ReportAt(*there).levels[k - 1];
            const ChannelValue fromValue = ValueOfLevel(channel, from);
            const int delta = int{level} - int{from};
            const double change = value.value - fromValue.value;
            line += QStringLiteral("  Δ %1%2 %3%4 %5")
                        .arg(delta >= 0 ? QStringLiteral("+") : QString())
                        .arg(delta)
                        .arg(change >= 0 ? QStringLiteral("+") : QString())
                        .arg(language::LocaleNumber(QString::number(change, 'f', value.decimals)))
                        .arg(QString::fromUtf8(value.unit));
        }
        lines << line;
    }
    return lines;
}

}  // namespace lookback
