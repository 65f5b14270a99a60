// SPDX-License-Identifier: GPL-3.0-or-later
// The HID library's scenarios on a real kernel: our library with its hidraw device source, the
// virtual board on uhid, and udev in between. One scenario per run, named on the command line;
// it prints what it checks and exits 0 when every check held.
//
// usage: rig-library-scenario NAME | --list
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hid/hidraw_device_source.h"
#include "tests/rig/child_process.h"
#include "tests/rig/library_host.h"
#include "tools/board/board_report.h"

namespace rig {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// main looks the given name up in kScenarios and runs that function with a fresh Verdict. A
// typical scenario starts pelidron-board as a child, connects a LibraryHost in this process and
// pumps it until enough has arrived. It then compares the recorded notifications and reports with
// what the board was told to send and what it printed. Nothing is recorded while the host is not
// pumped, so each check on the library's events follows a Pump. The permission scenario also runs
// this program a second time as an ordinary user, and the two sides keep in step through lines on
// standard output.
constexpr hid::WindowHandle kWindow = 1;
// Handed to ChildProcess as runAs, so it serves as both the user and the group id.
constexpr unsigned kOrdinaryUser = 1000;
// Levels that differ in every channel and include both ends of the range.
const board::Report kLevels = {0, 1, 127, 128, 254, 255, 3, 200};
// The same values as kLevels, in the same order: the board is started with this text and its
// reports are compared with the array, so change both together.
const std::string kLevelsArgument = "0,1,127,128,254,255,3,200";
// Emulates what logind's uaccess does for the user at the seat, which this machine has not:
// every node that our packaged rule tagged becomes accessible.
constexpr const char* kSeatRule = "/etc/udev/rules.d/99-rig-seat.rules";

// Prints the outcome of each check and remembers whether one has failed. A failure sticks: later
// successes do not clear it.
class Verdict {
  public:
    // The format is argument 3 and its values start at 4 because the hidden `this` counts as
    // argument 1. The condition is returned so that a scenario can stop where going on makes no
    // sense.
    bool Check(bool condition, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        std::va_list args;
        va_start(args, format);
        std::printf("  %s ", condition ? "ok  " : "FAIL");
        std::vprintf(format, args);
        std::printf("\n");
        va_end(args);
        if (!condition) passed_ = false;
        return condition;
    }
    bool Passed() const { return passed_; }

