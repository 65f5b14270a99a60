// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/permission_diagnostic.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "process/text.h"

// Set by packaging/CMakeLists.txt: the installed rule relative to the installed program's
// directory (so that the same binary finds it under /usr, /usr/local or a staging root), and the
// rule in the source tree for a program that was not installed.
#ifndef PELIDRON_UDEV_RULE_FROM_BINDIR
#define PELIDRON_UDEV_RULE_FROM_BINDIR ""
#endif
#ifndef PELIDRON_UDEV_RULE_SOURCE
#define PELIDRON_UDEV_RULE_SOURCE "packaging/70-pelidron.rules"
#endif

namespace hid {

namespace {

constexpr const char* kReload = "sudo udevadm control --reload-rules && sudo udevadm trigger";

std::string ProgramDir() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

}  // namespace

UdevRuleLocation FindUdevRule(const std::string& programDir, const std::string& ruleFromBinDir,
                              const std::string& sourceRule) {
    UdevRuleLocation rule;
    rule.source = sourceRule;
    if (ruleFromBinDir.empty()) return rule;
    std::filesystem::path installed(ruleFromBinDir);
    if (installed.is_relative()) {
        if (programDir.empty()) return rule;
        installed = std::filesystem::path(programDir) / installed;
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(installed, error)) {
        rule.installed = installed.lexically_normal().string();
    }
    return rule;
}

std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail) {
    return PermissionDiagnostic(
        device, detail,
        FindUdevRule(ProgramDir(), PELIDRON_UDEV_RULE_FROM_BINDIR, PELIDRON_UDEV_RULE_SOURCE));
}

std::string PermissionDiagnostic(const DeviceInfo& device, const std::string& detail,
                                 const UdevRuleLocation& rule) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
    // Installed but not in effect: udev has not reloaded its rules since, or the board was
    // already plugged in when the rule arrived.
    std::string line =
        "pelidron: " +
        process::Filled(
            rule.installed.empty()
                ? process::Translate("hid",
                                     "cannot open %1 (HID device %2): %3. The udev rule that gives "
                                     "the user at the seat access is not installed: sudo install "
                                     "-m 644 %4 /etc/udev/rules.d/ && %5, then re-plug the board.")
                : process::Translate("hid",
                                     "cannot open %1 (HID device %2): %3. The udev rule %4 gives "
                                     "the user at the seat access: %5, then re-plug the board."),
            {device.path, ids, detail, rule.installed.empty() ? rule.source : rule.installed,
             kReload});
    // One line whatever the system's words were.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

}  // namespace hid
