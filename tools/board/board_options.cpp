// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/board/board_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

namespace board {
namespace {

// Turns the command line into a checked BoardOptions, or into a help request or one error message.
// ParseBoardOptions walks the arguments from left to right and sends numeric text through
// ParseNumber, directly or by way of ParseSeconds, and wave text through ParseWaveform. Both
// number helpers report failure as nullopt, which the caller turns into a message naming the
// option. Values gather in a local BoardOptions that reaches the result only after the last check,
// so a failed parse never hands out half-filled options.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base = 10) {
    // from_chars does not accept a 0x prefix itself, so it is dropped first: "0x07d8" is parsed as
    // "07d8". A bare "0x" becomes empty and is refused below.
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    T value{};
    std::from_chars_result result;
    // The floating-point overload of from_chars takes no integer base, so the two calls must be
    // separated at compile time.
    if constexpr (std::is_floating_point_v<T>) {
        result = std::from_chars(text.data(), text.data() + text.size(), value);
    } else {
        result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    }
    // The number has to fill the whole text. For "12x" from_chars succeeds but stops at the x, and
    // the pointer comparison turns that into a failure. Overflow and a minus sign on an unsigned
    // type show up in ec.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads a duration through ParseNumber and adds the range rules; zeroAllowed decides whether 0 is
// accepted.
std::optional<double> ParseSeconds(std::string_view text, bool zeroAllowed) {
    const auto seconds = ParseNumber<double>(text);
    // from_chars also reads "inf" and "nan". A NaN would pass the sign test, since comparing it
    // with 0.0 is false, so isfinite is needed as well.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0) return std::nullopt;
    if (*seconds == 0.0 && !zeroAllowed) return std::nullopt;
    return seconds;
}

}  // namespace

// The limits and defaults in this text are typed by hand, so a change to BoardOptions, kMaxRate or
// a check in ParseBoardOptions has to be repeated here. It ends in a newline and is printed as it
// stands.
std::string BoardUsage() {
    return "usage: pelidron-board [options]\n"
           "A virtual MIRVOK 18F2550 PELIDRON board on the kernel's uhid driver: plugs in a USB "
           "HID\n"
           "device 1784:07d8 and streams eight-channel input reports until interrupted.\n"
           "\n"
           "  -r, --rate N            reports a second, 1 to 1000 (default 100)\n"
           "  -w, --wave WAVE         the same waveform on all eight channels\n"
           "  -c, --channel K=WAVE    waveform of channel K (1 to 8)\n"
           "  -l, --levels L1,...,L8  constant levels of the eight channels (0 to 255)\n"
           "  -p, --pattern           send sequence numbers instead of readings (for tests)\n"
           "  -n, --count N           send N reports after each plug-in, then stay silent\n"
           "      --start-on-signal   send nothing until SIGUSR1; each SIGUSR1 starts again\n"
           "                          from sequence 0\n"
           "      --plugged S         unplug after S seconds plugged in\n"
           "      --unplugged S       stay unplugged for S seconds before re-plugging (default 1)\n"
           "      --cycles N          plug in N times in all, then exit (default: for ever)\n"
           "      --vendor HEX        vendor id (default 1784)\n"
           "      --product HEX       product id (default 07d8)\n"
           "      --name TEXT         device name\n"
           "      --report-id N       number the reports with ID N (1 to 255), as firmware other\n"
           "                          than the board's might\n"
           "  -q, --quiet             print errors only\n"
           "  -h, --help              this text\n"
           "\n"
           "WAVE is const:LEVEL, sine[:PERIOD], triangle[:PERIOD], square[:PERIOD],\n"
           "ramp[:PERIOD], noise or noise:LEVEL:SPREAD (LEVEL +- SPREAD), with PERIOD in\n"
           "seconds (default 1). Without options the channels show sine:2 triangle:2\n"
           "square:1 ramp:2.5 noise const:128 sine:5 const:255.\n"
           "Reports go out only while a program has the device open. Needs root or access to\n"
           "/dev/uhid, and the uhid module loaded (modprobe uhid).\n";
}

// Later options overwrite earlier ones, so order matters: "-w sine -c 3=noise" leaves channel 3 on
// noise, while the reverse order puts sine on it too. The first bad argument ends the parse.
ParsedOptions ParseBoardOptions(std::span<const std::string_view> args) {
    ParsedOptions parsed;
    BoardOptions options;
    // Returns a copy of parsed with the message set and options still empty, which is how the
    // caller recognises an error.
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        if (arg.starts_with("--")) {
            // Only long options are split, at the first equals sign: "--channel=3=sine:2" gives
            // "--channel" and "3=sine:2". A short option's text stays whole.
            if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                inlineValue = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
            }
        }
        // Takes the option's value, from "--opt=value" or from the next argument.
        auto value = [&]() -> std::optional<std::string_view> {
            // An empty inline value, as in "--name=", still counts as a value and goes to the
            // option's own check instead of consuming the next argument.
            if (inlineValue) return inlineValue;
            if (i + 1 >= args.size()) return std::nullopt;
            // Moves the loop's own index, so the value is not read again as an option. Whatever
            // comes next is taken, even if it starts with a dash.
            return args[++i];
        };
        auto needsValue = [&](std::string_view name) {
            return "option " + std::string(name) + " needs a value";
        };
        auto bad = [&](std::string_view name, std::string_view text) {
            return "bad value for " + std::string(name) + ": '" + std::string(text) + "'";
        };

        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            return parsed;
        }
        if (arg == "-p" || arg == "--pattern") {
            options.pattern = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--start-on-signal") {
            options.startOnSignal = true;
        } else if (arg == "-r" || arg == "--rate") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto rate = ParseNumber<int>(*text);
            if (!rate || *rate < 1 || *rate > kMaxRate)
                return fail(bad(arg, *text) + " (1 to 1000)");
            options.rate = *rate;
        } else if (arg == "-w" || arg == "--wave") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto wave = ParseWaveform(*text);
            if (!wave) return fail(bad(arg, *text));
            options.waves.fill(*wave);
        } else if (arg == "-c" || arg == "--channel") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const std::size_t equals = text->find('=');
            const auto channel = ParseNumber<unsigned>(text->substr(0, equals));
            // Without an equals sign substr above returned the whole text, so "3" alone parses as
            // a channel; the npos test is what refuses it.
            if (equals == std::string_view::npos || !channel || *channel < 1 ||
                *channel > kChannels) {
                return fail(bad(arg, *text) + " (K=WAVE with K from 1 to 8)");
            }
            const auto wave = ParseWaveform(text->substr(equals + 1));
            if (!wave) return fail(bad(arg, *text));
            // Channels count from 1 on the command line and from 0 in the array.
            options.waves[*channel - 1] = *wave;
        } else if (arg == "-l" || arg == "--levels") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            std::vector<std::string_view> fields;
            std::string_view rest = *text;
            // Empty fields are kept, so a trailing comma after eight levels makes a ninth field
            // and fails the count, and "1,,3" fails when its empty field is parsed.
            for (;;) {
                const std::size_t comma = rest.find(',');
                fields.push_back(rest.substr(0, comma));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            // Must come before the loop below, which indexes fields up to kChannels.
            if (fields.size() != kChannels) return fail(bad(arg, *text) + " (eight levels)");
            for (std::size_t k = 0; k < kChannels; ++k) {
                const auto level = ParseNumber<unsigned>(fields[k]);
                if (!level || *level > 255) return fail(bad(arg, *text) + " (levels 0 to 255)");
                options.waves[k] = {WaveKind::Constant, 1.0, static_cast<std::uint8_t>(*level)};
            }
        } else if (arg == "-n" || arg == "--count") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto count = ParseNumber<std::uint64_t>(*text);
            // Zero is refused; having no limit is expressed by leaving the option out.
            if (!count || *count == 0) return fail(bad(arg, *text));
            options.count = *count;
        } else if (arg == "--plugged") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto seconds = ParseSeconds(*text, false);
            if (!seconds) return fail(bad(arg, *text));
            options.pluggedSeconds = *seconds;
        } else if (arg == "--unplugged") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto seconds = ParseSeconds(*text, true);
            if (!seconds) return fail(bad(arg, *text));
            options.unpluggedSeconds = *seconds;
        } else if (arg == "--cycles") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto cycles = ParseNumber<int>(*text);
            if (!cycles || *cycles < 1) return fail(bad(arg, *text));
            options.cycles = *cycles;
        } else if (arg == "--vendor" || arg == "--product") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            // Read as hexadecimal with or without the prefix: "1784" means 0x1784, which is 6020
            // in decimal.
            const auto id = ParseNumber<unsigned>(*text, 16);
            // Checked before the cast to 16 bits, which would otherwise turn 10000 hex into 0.
            if (!id || *id > 0xFFFF) return fail(bad(arg, *text) + " (hexadecimal, 0 to ffff)");
            (arg == "--vendor" ? options.vendorId : options.productId) =
                static_cast<std::uint16_t>(*id);
        } else if (arg == "--report-id") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            const auto id = ParseNumber<unsigned>(*text);
            // HID reserves report ID 0, so numbering starts at 1.
            if (!id || *id < 1 || *id > 255) return fail(bad(arg, *text) + " (1 to 255)");
            options.reportId = static_cast<std::uint8_t>(*id);
        } else if (arg == "--name") {
            const auto text = value();
            if (!text) return fail(needsValue(arg));
            // The kernel's name field holds 127 characters and a terminating zero.
            if (text->empty() || text->size() > 127)
                return fail(bad(arg, *text) + " (1 to 127 characters)");
            // Copied into a string so that the options own the name and do not depend on the
            // argument text.
            options.name = std::string(*text);
        } else {
            // Uses args[i] rather than arg, so the message shows the argument as typed, including
            // any "=value" part.
            return fail("unknown argument '" + std::string(args[i]) + "'");
        }
        // Flags never call value(), so without this check "--quiet=no" would silently switch quiet
        // on.
        if (inlineValue &&
            (arg == "-p" || arg == "--pattern" || arg == "--quiet" || arg == "--start-on-signal")) {
            return fail("option " + std::string(arg) + " takes no value");
        }
    }
    // Checked after the loop because the two options may come in either order. A single cycle
    // needs no unplug time.
    if (options.cycles && !options.pluggedSeconds && *options.cycles > 1) {
        return fail("--cycles above 1 needs --plugged");
    }
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace board
