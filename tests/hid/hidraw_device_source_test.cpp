// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a hidraw node, with the node's open and first ioctl replaced so that each failure,
// and the node vanishing between the two, can be made to happen at will. Run under
// AddressSanitizer too: hidapi 0.13's hid_open_path wrote to freed memory in exactly that
// vanishing case, and the library must no longer have any path into it.
#include "hid/hidraw_device_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hid/report_descriptor.h"

namespace hid {
namespace {

// The board's report descriptor (as tools/board sends it: 8 input bytes, no report IDs), and
// the same with a Report ID item (85 01) as firmware that numbers its reports would have.
const std::vector<std::uint8_t> kBoardDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                                    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                                    0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};
const std::vector<std::uint8_t> kNumberedDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26,
    0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};

// What the replaced calls do; the calls are plain functions, so this is global.
struct Script {
    int openError = 0;     // open fails with this errno
    int ioctlError = 0;    // the ioctl numbered failingIoctl fails with this errno
    int failingIoctl = 1;  // 1: the descriptor's size, 2: the descriptor, 3: the ids
    bool vanish = false;   // the node is removed between the open and the first ioctl
    std::string node;      // a real file standing in for /dev/hidrawN
    int openedFd = -1;
    std::uint16_t vendor = 0x1784, product = 0x07d8;  // what the node answers for
    std::vector<std::uint8_t> descriptor = kBoardDescriptor;
    int ioctls = 0;
};
Script gScript;

int ScriptedOpen(const char*, int flags) {
    if (gScript.openError != 0) {
        errno = gScript.openError;
        return -1;
    }
    gScript.openedFd = open(gScript.node.c_str(), flags & ~O_RDWR);
    return gScript.openedFd;
}

int ScriptedIoctl(int, unsigned long request, void* argument) {
    ++gScript.ioctls;
    if (gScript.vanish) unlink(gScript.node.c_str());
    if (gScript.ioctlError != 0 && gScript.ioctls == gScript.failingIoctl) {
        errno = gScript.ioctlError;
        return -1;
    }
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int*>(argument) = static_cast<int>(gScript.descriptor.size());
    } else if (request == HIDIOCGRDESC) {
        auto* descriptor = static_cast<hidraw_report_descriptor*>(argument);
        if (descriptor->size > gScript.descriptor.size()) {
            errno = EINVAL;
            return -1;
        }
        std::copy_n(gScript.descriptor.begin(), descriptor->size, descriptor->value);
    } else if (request == HIDIOCGRAWINFO) {
        auto* info = static_cast<hidraw_devinfo*>(argument);
        info->bustype = 3;  // BUS_USB
        info->vendor = static_cast<__s16>(gScript.vendor);
        info->product = static_cast<__s16>(gScript.product);
    } else {
        errno = ENOTTY;
        return -1;
    }
    return 0;
}

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

class HidrawOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char path[] = "/tmp/pelidron-hidraw-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        gScript = Script{};
        gScript.node = path;
    }
    void TearDown() override { unlink(gScript.node.c_str()); }

    HidrawDeviceSource source_{NodeCalls{&ScriptedOpen, &ScriptedIoctl}};
    DeviceInfo board_{"/dev/hidraw3", 0x1784, 0x07d8};
};

TEST_F(HidrawOpenTest, EachFailureIsToldApartAndLeavesNothingOpen) {
    using S = OpenResult::Status;
    struct Case {
        int openError, ioctlError;
        bool vanish;
        S status;
        const char* detail;  // the errno's name, which the diagnostic shows
        int failingIoctl = 1;
    };
    const std::vector<Case> cases = {
        {EACCES, 0, false, S::PermissionDenied, "(EACCES)"},
        {EPERM, 0, false, S::PermissionDenied, "(EPERM)"},
        {ENOENT, 0, false, S::Gone, "(ENOENT)"},
        {ENODEV, 0, false, S::Gone, "(ENODEV)"},
        {ENXIO, 0, false, S::Gone, "(ENXIO)"},
        {EMFILE, 0, false, S::Failed, "Too many open files (EMFILE)"},
        {EBUSY, 0, false, S::Failed, "(EBUSY)"},
        // The node vanishes after our open: its first ioctl answers ENODEV.
        {0, ENODEV, true, S::Gone, "(ENODEV)"},
        {0, EIO, false, S::Failed, "Input/output error (EIO)"},
        {0, EINVAL, false, S::Failed, "(EINVAL)"},
        // The same failures at the later questions: the descriptor, the ids.
        {0, ENODEV, false, S::Gone, "(ENODEV)", 2},
        {0, EIO, false, S::Failed, "(EIO)", 3},
    };
    for (const auto& c : cases) {
        gScript.openError = c.openError;
        gScript.ioctlError = c.ioctlError;
        gScript.failingIoctl = c.failingIoctl;
        gScript.ioctls = 0;
        gScript.vanish = c.vanish;
        gScript.openedFd = -1;
        const int before = OpenDescriptors();
        OpenResult result = source_.Open(board_);
        EXPECT_EQ(result.status, c.status) << c.detail;
        EXPECT_FALSE(result.connection) << c.detail;
        EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
        EXPECT_EQ(OpenDescriptors(), before) << c.detail << ": a descriptor was left open";
        if (c.vanish) {
            // Recreated for the cases after it.
            std::fclose(std::fopen(gScript.node.c_str(), "w"));
        }
    }
}

