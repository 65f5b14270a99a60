// The one line the library prints when a device node cannot be opened for lack of permission.
#pragma once

#include <string>

#include "device_source.h"

namespace hid {

std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail);

}  // namespace hid
