// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/lookback.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "process/messages.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {

namespace {
const QKeySequence kSaveKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
}

Lookback::Lookback(WindowHost& host, std::size_t capacity)
    : QObject(&host), host_(host), form_(host.Form()), history_(capacity) {
    host_.Reports().Add(&feed_);
    view_ = new lookback::HeldView(form_, history_, ticks_, host_.Channels());
    // Connected after the window's own handler, so that it runs after the tick is drawn.
    connect(&form_.Clock(), &SampleClock::timeout, this, &Lookback::SweepTicked);
    connect(&host_, &WindowHost::HoldChanged, this, &Lookback::HoldChanged);
    connect(view_, &lookback::HeldView::PlaceChanged, this,
            [this](const QString& place) { host_.Notice().SetHoldPlace(place); });

    host_.AddMenuPart({30, 0}, [this](QMenu& menu) {
        save_ = menu.addAction(tr("Save &view as CSV…"), this, &Lookback::SaveView);
        save_->setShortcut(kSaveKeys);
        // With --history 0 no report is kept, so there is no view to save.
        save_->setVisible(history_.Capacity() != 0);
        connect(&menu, &QMenu::aboutToShow, this, [this] { save_->setEnabled(form_.Held()); });
    });
    saveKey_ = host_.AddKey(kSaveKeys, [this] { SaveView(); });
    saveKey_->setEnabled(false);
}

Lookback::~Lookback() {
    host_.Reports().Remove(&feed_);
    // Gone with the look back, before the window: it puts the window's own surface back.
    delete view_;
}

void Lookback::HoldChanged(bool held) {
    saveKey_->setEnabled(held && history_.Capacity() != 0);
    if (!held) {
        view_->Release();
        return;
    }
    // The sweep's span: 500 samples at the pace the sample clock runs.
    const std::int64_t intervalMs = form_.Clock().interval();
    const auto& replayed = host_.Replayed();
    if (replayed) {
        lookback::HeldView::ReplayTimes times;
        times.file = *replayed;
        times.started =
            QDateTime::fromString(QString::fromStdString(replayed->startedAt), Qt::ISODateWithMs);
        times.fileMicros = [this](std::int64_t micros) { return feed_.FileMicrosAt(micros); };
        view_->SetReplayTimes(std::move(times));
    } else {
        view_->SetReplayTimes(std::nullopt);
    }
    view_->SetSweepSpan(form_.SweepDriven() ? sweepSpan_ : std::nullopt);
    view_->Hold(feed_.Now(std::chrono::steady_clock::now()), QDateTime::currentDateTime(),
                intervalMs * SweepWidth * 1000);
}

void Lookback::SweepTicked() {
    // While held the window's tick draws nothing; a driven sweep notes its own samples.
    if (form_.Held() || form_.SweepDriven()) return;
    ticks_.Ticked(form_.SweepColumn(), history_.End(), feed_.Now(std::chrono::steady_clock::now()));
}

void Lookback::SaveView() {
    if (!form_.Held() || history_.Capacity() == 0) return;
    const QString path =
        host_.AskFile(tr("Save view as CSV"), QStandardPaths::DocumentsLocation,
                      QStringLiteral("csv"), tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    const QString error = view_->SaveViewTo(path);
    if (!error.isEmpty()) {
        process::Say(qPrintable(tr("cannot save the view to %1: %2").arg(path, error)));
    }
}

}  // namespace window