TEST_F(HidrawOpenTest, AnOpenedNodeIsTheConnectionsDescriptorUntilItIsDestroyed) {
    OpenResult result = source_.Open(board_);
    ASSERT_EQ(result.status, OpenResult::Status::Opened) << result.detail;
    ASSERT_TRUE(result.connection);
    const int fd = result.connection->Descriptor();
    EXPECT_EQ(fd, gScript.openedFd);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK) << "the reader would block outside its poll";
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    result.connection.reset();
    EXPECT_FALSE(IsOpen(fd));
}

TEST_F(HidrawOpenTest, TheNodeIsAskedWhatItIs) {
    struct Case {
        const char* name;
        std::uint16_t vendor, product;
        std::vector<std::uint8_t> descriptor;
        OpenResult::Status status;
        bool reportsCarryId;
        const char* detail;
    };
    using S = OpenResult::Status;
    const Case cases[] = {
        {"the board", 0x1784, 0x07d8, kBoardDescriptor, S::Opened, false, ""},
        {"firmware that numbers its reports", 0x1784, 0x07d8, kNumberedDescriptor, S::Opened, true,
         ""},
        // Another device got the node's number between the enumeration and the open.
        {"another device on the node", 0x046d, 0xc077, kBoardDescriptor, S::Gone, false,
         "the node now answers for 046d:c077"},
        {"another product of the vendor", 0x1784, 0x07d9, kBoardDescriptor, S::Gone, false,
         "the node now answers for 1784:07d9"},
        {"an empty descriptor", 0x1784, 0x07d8, {}, S::Opened, false, ""},
    };
    for (const Case& c : cases) {
        gScript.vendor = c.vendor;
        gScript.product = c.product;
        gScript.descriptor = c.descriptor;
        const int before = OpenDescriptors();
        OpenResult result = source_.Open(board_);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.detail, c.detail) << c.name;
        ASSERT_EQ(bool(result.connection), c.status == S::Opened) << c.name;
        if (result.connection) {
            EXPECT_EQ(result.connection->ReportsCarryId(), c.reportsCarryId) << c.name;
            result.connection.reset();
        }
        EXPECT_EQ(OpenDescriptors(), before) << c.name << ": a descriptor was left open";
    }
}

TEST(ReportDescriptor, AReportIdItemAnywhereAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool usesIds;
    };
    const Case cases[] = {
        {"the board's", kBoardDescriptor, false},
        {"with a Report ID", kNumberedDescriptor, true},
        {"empty", {}, false},
        // 0x85 as the data of another item is no Report ID item.
        {"85 inside a Usage Page's data", {0x06, 0x85, 0x85, 0x09, 0x01}, false},
        {"85 inside a 4-byte item", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
        {"a long item holding 85", {0xFE, 0x02, 0x10, 0x85, 0x85, 0x09, 0x01}, false},
        {"a long item, then a Report ID", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x02}, true},
        {"a Report ID cut short at the end", {0x09, 0x01, 0x85}, true},
        {"an item cut short", {0x27, 0x01}, false},
        {"a long item cut short", {0xFE}, false},
        {"a long item's size past the end", {0xFE, 0xFF, 0x10, 0x85}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DescriptorUsesReportIds(c.bytes), c.usesIds) << c.name;
}

}  // namespace
}  // namespace hid
