// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "HIDDLLInterface.h"
#include "MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirvok.pelidron"));
    MainForm form(HIDDLLInterface::Library());
    form.show();
    return app.exec();
}
