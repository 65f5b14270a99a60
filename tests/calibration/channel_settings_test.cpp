// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: written and read back, missing, damaged in the ways a file can be, and a
// folder where it cannot be written.
#include "calibration/channel_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "tests/recording/recording_files.h"

namespace calibration {
namespace {

using recording::testing::ReadAll;
using recording::testing::ScratchFolder;

// Saves channel settings to an INI file, reads them back, and checks what loading does with
// missing or damaged files. SaveSettings returns an empty text on success and an error otherwise,
// while LoadSettings always returns channels, with a warning if it had to fall back to the
// defaults. One bad entry discards the whole file: a fault in channel H also resets channel A.
// Most tests start from these sample channels, and the damaged texts are made by editing the file
// they are saved to.
Channels Sample() {
    Channels channels;
    channels[0] = {1.0 / 51.0, -0.25, "V"};
    channels[2] = {1.0, -50.0, "°C"};
    channels[7] = {-0.001, 1e-7, "bar"};
    return channels;
}

// Binary mode keeps the bytes as given, which the invalid ones in the damaged files need. The
// stream creates or replaces the file but makes no folders, so the parent has to exist.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ChannelSettingsTest : public testing::Test {
  protected:
    // The file lies one folder below the scratch folder, so a first save also has to make
    // "pelidron".
    QString Path() const { return QString::fromStdString(folder.File("pelidron/channels.ini")); }
    ScratchFolder folder;
};

// Channel A's gain of 1/51 equals the default 5/255 and is written the same way; its offset of
// -0.25 is what sets it apart from a default channel.
TEST_F(ChannelSettingsTest, WhatIsSavedIsReadBackExactly) {
    EXPECT_EQ(SaveSettings(Path(), Sample()), "");
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.channels, Sample());
    // A person can read and mend it.
    EXPECT_NE(ReadAll(Path().toStdString()).find("gain=0.0196078431372549"), std::string::npos);
}

// A first start has no file yet, which is normal and must not warn.
TEST_F(ChannelSettingsTest, NoFileGivesTheDefaultsSilently) {
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.channels, Channels{});
}

TEST_F(ChannelSettingsTest, ADamagedFileGivesTheDefaultsAndOneLineSayingWhy) {
    // This save supplies the good text to edit and also makes the folder that Write needs.
    ASSERT_EQ(SaveSettings(Path(), Sample()), "");
    const std::string good = ReadAll(Path().toStdString());
    // Only the first match is replaced. Channels left at the default share the gain
    // 0.0196078431372549, and the first match belongs to channel A, which is why those cases name
    // A. The check on the position catches an edit that no longer matches the saved text.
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
    // The binary case passes its length because a plain C string would end at the leading zero
    // byte. The last case appends 70 KiB of '#' to a good file, so size alone must cause the
    // refusal. An INI value with a bare comma is read as a list, so "1, 2" is no number and
    // "V,9,9" is no unit.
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
        {replaced("[channel_H]\ngain=-0.001\noffset=1e-07\nunit=bar",
                  "[channel_H]\ngain=-0.001\noffset=1e-07"),
         "channel H: the unit is missing"},
        {replaced("unit=bar", "unit=V,9,9"),
         "channel H: the unit has commas outside quotes (a unit with a comma is written in "
         "quotes: unit=\"V,9\")"},
        {replaced("unit=bar", "unit=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)"),
         "channel H: the unit is not text"},
        {replaced("unit=bar", "unit=V\\x2028"),
         "channel H: a unit has no spaces, control or "
         "invisible characters (U+2028 ends a line)"},
        {replaced("unit=bar", "unit=\xc2\xa0V"),
         "channel H: a unit has no spaces, control or "
         "invisible characters (U+00A0 is a space)"},
        {replaced("unit=bar", "unit=\xe2\x80\xaeV"),
         "channel H: a unit has no spaces, control or invisible characters (U+202E is an "
         "invisible format character)"},
        // "°C" saved as Latin-1: Qt reads U+FFFD for the byte B0.
        {replaced("unit=bar",
                  "unit=\xb0"
                  "C"),
         "channel H: a unit has no U+FFFD"},
        {replaced("gain=0.0196078431372549", "gain=1e-310"),
         "channel A: a gain of 1e-310 is too "
         "small"},
        {replaced("gain=0.0196078431372549", "gain=1e400"), "channel A: the gain is out of range"},
        {replaced("offset=-50", "offset=1e-40"), "channel C: an offset of 1e-40 is too small"},
        {good + std::string(70 * 1024, '#'), "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        Write(Path().toStdString(), c.text);
        const LoadedSettings loaded = LoadSettings(Path());
        // No channel keeps its stored setting, not even those whose entries are intact.
        EXPECT_EQ(loaded.channels, Channels{}) << c.reason;
        EXPECT_TRUE(loaded.warning.startsWith("pelidron: the channel settings in " + Path() +
                                              " are damaged ("))
            << loaded.warning.toStdString();
        EXPECT_TRUE(loaded.warning.contains(QString::fromUtf8(c.reason)))
            << loaded.warning.toStdString() << " / " << c.reason;
        // The reason may quote characters that end a line only by code point, so the warning
        // itself stays on one line.
        EXPECT_FALSE(loaded.warning.contains('\n'));
    }
}

