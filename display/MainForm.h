// The program's one window: eight channel panels, the sweep and the interval control. It also
// carries the device handlers, so the HID hook reaches them through it.
#pragma once

#include <QWidget>

#include "device_handlers.h"
#include "window_layer.h"

class MainForm final : public QWidget, public DeviceHandlers {
    Q_OBJECT
public:
    inline static const QString Caption = QStringLiteral("MIRVOK 18F2550 PELIDRON");

    explicit MainForm(hid::HidFunctions& library);
    ~MainForm() override;

    win::WindowHandle Handle() const { return handle_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Load();
    void Unload();

    win::WindowHandle handle_ = 0;
    bool loaded_ = false;
};
