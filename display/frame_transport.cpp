// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_transport.h"

#include <QByteArray>
#include <QtGlobal>

namespace display {

void ChooseFrameTransport() {
    // Qt's xcb platform asks only whether the variable is set.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

}  // namespace display
