// SPDX-License-Identifier: GPL-3.0-or-later
// The added windows as a screen reader meets them: every control that Tab reaches has a name of
// its own (none empty, none shared within its window), each window reads as a window, and the
// spectrum's plot as a chart named for what it shows. The main window's tree is
// accessible_window_test's; tests/a11y/ reads these over the AT-SPI bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMap>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "window/lookback.h"
#include "window/measurements_window.h"
#include "window/trigger_panel.h"
#include "window/window_host.h"

namespace window {
namespace {

struct Host {
    Host() {
        form.findChild<SampleClock*>(QStringLiteral("Timer1"))->stop();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
    }
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
    Lookback look{host};
};

QString Name(QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name).trimmed() : QString();
}

QString Describe(QWidget* widget) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                           widget->objectName());
}

struct Case {
    const char* window;
    std::function<QWidget*(Host&)> open;
};

const Case kCases[] = {
    {"Measurements",
     [](Host& h) -> QWidget* { return new MeasurementsWindow(h.host, h.look, &h.form); }},
    {"Trigger", [](Host& h) -> QWidget* { return new TriggerPanel(&h.form); }},
};

TEST(AccessibleNames, EveryControlTabReachesHasANameOfItsOwn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.window);
        Host h;
        std::unique_ptr<QWidget> window(c.open(h));
        window->show();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->role() == QAccessible::Window || root->role() == QAccessible::Dialog)
            << "role " << root->role();
        EXPECT_FALSE(root->text(QAccessible::Name).isEmpty());
        QMap<QString, QString> seen;  // name -> the first control with it
        int controls = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()) continue;
            if (widget->isHidden()) continue;  // hidden by its owner, not by a tab
            ++controls;
            const QString name = Name(widget);
            EXPECT_FALSE(name.isEmpty()) << Describe(widget).toStdString();
            if (name.isEmpty()) continue;
            EXPECT_FALSE(seen.contains(name))
                << Describe(widget).toStdString() << " and " << seen.value(name).toStdString()
                << " are both \"" << name.toStdString() << "\"";
            seen.insert(name, Describe(widget));
        }
        EXPECT_GT(controls, 3);
    }
}

TEST(AccessibleNames, TheSpectrumPlotIsAChartNamedForWhatItShows) {
    Host h;
    MeasurementsWindow window(h.host, h.look, &h.form);
    window.show();
    auto* plot = window.findChild<QWidget*>(QStringLiteral("SpectrumPlot"));
    ASSERT_NE(plot, nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(plot);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Chart);
    EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(node->text(QAccessible::Description).isEmpty());
}

}  // namespace
}  // namespace window
