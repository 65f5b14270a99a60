// SPDX-License-Identifier: GPL-3.0-or-later
// The held view without a mouse: its keys, which act only while held, and the line the keys
// move (the one under the mouse, which the mouse takes back when it moves over the bands). None
// of them is a key of the slider (arrows, page keys, Home, End without Ctrl or Alt), of the
// replay (letters, digits, [ ] , .) or of the window's other parts; window_host_test checks
// them all against each other. All on the GUI thread.
#include <QShortcut>
#include <algorithm>

#include "display/MainForm.h"
#include "lookback/held_view.h"
#include "lookback/held_view_bands.h"

namespace lookback {

namespace {

// As a wheel notch: a tenth of the band, and zooms by 1.25.
constexpr double kColumnsPerStep = kColumns / 10.0;
constexpr double kZoomPerStep = 1.25;
// Alt+Page Up / Page Down move the line a tenth of the band.
constexpr int kLineColumnsPerPage = kColumns / 10;
// The line's read-out is drawn beside it at the height of the first row of bands.
constexpr int kKeyLineY = (kRowTop[0] + kRowBottom[0]) / 2;

}  // namespace

void HeldView::MakeKeys() {
    struct Key {
        QKeyCombination keys;
        std::function<void()> action;
    };
    const Key keys[] = {
        {Qt::Key_Escape, [this] { ClearCursors(); }},
        {Qt::CTRL | Qt::Key_0, [this] { BackToSweep(); }},
        {Qt::CTRL | Qt::Key_Left, [this] { ScrollBy(-kColumnsPerStep); }},
        {Qt::CTRL | Qt::Key_Right, [this] { ScrollBy(kColumnsPerStep); }},
        {Qt::CTRL | Qt::Key_PageUp, [this] { ScrollBy(-kColumns); }},
        {Qt::CTRL | Qt::Key_PageDown, [this] { ScrollBy(kColumns); }},
        // Ctrl+= is Ctrl++ without Shift on most layouts.
        {Qt::CTRL | Qt::Key_Plus, [this] { ZoomBy(1 / kZoomPerStep, KeyZoomColumn()); }},
        {Qt::CTRL | Qt::Key_Equal, [this] { ZoomBy(1 / kZoomPerStep, KeyZoomColumn()); }},
        {Qt::CTRL | Qt::Key_Minus, [this] { ZoomBy(kZoomPerStep, KeyZoomColumn()); }},
        {Qt::ALT | Qt::Key_Left, [this] { MoveLineBy(-1); }},
        {Qt::ALT | Qt::Key_Right, [this] { MoveLineBy(1); }},
        {Qt::ALT | Qt::Key_PageUp, [this] { MoveLineBy(-kLineColumnsPerPage); }},
        {Qt::ALT | Qt::Key_PageDown, [this] { MoveLineBy(kLineColumnsPerPage); }},
        {Qt::Key_Return, [this] { FixLine(false); }},
        {Qt::Key_Enter, [this] { FixLine(false); }},
        {Qt::SHIFT | Qt::Key_Return, [this] { FixLine(true); }},
        {Qt::SHIFT | Qt::Key_Enter, [this] { FixLine(true); }},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key.keys), &form_);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, key.action);
        keys_.push_back(shortcut);
    }
}

int HeldView::LineColumn() const {
    return keyColumn_ >= 0 ? keyColumn_ : kColumns / 2;
}

double HeldView::KeyZoomColumn() const {
    // About the line when there is one, else about the band's middle.
    return (hover_ ? hover_->column : kColumns / 2) + 0.5;
}

void HeldView::MoveLineBy(int columns) {
    if (!held_) return;
    // The first press shows the line in the middle of the band; after it, the line moves on
    // from where the keys or the mouse last had it, also through columns of the frozen sweep
    // that nothing drew yet (no line there).
    const bool placed = keyColumn_ >= 0 || hover_;
    keyColumn_ = placed ? std::clamp(LineColumn() + columns, 0, kColumns - 1) : kColumns / 2;
    HoverAt(QPoint(ColumnX(1, keyColumn_), kKeyLineY));
}

void HeldView::FixLine(bool second) {
    if (!held_) return;
    const int x = ColumnX(1, LineColumn());
    if (second) {
        FixSecondCursorAt(x);
    } else {
        FixCursorAt(x);
    }
}

}  // namespace lookback