TEST_F(ChannelSettingsTest, UnitsWithSignsTheFileQuotesReadBackExactly) {
    Channels channels = Sample();
    // Commas, semicolons, quotes, backslashes and '#' have a meaning in an INI file and must be
    // quoted or escaped on saving. The eight units fill the eight channels.
    const char* const units[] = {"V,9", "a;b", "k=\"1\"", "\\V", "#1", "m/s²", "Ω", "Па"};
    for (std::size_t i = 0; i < std::size(units); ++i) channels[i].unit = units[i];
    ASSERT_EQ(SaveSettings(Path(), channels), "");
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.channels, channels);
}

TEST_F(ChannelSettingsTest, AFolderInThePlaceOfTheFileIsDamageToo) {
    // This makes a folder named channels.ini, so the path exists but cannot be read as a file.
    std::filesystem::create_directories(Path().toStdString());
    const LoadedSettings loaded = LoadSettings(Path());
    EXPECT_EQ(loaded.channels, Channels{});
    EXPECT_TRUE(loaded.warning.contains("not a regular file")) << loaded.warning.toStdString();
}

// Saving replaces the file instead of merging into it; otherwise the unknown section would
// survive.
TEST_F(ChannelSettingsTest, SavingOverADamagedFileLeavesOnlyTheChannels) {
    std::filesystem::create_directories(std::filesystem::path(Path().toStdString()).parent_path());
    Write(Path().toStdString(), "[other]\nkey=1\n[channel_A]\ngain=abc\n");
    ASSERT_EQ(SaveSettings(Path(), Sample()), "");
    const std::string text = ReadAll(Path().toStdString());
    EXPECT_EQ(text.find("[other]"), std::string::npos) << text;
    EXPECT_EQ(LoadSettings(Path()).channels, Sample());
}

TEST_F(ChannelSettingsTest, AFolderThatCannotBeMadeIsTold) {
    // A regular file takes the name the folder needs, so making the folder fails whatever rights
    // the user running the test has.
    Write(folder.File("pelidron"), "a file where the folder should be");
    const QString error = SaveSettings(Path(), Sample());
    EXPECT_TRUE(error.contains("cannot be made")) << error.toStdString();
}

TEST(ChannelSettings, TheFileIsInTheUsersConfigurationFolder) {
    // Qt takes the configuration folder from this variable on Linux, so it must be set before the
    // path is asked for. It stays set for later tests in the same process.
    qputenv("XDG_CONFIG_HOME", "/tmp/some-config");
    EXPECT_EQ(DefaultSettingsPath(), "/tmp/some-config/pelidron/channels.ini");
}

}  // namespace
}  // namespace calibration
