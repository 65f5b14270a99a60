// SPDX-License-Identifier: GPL-3.0-or-later
// The channels' settings file and a recording's calibration comment line under libFuzzer: each
// input is read as both. Whatever it holds, the settings read are either every channel as the
// calibration's rules allow, or the defaults with one line saying why; a comment line read is a
// channel those rules allow, and it reads back the same once written again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "calibration/calibration.h"
#include "calibration/channel_settings.h"
#include "tests/fuzz/fuzz_files.h"

using fuzz_files::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input's file is removed after it is read; the folder goes when the fuzzer exits.
    static const fuzz_files::ScratchFolder folder("settings-fuzz");
    static unsigned long count = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A new name each time: QSettings keeps what it read of a path while the file's size and
    // time look unchanged.
    const std::string path = folder.path + "/" + std::to_string(++count) + ".ini";
    std::ofstream(path, std::ios::binary) << text;
    const calibration::LoadedSettings loaded =
        calibration::LoadSettings(QString::fromStdString(path));
    ::unlink(path.c_str());
    if (loaded.warning.isEmpty()) {
        for (const calibration::Channel& channel : loaded.channels) {
            Check(calibration::ChannelProblem(channel).empty(), "a channel read is allowed");
        }
    } else {
        Check(loaded.channels == calibration::Channels{}, "damaged settings give the defaults");
        Check(!loaded.warning.contains(QLatin1Char('\n')), "the warning is one line");
    }

    int index = -1;
    const std::optional<calibration::Channel> read = calibration::ParseCommentText(text, &index);
    if (read) {
        Check(index >= 0 && index < calibration::kChannels, "a channel letter A to H");
        Check(calibration::ChannelProblem(*read).empty(), "a comment line read is allowed");
        int again = -1;
        Check(
            calibration::ParseCommentText(calibration::CommentText(index, *read), &again) == read &&
                again == index,
            "the comment line reads back the same");
    } else {
        Check(index == -1, "no channel for text that is not a calibration");
    }
    // The reason for a refused calibration line goes into the export's notes, one line each.
    std::string problem;
    int refused = -1;
    Check(calibration::ParseCommentText(text, &refused, &problem) == read,
          "the reason changes nothing read");
    Check(read ? problem.empty() && refused == index
               : problem.empty() == (refused == -1) && refused < calibration::kChannels,
          "a reason exactly where a channel's line is refused");
    Check(problem.find('\n') == std::string::npos && problem.find('\r') == std::string::npos,
          "the reason is one line");
    return 0;
}