  private:
    bool passed_ = true;
};

// steady_clock is the system-wide monotonic clock on Linux, so these seconds can be set against
// times that the board, another process, printed.
double MonotonicSeconds(Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

double Millis(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Waits until hidraw lists a device with these ids (the kernel has made its node).
bool WaitForNode(std::uint16_t vendorId, std::uint16_t productId, milliseconds timeout) {
    hid::HidrawDeviceSource source;
    const auto deadline = Clock::now() + timeout;
    // Lists the devices afresh every 20 ms. The clock is tested first, so a timeout of zero gives
    // false without looking at all.
    while (Clock::now() < deadline) {
        for (const auto& device : source.Enumerate()) {
            if (device.vendorId == vendorId && device.productId == productId) return true;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

// The path of the first hidraw node with the board's ids, or an empty string when no such node is
// listed.
std::string BoardNode() {
    hid::HidrawDeviceSource source;
    for (const auto& device : source.Enumerate()) {
        if (device.vendorId == board::kBoardVendorId &&
            device.productId == board::kBoardProductId) {
            return device.path;
        }
    }
    return {};
}

// Options in `more` go last, so a --rate given there follows the default 100 on the command line.
std::vector<std::string> ConstantBoard(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--rate", "100", "--levels", kLevelsArgument};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Counts a report only when both its handle and all of its levels match. Callers compare the count
// with Reads().size(): one report from another device or with one wrong byte makes the two differ.
std::size_t ReadsWithLevels(const LibraryHost& host, hid::DeviceHandle handle) {
    return static_cast<std::size_t>(std::count_if(
        host.Reads().begin(), host.Reads().end(),
        [&](const ReadRecord& r) { return r.handle == handle && r.report == kLevels; }));
}

// The handle of the first "plugged" notification, 0 if none.
hid::DeviceHandle FirstPlugged(const LibraryHost& host) {
    // Takes the first device announced, whatever its ids. A scenario that uses this as the board's
    // handle needs the board to be the first device the library reports.
    for (const auto& n : host.Notifications()) {
        if (n.code == hid::kEventPlugged) return n.handle;
    }
    return 0;
}

// True when a notification `code` for `handle` is followed, later, by a "changed".
bool FollowedByChanged(const LibraryHost& host, std::int32_t code, hid::DeviceHandle handle) {
    const auto& all = host.Notifications();
    // Other notifications may lie between the two. For handle 5, "plugged 5, read, changed" gives
    // true, while "changed, plugged 5" gives false because nothing follows.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].code != code || all[i].handle != handle) continue;
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (all[j].code == hid::kEventChanged) return true;
        }
    }
    return false;
}

// The node must exist before Connect, or the board would be found as a newly plugged device, which
// is PluggedAfterConnect's case.
bool PluggedBeforeConnect(Verdict& v) {
    ChildProcess board("pelidron-board", ConstantBoard());
    if (!v.Check(WaitForNode(board::kBoardVendorId, board::kBoardProductId, seconds(15)),
                 "the board's hidraw node appeared")) {
        return false;
    }
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds");
    // No SetReadNotify is needed here: the host makes that call itself when it handles "changed",
    // as enableOnChanged is on by default.
    host.Pump([&] { return host.Reads().size() >= 20; }, seconds(10));
    const hid::DeviceHandle plugged = FirstPlugged(host);
    v.Check(plugged != 0 && FollowedByChanged(host, hid::kEventPlugged, plugged),
            "Connect reported the board as plugged, then changed");
    v.Check(!host.EnableResults().empty() && host.EnableResults().front() != 0,
            "the first SetReadNotify for the board succeeded");
    v.Check(host.Reads().size() >= 20, "reports were read (%zu)", host.Reads().size());
    // This also holds for zero reads (0 == 0), so it means something only together with the check
    // for 20 above it.
    v.Check(ReadsWithLevels(host, plugged) == host.Reads().size(),
            "every report came from the board with its eight levels");
    return v.Passed();
}

// Turns the host's automatic enabling off, so that reading can start only at the scenario's own
// SetReadNotify. This lets it check the silence before that call as well as the reports after it.
bool PluggedAfterConnect(Verdict& v) {
    LibraryHost host;
    host.enableOnChanged = false;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds with no board");
    // Gives Connect's own notifications time to be taken from the queue; without this the count of
    // "plugged" below would be zero whatever had been posted.
    host.Pump([&] { return host.Count(hid::kEventChanged) >= 1; }, seconds(5));
    // Counts devices of any kind, so the scenario needs a machine on which the library reports no
    // other hidraw device.
    v.Check(host.Count(hid::kEventPlugged) == 0,
            "no device reported before the board is plugged in");

    ChildProcess board("pelidron-board", ConstantBoard());
    host.Pump(
        [&] {
            return FirstPlugged(host) != 0 &&
                   FollowedByChanged(host, hid::kEventPlugged, FirstPlugged(host));
        },
        seconds(15));
    const hid::DeviceHandle plugged = FirstPlugged(host);
    if (!v.Check(plugged != 0 && FollowedByChanged(host, hid::kEventPlugged, plugged),
                 "plugging the board in gave plugged, then changed")) {
        return false;
    }
    // At 100 reports a second about 50 fall into this span, enough to show up if the library were
    // reading already.
    host.PumpFor(milliseconds(500));
    v.Check(host.Count(hid::kEventRead) == 0, "nothing is read before read notification is on");
    v.Check(!board.Printed("opened"), "the board was not opened before read notification is on");

    const hid::DeviceHandle handle =
        host.Library().GetHandle(board::kBoardVendorId, board::kBoardProductId);
    v.Check(handle == plugged, "GetHandle gives the plugged handle (%u)", handle);
    v.Check(host.Library().SetReadNotify(handle, -1) != 0, "SetReadNotify succeeds");
    host.Pump([&] { return host.Reads().size() >= 20; }, seconds(5));
    v.Check(host.Reads().size() >= 20 && ReadsWithLevels(host, handle) == host.Reads().size(),
            "the board's levels are read (%zu reports)", host.Reads().size());
    return v.Passed();
}

// `count` pattern reports at 1000 a second, numbered with `reportId` (0: not numbered), all
// read complete and in order, with the ID in byte 0.
bool PatternReadInOrder(Verdict& v, std::uint32_t count, int reportId) {
    // --start-on-signal holds the reports back until SIGUSR1, so the numbering can be checked from
    // 0 without losing the first ones while the library is still opening the board.
    std::vector<std::string> arguments = {
        "--pattern", "--rate", "1000", "--count", std::to_string(count), "--start-on-signal"};
    if (reportId != 0) {
        arguments.push_back("--report-id");
        arguments.push_back(std::to_string(reportId));
    }
    ChildProcess board("pelidron-board", arguments);
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds");
    // Looks for a 1 anywhere in the results, not just at the front: a "changed" handled before the
    // board was there has left its own result in the list.
    auto enabled = [&] {
        return std::find(host.EnableResults().begin(), host.EnableResults().end(), 1) !=
               host.EnableResults().end();
    };
    if (!v.Check(host.Pump(enabled, seconds(15)), "read notification is on for the board"))
        return false;
    // hidraw keeps reports only for those who have the node open, so the signal must wait until
    // the board has seen itself opened.
    v.Check(board.WaitForLine("opened", seconds(5)).has_value(), "the board was opened");

    board.Signal(SIGUSR1);
    const auto start = Clock::now();
    host.Pump([&] { return host.Reads().size() >= count; }, seconds(30));
    host.PumpFor(milliseconds(300));  // anything after the last one would be a repeat
    const auto& reads = host.Reads();

    // The length of the unbroken run from sequence 0. Sequences 0, 1, 3 stop it at 2, the index of
    // the first wrong report. A damaged pattern has no sequence number, equals no index and stops
    // the run too.
    std::size_t inOrder = 0;
    while (inOrder < reads.size() && board::PatternSequence(reads[inOrder].report) == inOrder)
        ++inOrder;
    v.Check(reads.size() == count, "%zu reports read, %u sent", reads.size(), count);
    // With reportId 0 this asks for a zero in byte 0, the value for a device that does not number
    // its reports.
    const auto numbered = std::count_if(reads.begin(), reads.end(),
                                        [&](const ReadRecord& r) { return r.id == reportId; });
    v.Check(static_cast<std::size_t>(numbered) == reads.size(), "byte 0 is %d in %zd of them",
            reportId, static_cast<std::ptrdiff_t>(numbered));
    if (!v.Check(inOrder == reads.size(), "all of them complete and in order")) {
        // inOrder is below reads.size() here, so the index is valid.
        const auto got = board::PatternSequence(reads[inOrder].report);
        std::printf("  report %zu carries %s%lld\n", inOrder, got ? "" : "a damaged pattern ",
                    got ? static_cast<long long>(*got) : -1LL);
    }
    // A rate needs two reports: n of them span n - 1 intervals. 5000 reports with 4.999 s between
    // first and last give 4999 / 4.999 = 1000 a second.
    if (reads.size() >= 2) {
        const double span =
            std::chrono::duration<double>(reads.back().at - reads.front().at).count();
        std::printf("  %zu reports in %.3f s after the start (%.0f a second)\n", reads.size(),
                    std::chrono::duration<double>(reads.back().at - start).count(),
                    static_cast<double>(reads.size() - 1) / span);
    }
    return v.Passed();
}

bool PatternInOrder(Verdict& v) {
    // At 1000 a second these take about 5 s, well inside the 30 s allowed for reading.
    return PatternReadInOrder(v, 5000, 0);
}

// Firmware that numbers its reports: hidraw hands the ID out first, the library puts it in
// byte 0 and the levels stay in bytes 1 to 8.
bool NumberedReportsInOrder(Verdict& v) {
    return PatternReadInOrder(v, 500, 7);
}

// The single cycle makes the board unplug itself while its reports are still being read. The
// scenario then checks what is left: the notifications, the lookup by ids, and calls with a handle
// whose device is gone.
bool UnplugMidStream(Verdict& v) {
    ChildProcess board("pelidron-board",
                       ConstantBoard({"--rate", "200", "--plugged", "2", "--cycles", "1"}));
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds");
    host.Pump([&] { return host.Reads().size() >= 20; }, seconds(15));
    const hid::DeviceHandle handle = FirstPlugged(host);
    if (!v.Check(host.Reads().size() >= 20, "the board is being read")) return false;

    host.Pump([&] { return FollowedByChanged(host, hid::kEventUnplugged, handle); }, seconds(10));
    v.Check(FollowedByChanged(host, hid::kEventUnplugged, handle),
            "unplugging gave unplugged (handle %u), then changed", handle);
    // WaitExit gives nullopt on timeout, which is not equal to 0, so a board that hangs fails this
    // as surely as one that ends with an error.
    v.Check(board.WaitExit(seconds(5)) == 0, "the board unplugged itself and ended");
    v.Check(host.Library().GetHandle(board::kBoardVendorId, board::kBoardProductId) == 0,
            "GetHandle gives 0 now");
    // The stale handle is used on purpose: a program may still hold it after the unplug, and both
    // calls must refuse it with 0.
    std::uint8_t buffer[hid::kReadBufferSize] = {};
    v.Check(host.Library().Read(handle, hid::ReadBuffer(buffer)) == 0,
            "Read of the old handle fails");
    v.Check(host.Library().SetReadNotify(handle, -1) == 0, "SetReadNotify of the old handle fails");
    v.Check(host.Library().Disconnect() != 0, "Disconnect succeeds afterwards");
    return v.Passed();
}

// Lets the board plug itself in and out, then pairs the i-th "plugged" notification with the i-th
// plug-in time the board printed and with the first report read under that notification's handle.
bool FiveReplugs(Verdict& v) {
    constexpr int kPlugIns = 6;  // the first plug-in and five re-plugs
    constexpr double kLimitMs = 100.0;
    ChildProcess board("pelidron-board",
                       ConstantBoard({"--rate", "200", "--plugged", "1", "--unplugged", "0.5",
                                      "--cycles", std::to_string(kPlugIns)}));
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds");
    // Waits for unplugs because each one closes a cycle; after the sixth, every plug-in and its
    // reports have been posted. Six cycles of 1 s in and 0.5 s out take about 9 s of the 40.
    host.Pump([&] { return host.Count(hid::kEventUnplugged) >= kPlugIns; }, seconds(40));
    v.Check(board.WaitExit(seconds(5)) == 0, "the board went through its cycles and ended");

    std::vector<Notification> plugs;
    for (const auto& n : host.Notifications()) {
        if (n.code == hid::kEventPlugged) plugs.push_back(n);
    }
    const std::vector<double> created = board.PlugTimes();
    v.Check(plugs.size() == kPlugIns && created.size() == kPlugIns,
            "%zu plug-ins reported, %zu made", plugs.size(), created.size());
    // A set drops repeats, so a handle given out twice makes it smaller than `plugs`.
    std::set<hid::DeviceHandle> handles;
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        handles.insert(plugs[i].handle);
        // Found by handle alone, which is why the handles must differ: a reused one would match a
        // report of an earlier plug-in.
        const auto firstRead =
            std::find_if(host.Reads().begin(), host.Reads().end(),
                         [&](const ReadRecord& r) { return r.handle == plugs[i].handle; });
        if (!v.Check(firstRead != host.Reads().end(), "plug-in %zu (handle %u) was read", i + 1,
                     plugs[i].handle)) {
            continue;
        }
        const double sincePlugged = Millis(firstRead->at - plugs[i].at);
        // Seconds to milliseconds: created at 12.000 and read at 12.050 gives 50 ms. It is -1 when
        // the board printed fewer times than there were notifications.
        const double sinceCreated =
            i < created.size() ? (MonotonicSeconds(firstRead->at) - created[i]) * 1000.0 : -1.0;
        std::printf(
            "  plug-in %zu: first report %.1f ms after the node was announced, %.1f ms after the "
            "board "
            "was created\n",
            i + 1, sincePlugged, sinceCreated);
        // The first plug-in is only reported, not held to the limit. Counting from 0 makes i the
        // re-plug's number: i = 1 is plug-in 2, re-plug 1.
        if (i > 0) {
            v.Check(sincePlugged <= kLimitMs,
                    "re-plug %zu resumed reading within %.0f ms of its appearance", i, kLimitMs);
        }
    }
    v.Check(handles.size() == plugs.size(), "each plug-in got a handle of its own");
    return v.Passed();
}

// Runs a second virtual device that sends reports just as the board does, so opening the wrong one
// would show in its output and in the reads.
bool OnlyTheBoardIsOpened(Verdict& v) {
    ChildProcess other("pelidron-board", {"--vendor", "1234", "--product", "5678", "--name",
                                          "another HID device", "--rate", "100"});
    ChildProcess board("pelidron-board", ConstantBoard());
    // The ids passed to the other device as "1234" and "5678" are hexadecimal, hence the 0x here.
    v.Check(WaitForNode(0x1234, 0x5678, seconds(15)) &&
                WaitForNode(board::kBoardVendorId, board::kBoardProductId, seconds(15)),
            "both hidraw nodes appeared");
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds");
    host.Pump([&] { return host.Reads().size() >= 20; }, seconds(10));
    // Goes on after the 20 reports to leave time for a late opening of the other device.
    host.PumpFor(milliseconds(500));
    const std::size_t plugged = host.Count(hid::kEventPlugged);
    // At least two, not exactly two, as the machine may have hidraw devices of its own.
    v.Check(plugged >= 2, "the library saw both devices (%zu plugged)", plugged);
    v.Check(host.Reads().size() >= 20, "the board was read (%zu reports)", host.Reads().size());
    // Looked up by ids and not with FirstPlugged, since either device may have been announced
    // first.
    const hid::DeviceHandle boardHandle =
        host.Library().GetHandle(board::kBoardVendorId, board::kBoardProductId);
    v.Check(ReadsWithLevels(host, boardHandle) == host.Reads().size(),
            "every report read came from the board");
    v.Check(!other.Printed("opened"), "the other device was never opened");
    return v.Passed();
}

// The ordinary user's half of the permission scenario, started by PermissionAsUser.
bool PermissionUserSide(Verdict& v) {
    // PermissionAsUser waits for the exact texts "diagnostic-seen" and "levels-arrived", so change
    // them on both sides. Between the two lines it installs the seat rule and re-plugs the board.
    LibraryHost host;
    v.Check(host.Library().Connect(kWindow) != 0, "Connect succeeds as uid %u", getuid());
    host.Pump([&] { return !host.Diagnostics().empty(); }, seconds(15));
    if (!v.Check(host.Diagnostics().size() == 1, "one diagnostic line")) return false;
    std::printf("diagnostic-seen\n");
    // Kept to be compared with the handle after the re-plug, which must be a different one.
    const hid::DeviceHandle board =
        host.Library().GetHandle(board::kBoardVendorId, board::kBoardProductId);
    host.Pump(
        [&] {
            // The handle is looked up anew at each test, because the re-plug replaces it while
            // this Pump is running.
            return ReadsWithLevels(host, host.Library().GetHandle(board::kBoardVendorId,
                                                                  board::kBoardProductId)) >= 20;
        },
        seconds(40));
    const hid::DeviceHandle replugged =
        host.Library().GetHandle(board::kBoardVendorId, board::kBoardProductId);
    v.Check(replugged != 0 && replugged != board, "the re-plugged board has a new handle");
    v.Check(ReadsWithLevels(host, replugged) >= 20, "its levels arrived (%zu reports)",
            ReadsWithLevels(host, replugged));
    v.Check(host.Diagnostics().size() == 1, "no further diagnostic");
    // Printed only when every check held, so a failure here also makes the other side's wait for
    // this line run out.
    if (v.Passed()) std::printf("levels-arrived\n");
    return v.Passed();
}

// True only when udevadm could be run and exited with 0.
bool ReloadRules() {
    return std::system("udevadm control --reload") == 0;
}

// Drives both halves: a board the ordinary user may not open, then the seat rule and a re-plug
// that makes it readable. It writes below /etc and starts a child as another user, so it has to
// run with root's rights.
bool PermissionAsUser(Verdict& v) {
    // A rule left by an interrupted run would open the node to everyone, and the expected
    // diagnostic would not come. It is fine if there is no such file.
    std::remove(kSeatRule);
    ReloadRules();
    auto board = std::make_unique<ChildProcess>("pelidron-board", ConstantBoard());
    if (!v.Check(WaitForNode(board::kBoardVendorId, board::kBoardProductId, seconds(15)),
                 "the board is plugged in")) {
        return false;
    }
    ChildProcess user("rig-library-scenario", {"permission-user-side"}, kOrdinaryUser);
    const auto seen = user.WaitForLine("diagnostic-seen", seconds(20));
    v.Check(seen.has_value(), "the ordinary user's library printed its diagnostic");
    bool named = false;
    // Both pieces must be in the same line. The "library: " in front is added by LibraryHost's
    // diagnostic callback, so a change there has to be made here too.
    for (const auto& line : user.Lines()) {
        named = named ||
                (line.find("library: pelidron: cannot open /dev/hidraw") != std::string::npos &&
                 line.find("(HID device 1784:07d8)") != std::string::npos);
    }
    v.Check(named, "the diagnostic names the board's node and ids");
    if (!seen) return false;
    // No exit status within 300 ms means that the program is still running after the failed open.
    v.Check(!user.WaitExit(milliseconds(300)).has_value(), "the user's program keeps running");

    {
        // The block closes the stream, and so writes the file out, before udev is told to reload.
        std::ofstream rule(kSeatRule);
        // TAG== only matches and MODE= assigns, so a node without the uaccess tag keeps its mode.
        // udev takes rules files in name order, and the 99 puts this one after files with lower
        // numbers, when their tags are already set.
        rule << "SUBSYSTEM==\"hidraw\", TAG==\"uaccess\", MODE=\"0666\"\n";
    }
    v.Check(ReloadRules(), "udev took the seat rule");
    // Reloaded rules act on new device events, not on a node that already exists. reset() waits
    // for the old board to end, so the two boards are not plugged in together.
    board.reset();  // unplug
    board = std::make_unique<ChildProcess>("pelidron-board", ConstantBoard());
    const auto arrived = user.WaitForLine("levels-arrived", seconds(30));
    v.Check(arrived.has_value(), "after the re-plug the user's program reads the levels");
    struct stat node {};
    const std::string path = BoardNode();
    // The mode becomes 0666 only through the seat rule, which needs the tag, so the mode proves
    // the tag. The mask removes the file type bits; with no path or a failed stat the printed mode
    // is 0.
    v.Check(!path.empty() && stat(path.c_str(), &node) == 0 && (node.st_mode & 0777) == 0666,
            "our packaged rule tagged the virtual board's node (%s is mode %o)", path.c_str(),
            static_cast<unsigned>(node.st_mode & 0777));
    v.Check(user.WaitExit(seconds(10)) == 0, "the user's scenario passed");
    // Taken away again so that boards plugged in by later scenarios get their normal permissions.
    std::remove(kSeatRule);
    ReloadRules();
    return v.Passed();
}

// The board's side of the kernel's requests: an output report written to its node reaches it
// without the report-ID byte, and feature requests fail at once instead of after the kernel's
// 5 s wait for an answer.
bool BoardAnswersRequests(Verdict& v) {
    // Needs no LibraryHost: this process opens the node itself and talks to the kernel directly.
    ChildProcess board("pelidron-board", ConstantBoard());
    if (!v.Check(WaitForNode(board::kBoardVendorId, board::kBoardProductId, seconds(15)),
                 "the board is plugged in")) {
        return false;
    }
    const std::string path = BoardNode();
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (!v.Check(fd >= 0, "%s opens", path.c_str())) return false;
    // Byte 0 is the report ID that hidraw expects in front, 0 for a device that numbers none. The
    // kernel strips it, so the board should print the other eight, with 0xFE as "fe".
    const std::uint8_t output[9] = {0, 1, 2, 3, 4, 5, 6, 0xFE, 0xFF};
    v.Check(write(fd, output, sizeof output) == static_cast<ssize_t>(sizeof output),
            "an output report is written");
    v.Check(board.WaitForLine("output report: 01 02 03 04 05 06 fe ff", seconds(5)).has_value(),
            "the board got its eight bytes without the report-ID byte");

    std::uint8_t feature[9] = {0};
    // Returns the ioctl's result with the milliseconds it took. Both are needed: a request that
    // nobody answers fails as well, but only after the kernel's wait, so the 1000 ms limit is what
    // tells a prompt refusal from a timeout.
    auto timed = [&](unsigned long request) {
        const auto start = Clock::now();
        const int result = ioctl(fd, request, feature);
        return std::pair(result, Millis(Clock::now() - start));
    };
    const auto [got, getMs] = timed(HIDIOCGFEATURE(sizeof feature));
    v.Check(got < 0 && getMs < 1000.0, "a GET_REPORT request fails at once (%.1f ms)", getMs);
    const auto [set, setMs] = timed(HIDIOCSFEATURE(sizeof feature));
    v.Check(set < 0 && setMs < 1000.0, "a SET_REPORT request fails at once (%.1f ms)", setMs);
    close(fd);
    return v.Passed();
}

struct Scenario {
    const char* name;
    bool (*run)(Verdict&);
};

// The names are what the command line and --list use. "permission-user-side" is left out because
// it works only as the child of permission-as-user; main handles it separately.
const Scenario kScenarios[] = {
    {"plugged-before-connect", PluggedBeforeConnect},
    {"plugged-after-connect", PluggedAfterConnect},
    {"pattern-5000-in-order", PatternInOrder},
    {"numbered-reports-in-order", NumberedReportsInOrder},
    {"unplug-mid-stream", UnplugMidStream},
    {"five-replugs", FiveReplugs},
    {"only-the-board-is-opened", OnlyTheBoardIsOpened},
    {"permission-as-user", PermissionAsUser},
    {"board-answers-requests", BoardAnswersRequests},
};

}  // namespace
}  // namespace rig

// Exit status 0 means passed or listed, 1 that a check failed, and 2 that the name was not known.
int main(int argc, char** argv) {
    // Through a pipe stdout would be buffered in blocks, and the parent waiting for
    // "diagnostic-seen" would not get the line in time. Line buffering sends each one as it is
    // finished.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A write to a pipe whose reader has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // With no argument or more than one the name stays empty, matches no scenario and ends at the
    // usage message.
    const std::string name = argc == 2 ? argv[1] : "";
    if (name == "--list") {
        for (const auto& scenario : rig::kScenarios) std::printf("%s\n", scenario.name);
        return 0;
    }
    rig::Verdict verdict;
    if (name == "permission-user-side") return rig::PermissionUserSide(verdict) ? 0 : 1;
    for (const auto& scenario : rig::kScenarios) {
        if (name != scenario.name) continue;
        std::printf("scenario %s\n", scenario.name);
        const bool passed = scenario.run(verdict) && verdict.Passed();
        std::printf("scenario %s: %s\n", scenario.name, passed ? "PASS" : "FAIL");
        return passed ? 0 : 1;
    }
    std::fprintf(stderr, "usage: rig-library-scenario NAME | --list\n");
    return 2;
}
