// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a hidraw node, with the node's open and first ioctl replaced so that each failure,
// and the node vanishing between the two, can be made to happen at will. Run under
// AddressSanitizer too: hidapi 0.13's hid_open_path wrote to freed memory in exactly that
// vanishing case, and the library must no longer have any path into it.
#include "hidraw_device_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hid {
namespace {

// What the replaced calls do; the calls are plain functions, so this is global.
struct Script {
    int openError = 0;    // open fails with this errno
    int ioctlError = 0;   // the first ioctl fails with this errno
    bool vanish = false;  // the node is removed between the open and the first ioctl
    std::string node;     // a real file standing in for /dev/hidrawN
    int openedFd = -1;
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

int ScriptedIoctl(int, unsigned long, int* value) {
    if (gScript.vanish) unlink(gScript.node.c_str());
    if (gScript.ioctlError != 0) {
        errno = gScript.ioctlError;
        return -1;
    }
    *value = 52;  // the board's report descriptor size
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
    };
    for (const auto& c : cases) {
        gScript.openError = c.openError;
        gScript.ioctlError = c.ioctlError;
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

}  // namespace
}  // namespace hid
