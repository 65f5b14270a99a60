// SPDX-License-Identifier: GPL-3.0-or-later
// The one line the library prints when a device node cannot be opened for lack of permission.
// It tells the user which udev rule grants access and how to make udev apply it.
#pragma once

#include <string>

#include "hid/device_source.h"

namespace hid {

// Where the board's udev rule is. `installed` is empty when the rule is not installed next to the
// running program (a program started from the build tree); `source` is the rule in the source tree.
struct UdevRuleLocation {
    std::string installed;
    std::string source;
};

// The line for `device`, with `detail` the system's words for the failure (e.g. "Permission
// denied"). Looks for the installed rule next to the running program.
std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail);

// The same line for a given rule location.
std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail,
                                 const UdevRuleLocation& rule);

// The rule's location for a program whose executable lies in `programDir`: the installed rule is
// `ruleFromBinDir` resolved against `programDir` (or taken as is when absolute), if that file
// exists. With an empty `ruleFromBinDir` nothing counts as installed.
UdevRuleLocation FindUdevRule(const std::string& programDir, const std::string& ruleFromBinDir,
                              const std::string& sourceRule);

}  // namespace hid
