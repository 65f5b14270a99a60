// SPDX-License-Identifier: GPL-3.0-or-later
// The device handlers against a scripted library.
#include "device_handlers.h"

#include <gtest/gtest.h>

#include "fake_hid_library.h"

namespace {

using hid::testing::FakeHidLibrary;

std::vector<std::uint8_t> Levels(const DeviceHandlers& handlers) {
    std::vector<std::uint8_t> levels;
    for (int k = 1; k <= 8; ++k) levels.push_back(handlers.ChannelLevel[k]);
    return levels;
}

TEST(DeviceHandlers, ReportBytesBecomeTheLevelsUnchanged) {
    FakeHidLibrary library;
    DeviceHandlers handlers(library);
    EXPECT_EQ(Levels(handlers), std::vector<std::uint8_t>(8, 0));

    library.reads.push_back(std::array<std::uint8_t, 9>{0x77, 0, 1, 127, 128, 254, 255, 3, 200});
    handlers.OnRead(42);
    EXPECT_EQ(library.calls, std::vector<std::string>{"Read(42)"});
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{0, 1, 127, 128, 254, 255, 3, 200}));
}

TEST(DeviceHandlers, FailedReadKeepsTheLastGoodLevels) {
    FakeHidLibrary library;
    DeviceHandlers handlers(library);
    library.reads.push_back(std::array<std::uint8_t, 9>{0, 10, 20, 30, 40, 50, 60, 70, 80});
    library.reads.push_back(std::nullopt);
    handlers.OnRead(1);
    handlers.OnRead(1);
    handlers.OnRead(1);  // nothing scripted: fails too
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(DeviceHandlers, EveryChangeLooksUpTheBoardAndEnablesIt) {
    FakeHidLibrary library;
    DeviceHandlers handlers(library);
    library.handle = 0;  // no board yet: the library is asked all the same
    handlers.OnChanged();
    library.handle = 9;
    handlers.OnChanged();
    handlers.OnChanged();
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"GetHandle(6020,2008)", "SetReadNotify(0,-1)",
                                        "GetHandle(6020,2008)", "SetReadNotify(9,-1)",
                                        "GetHandle(6020,2008)", "SetReadNotify(9,-1)"}));
}

TEST(DeviceHandlers, PlugAndUnplugChangeNothing) {
    FakeHidLibrary library;
    DeviceHandlers handlers(library);
    library.reads.push_back(std::array<std::uint8_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8});
    handlers.OnRead(3);
    library.calls.clear();
    handlers.OnPlugged(3);
    handlers.OnUnplugged(3);
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
