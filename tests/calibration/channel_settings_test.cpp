// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: written and read back, missing, damaged in the ways a file can be, and a
// folder where it cannot be written.
#include "channel_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "recording_files.h"

namespace calibration {
namespace {

using recording::testing::ReadAll;
using recording::testing::ScratchFolder;

// Runs SaveSettings and LoadSettings against real files in a scratch folder that each fixture test
// gets anew. Sample gives channels A, C and H values that differ from the defaults, so falling
// back to the defaults cannot pass for a successful load; its saved text is also what the damage
// test edits. Loading answers trouble with the default channels and a warning, saving with an
// error text, and both texts are empty on success.
Channels Sample() {
    Channels channels;
    channels[0] = {1.0 / 51.0, -0.25, "V"};
    channels[2] = {1.0, -50.0, "°C"};
    channels[7] = {-0.001, 1e-7, "bar"};
    return channels;
}

// Replaces the whole file, byte for byte. The stream is a temporary, closed at the end of the
// statement, so a load that follows sees all of the text. It makes no folders: the parent must
// exist.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ChannelSettingsTest : public testing::Test {
  protected:
    // The pelidron folder is not there at the start; SaveSettings makes it, and a test that writes
    // the file first must make it itself.
    QString Path() const { return QString::fromStdString(folder.File("pelidron/channels.ini")); }
    ScratchFolder folder;
};

TEST_F(ChannelSettingsTest, WhatIsSavedIsReadBackExactly) {
    EXPECT_EQ(SaveSettings(Path(), Sample()), "");
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.channels, Sample());
    // A person can read and mend it.
    EXPECT_NE(ReadAll(Path().toStdString()).find("gain=0.0196078431372549"), std::string::npos);
}

TEST_F(ChannelSettingsTest, NoFileGivesTheDefaultsSilently) {
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.channels, Channels{});
}

TEST_F(ChannelSettingsTest, ADamagedFileGivesTheDefaultsAndOneLineSayingWhy) {
    ASSERT_EQ(SaveSettings(Path(), Sample()), "");
    const std::string good = ReadAll(Path().toStdString());
    // Changes the first match only. The default gain text also stands under other channels, so the
    // edit lands in channel A, as the expected reasons say. If the text is absent, the check names
    // it before replace throws.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    // Only the first problem found is reported, so an empty file complains about channel A alone.
    // The explicit length of 13 keeps the leading zero byte from ending the string at once. The
    // last row is a good file made too long: 70 KiB of padding against a limit of 64 KiB.
    const Case cases[] = {
        {"", "channel A: the gain is missing"},
        {std::string("\x00\xff\x13\x37garbage\n", 13), "channel A: the gain is missing"},
        {replaced("[channel_C]", "[channel_X]"), "channel C: the gain is missing"},
        {replaced("gain=0.0196078431372549", "gain=abc"), "channel A: the gain is not a number"},
        {replaced("gain=0.0196078431372549", "gain=0"), "channel A: a gain of 0"},
        {replaced("gain=0.0196078431372549", "gain=1, 2"), "channel A: the gain is not a number"},
        {replaced("gain=0.0196078431372549", "gain=inf"), "channel A: the gain is not a number"},
        {replaced("offset=-50", "offset="), "channel C: the offset is not a number"},
        {replaced("unit=bar", "unit=123456789"), "channel H: a unit has at most 8 characters"},
        {replaced("unit=bar", "unit="), "channel H: a unit is needed"},
        {replaced("unit=bar", "unit=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18)"),
         "channel H: the unit is missing"},
        {good + std::string(70 * 1024, '#'), "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        Write(Path().toStdString(), c.text);
        const LoadedSettings loaded = LoadSettings(Path());
        // One bad entry discards all the channels: a wrong unit for H also drops the good values
        // of A and C, so a half-read calibration is never used.
        EXPECT_EQ(loaded.channels, Channels{}) << c.reason;
        EXPECT_TRUE(loaded.warning.startsWith("pelidron: the channel settings in " + Path() +
                                              " are damaged ("))
            << loaded.warning.toStdString();
        EXPECT_TRUE(loaded.warning.contains(QString::fromUtf8(c.reason)))
            << loaded.warning.toStdString() << " / " << c.reason;
        // Must hold even for the row whose file content has a line break in it.
        EXPECT_FALSE(loaded.warning.contains('\n'));
    }
}

TEST_F(ChannelSettingsTest, AFolderInThePlaceOfTheFileIsDamageToo) {
    // Makes a directory that is itself named channels.ini.
    std::filesystem::create_directories(Path().toStdString());
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.channels, Channels{});
    EXPECT_TRUE(loaded.warning.contains("not a regular file")) << loaded.warning.toStdString();
}

TEST_F(ChannelSettingsTest, SavingOverADamagedFileLeavesOnlyTheChannels) {
    std::filesystem::create_directories(std::filesystem::path(Path().toStdString()).parent_path());
    Write(Path().toStdString(), "[other]\nkey=1\n[channel_A]\ngain=abc\n");
    ASSERT_EQ(SaveSettings(Path(), Sample()), "");
    const std::string text = ReadAll(Path().toStdString());
    // Saving writes the file anew and does not merge: a foreign section goes away along with the
    // damaged gain.
    EXPECT_EQ(text.find("[other]"), std::string::npos) << text;
    EXPECT_EQ(LoadSettings(Path()).channels, Sample());
}

TEST_F(ChannelSettingsTest, AFolderThatCannotBeMadeIsTold) {
    // A regular file holds the folder's name, so the folder cannot be created.
    Write(folder.File("pelidron"), "a file where the folder should be");
    const QString error = SaveSettings(Path(), Sample());
    EXPECT_TRUE(error.contains("cannot be made")) << error.toStdString();
}

TEST(ChannelSettings, TheFileIsInTheUsersConfigurationFolder) {
    // Stays set for the rest of the process; the fixture's tests use their own path and do not
    // depend on it.
    qputenv("XDG_CONFIG_HOME", "/tmp/some-config");
    EXPECT_EQ(DefaultSettingsPath(), "/tmp/some-config/pelidron/channels.ini");
}

}  // namespace
}  // namespace calibration
