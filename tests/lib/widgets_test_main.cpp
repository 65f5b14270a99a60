// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs whose tests need a QApplication: Qt on the offscreen platform
// unless the environment names another (also when CTest lists the tests, which it does without
// the tests' environment), and the application made before the first test runs.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
