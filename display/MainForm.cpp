#include "MainForm.h"

#include <QCloseEvent>
#include <QGuiApplication>

#include "HIDDLLInterface.h"

MainForm::MainForm(hid::HidFunctions& library) : DeviceHandlers(library) {
    setWindowTitle(Caption);
    setFixedSize(1000, 700);
    handle_ = win::AttachWindowHandle(this);
    HIDDLLInterface::MainWindow = this;
    Load();
}

MainForm::~MainForm() {
    Unload();  // in case the window is destroyed without being closed
    if (HIDDLLInterface::MainWindow == this) HIDDLLInterface::MainWindow = nullptr;
}

void MainForm::Load() {
    QGuiApplication::setApplicationDisplayName(windowTitle());
    HIDDLLInterface::HidAttach(handle_);
    loaded_ = true;
}

void MainForm::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    HIDDLLInterface::HidDetach();
}

void MainForm::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}
