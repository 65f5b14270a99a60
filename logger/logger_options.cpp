// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/logger_options.h"

#include <QCommandLineParser>
#include <QtGlobal>
#include <charconv>
#include <limits>

#include "language/language.h"
#include "process/text.h"

namespace logger {
namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the pointer still holds the
// English. The lookup happens where the usage is built, and finds its entry only if the context
// named there is the same "pelidron-logger". The strftime conversions stay whole because the text
// is joined on with + and never goes through arg().
const char* const kAfterOptions = QT_TRANSLATE_NOOP(
    "pelidron-logger",
    "\n"
    "Records every input report of the board to CSV files, as the window's recording does,\n"
    "until SIGTERM or SIGINT. A file being written is NAME.partial; it is renamed to NAME\n"
    "when finished (rotation, SIGHUP, the end). SIGHUP starts the next file.\n"
    "\n"
    "PATTERN takes strftime conversions: %Y %m %d %H %M %S %j %F %T %z %Z and others;\n"
    "folders in it are created. Files start at round times of the local clock: with\n"
    "--rotate-every 1h at each full hour.\n");

// A whole number of `text` up to its first non-digit; `rest` is what follows.
std::optional<std::uint64_t> LeadingNumber(std::string_view text, std::string_view& rest) {
    // from_chars takes neither a sign nor leading blanks for an unsigned type, so "-5", "+5" and "
    // 5" have no leading number. It does not look at the locale either. "10min" gives 10 and
    // leaves "min".
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits that do not fit 64 bits end here too (result_out_of_range), so a huge number is
    // refused and not wrapped.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    // A view into the caller's text, which must outlive it. On failure `rest` is left as it was,
    // so callers test the number first.
    rest = text.substr(static_cast<std::size_t>(end - text.data()));
    return value;
}

}  // namespace

// Gives the period in seconds with `error` empty, or nothing with `error` saying why. The unit is
// required and must follow the digits at once: "10min" gives 600, while "10", "10 min" and "10m"
// are refused.
std::optional<std::int64_t> ParseDuration(std::string_view text, std::string& error) {
    const std::string quoted(text);
    // Set before anything is checked, so that the plain returns below carry this message; only the
    // narrower refusals replace it, and success clears it.
    error = process::Filled(
        process::Translate("pelidron-logger",
                           "'%1' is not a duration: a whole number with s, min, h or d, e.g. "
                           "10min or 1h"),
        {quoted});
    std::string_view unit;
    const auto number = LeadingNumber(text, unit);
    // Zero cannot pass: in LoggerOptions a rotateEvery of 0 means no rotation by time
    // (ScheduleRotation returns at once).
    if (!number || *number == 0) return std::nullopt;
    // 0 stands for a unit not recognized; it must be ruled out before the division below.
    std::uint64_t scale = 0;
    if (unit == "s") scale = 1;
    if (unit == "min") scale = 60;
    if (unit == "h") scale = 3600;
    if (unit == "d") scale = 86400;
    if (scale == 0) return std::nullopt;
    // Dividing the limit instead of multiplying the number keeps a huge number from overflowing
    // past the check. With the 366d of the message and unit h, the limit is 31622400 / 3600 =
    // 8784, so 8785h is refused.
    if (*number > static_cast<std::uint64_t>(kLongestRotatePeriod) / scale) {
        error = process::Filled(process::Translate("pelidron-logger", "'%1' is longer than 366d"),
                                {quoted});
        return std::nullopt;
    }
    const auto seconds = static_cast<std::int64_t>(*number * scale);
    // Past one day only multiples of 86400 pass: 36h is 129600 s, which leaves 43200 and is
    // refused, while 48h is 172800 s and passes as two days. A period of a day or less is not
    // tested here for dividing the day evenly.
    if (seconds > 86400 && seconds % 86400 != 0) {
        error = process::Filled(
            process::Translate("pelidron-logger", "'%1' is more than a day but not whole days"),
            {quoted});
        return std::nullopt;
    }
    error.clear();
    return seconds;
}

// Works as ParseDuration does, with the general message set first, but the unit may be missing,
// which means bytes. The units are powers of 1024: "100M" is 100 << 20 = 104857600.
std::optional<std::uint64_t> ParseSize(std::string_view text, std::string& error) {
    const std::string quoted(text);
    error = process::Filled(
        process::Translate("pelidron-logger",
                           "'%1' is not a size: a whole number of bytes, or with k, M or G, e.g. "
                           "100M"),
        {quoted});
    std::string_view unit;
    const auto number = LeadingNumber(text, unit);
    if (!number) return std::nullopt;
    // -1 marks an unknown unit, since 0 is the valid shift for plain bytes. Only k may be written
    // in either case; "100m" and "100MB" are refused.
    int shift = -1;
    if (unit.empty()) shift = 0;
    if (unit == "k" || unit == "K") shift = 10;
    if (unit == "M") shift = 20;
    if (unit == "G") shift = 30;
    if (shift < 0) return std::nullopt;
    // The largest number that can be shifted without losing its top bits. For G that is 2^34 - 1 =
    // 17179869183, so 17179869184G, which would shift to 0, is refused here.
    if (*number > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        error =
            process::Filled(process::Translate("pelidron-logger", "'%1' is too large"), {quoted});
        return std::nullopt;
    }
    const std::uint64_t bytes = *number << shift;
    // This also stops "0", which LeadingNumber accepts: a rotateSize of 0 means no rotation by
    // size to AtSize.
    if (bytes < kSmallestRotateSize) {
        error = process::Filled(process::Translate("pelidron-logger", "'%1' is smaller than 16k"),
                                {quoted});
        return std::nullopt;
    }
    error.clear();
    return bytes;
}

// Turns the arguments into options, a text to show, or a failure with its message; it prints
// nothing and does not exit, leaving both to the caller through `action`. The first problem found
// is the one reported, in this order: syntax, stray arguments, help, version, repeated options,
// then each value. The descriptions are translated while the options are built, so the language
// must be settled before the call.
LoggerCommandLine ParseLoggerCommandLine(const std::vector<std::string>& rawArguments) {
    // Latin-1 maps each byte to one character and back, so a file name that is not valid in
    // the locale's encoding keeps its bytes; the option names are ASCII either way.
    QStringList arguments;
    // The program's name has to be the first element: QCommandLineParser::parse skips it, and
    // would otherwise skip a real option.
    for (const std::string& argument : rawArguments) {
        arguments << QString::fromLatin1(argument.data(), static_cast<qsizetype>(argument.size()));
    }
    const QString name = QStringLiteral("pelidron-logger");
    QCommandLineParser parser;
    parser.setApplicationDescription(language::Translate(
        "pelidron-logger",
        "Logs the MIRVOK 18F2550 PELIDRON board to CSV files, without a screen."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  language::Translate("pelidron-logger", "Show this help."));
    const QCommandLineOption version(
        QStringLiteral("version"),
        language::Translate("pelidron-logger", "Show the program's version."));
    // The pattern goes in with a single arg(), so its own % signs are not searched for places to
    // fill.
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        language::Translate("pelidron-logger",
                            "Names of the files, a strftime pattern (default %1).")
            .arg(QString::fromLatin1(kDefaultPattern)),
        language::Translate("pelidron-logger", "PATTERN"));
    const QCommandLineOption rotateEvery(
        QStringLiteral("rotate-every"),
        language::Translate(
            "pelidron-logger",
            "Start a new file every DURATION (30s, 10min, 1h, 1d), at round times."),
        language::Translate("pelidron-logger", "DURATION"));
    const QCommandLineOption rotateSize(
        QStringLiteral("rotate-size"),
        language::Translate(
            "pelidron-logger",
            "Start a new file before one grows past SIZE (bytes, or 512k, 100M, 1G)."),
        language::Translate("pelidron-logger", "SIZE"));
    const QCommandLineOption keep(
        QStringLiteral("keep"),
        language::Translate("pelidron-logger",
                            "Keep the N newest files this logger finished; remove older ones."),
        language::Translate("pelidron-logger", "N"));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        language::Translate("pelidron-logger",
                            "Take the reports from a recording played at its pace, not the board."),
        language::Translate("pelidron-logger", "FILE"));
    const QCommandLineOption publish(
        QStringLiteral("publish"),
        language::Translate("pelidron-logger",
                            "Also publish the reports to an MQTT broker: "
                            "mqtt://HOST[:PORT]/PREFIX or mqtts://..."),
        language::Translate("pelidron-logger", "URL"));
    // No value name, so this is a switch and takes no argument.
    const QCommandLineOption plainMqtt(
        QStringLiteral("plain-mqtt"),
        language::Translate("pelidron-logger",
                            "Allow mqtt:// (unencrypted) to a host other than this one."));
    const QCommandLineOption mqttCa(
        QStringLiteral("mqtt-ca"),
        language::Translate("pelidron-logger", "The CA certificates for mqtts:// (PEM)."),
        language::Translate("pelidron-logger", "FILE"));
    const QCommandLineOption mqttCert(
        QStringLiteral("mqtt-cert"),
        language::Translate("pelidron-logger", "A client certificate for mqtts:// (PEM)."),
        language::Translate("pelidron-logger", "FILE"));
    const QCommandLineOption mqttKey(
        QStringLiteral("mqtt-key"),
        language::Translate("pelidron-logger", "The client certificate's key (PEM)."),
        language::Translate("pelidron-logger", "FILE"));
    const QCommandLineOption mqttCredentials(
        QStringLiteral("mqtt-credentials"),
        language::Translate("pelidron-logger",
                            "The broker's user name (first line) and password (second line); "
                            "default $CREDENTIALS_DIRECTORY/mqtt where systemd gives it."),
        language::Translate("pelidron-logger", "FILE"));
    // The 100 here is only text. Without the option the interval is the one Publish is initialized
    // with, so a change of either needs the other; the same goes for the 600000 below.
    const QCommandLineOption publishInterval(
        QStringLiteral("publish-interval"),
        language::Translate("pelidron-logger",
                            "Publish a batch every MS milliseconds (default 100)."),
        language::Translate("pelidron-logger", "MS"));
    const QCommandLineOption publishBuffer(
        QStringLiteral("publish-buffer"),
        language::Translate("pelidron-logger",
                            "Reports kept while the broker cannot be reached (default 600000)."),
        language::Translate("pelidron-logger", "N"));
    // Declared so that parse() accepts it and the help lists it; its value is not read in this
    // function.
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        language::Translate("pelidron-logger",
                            "The language of the messages: tr (Turkish) or en (English); by "
                            "default the locale's."),
        language::Translate("pelidron-logger", "LANGUAGE"));
    // The order here is the order in the help. An option left out would be unknown to parse(), and
    // isSet() would report it as not given.
    for (const auto& option :
         {lang, help, version, output, rotateEvery, rotateSize, keep, replay, publish, plainMqtt,
          mqttCa, mqttCert, mqttKey, mqttCredentials, publishInterval, publishBuffer}) {
        parser.addOption(option);
    }

    LoggerCommandLine result;
    // Without a QCoreApplication (none exists yet) Qt names the program <executable_name>.
    QString usage = language::ParserText(parser.helpText()) +
                    language::Translate("pelidron-logger", kAfterOptions);
    usage.replace(QStringLiteral("<executable_name>"), name);
    // `what` is in the language's characters; what the user typed is put in with typed(),
    // which gives its bytes back (Latin-1 above) as the terminal shows them.
    auto fail = [&](const QString& what) {
        // `result` is captured by reference, so options already filled in stay in what is
        // returned; only `action` marks it as a failure.
        result.action = LoggerCommandLine::Action::Fail;
        result.text =
            name + QStringLiteral(": ") +
            language::Translate("pelidron-logger", "%1 (pelidron-logger --help lists the options)")
                .arg(what) +
            QLatin1Char('\n');
        return result;
    };
    // For example, "ş" typed in a UTF-8 terminal arrives as the bytes C5 9F, held as two Latin-1
    // characters; toLatin1 gives the two bytes back and fromLocal8Bit reads them as one "ş".
    auto typed = [](const QString& latin1) { return QString::fromLocal8Bit(latin1.toLatin1()); };
    // typed() has to come before ParserText: a translated message can hold characters outside
    // Latin-1, which toLatin1 would lose.
    if (!parser.parse(arguments)) return fail(language::ParserText(typed(parser.errorText())));
    if (!parser.positionalArguments().isEmpty()) {
        return fail(language::Translate("pelidron-logger",
                                        "unexpected argument '%1'; the program takes only options")
                        .arg(typed(parser.positionalArguments().first())));
    }
    // After parse() but before the values are checked: "--help --keep 0" shows the help, while
    // "--help" with an unknown option fails above. With both help and version given, help wins.
    if (parser.isSet(help)) {
        result.action = LoggerCommandLine::Action::ShowText;
        result.text = usage;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = LoggerCommandLine::Action::ShowText;
        result.text = name + QStringLiteral(" ") + QStringLiteral(PELIDRON_VERSION "\n");
        return result;
    }
    // value() returns the last of several, so without this a repeated option would silently
    // replace the earlier one. --plain-mqtt is not in the list, as a repeated switch changes
    // nothing.
    for (const auto& option :
         {output, rotateEvery, rotateSize, keep, replay, publish, mqttCa, mqttCert, mqttKey,
          mqttCredentials, publishInterval, publishBuffer}) {
        if (parser.values(option).size() > 1) {
            // The long name comes last in an option's names, so -o is reported as --output.
            return fail(language::Translate("pelidron-logger", "--%1 is given more than once")
                            .arg(option.names().constLast()));
        }
    }

    LoggerOptions& options = result.options;
    std::string error;
    // Undoes the Latin-1 step and gives the typed bytes. An option not given yields an empty
    // string, which the publish files below rely on.
    auto bytes = [&parser](const QCommandLineOption& option) {
        return parser.value(option).toLatin1().toStdString();
    };
    // For messages from the parsers, which are already in the locale's encoding and quote the
    // argument with its own bytes; typed() is for text still in Latin-1 form.
    auto words = [](const std::string& text) { return QString::fromLocal8Bit(text.c_str()); };
    if (parser.isSet(output)) options.pattern = bytes(output);
    // Parsed without --output as well, so the default pattern takes the same road and
    // `result.pattern` is set for every run that gets past here.
    result.pattern = FilePattern::Parse(options.pattern, error);
    if (!result.pattern) return fail(QStringLiteral("--output: ") + words(error));
    if (parser.isSet(rotateEvery)) {
        const auto seconds = ParseDuration(bytes(rotateEvery), error);
        if (!seconds) return fail(QStringLiteral("--rotate-every: ") + words(error));
        options.rotateEvery = *seconds;
    }
    if (parser.isSet(rotateSize)) {
        const auto size = ParseSize(bytes(rotateSize), error);
        if (!size) return fail(QStringLiteral("--rotate-size: ") + words(error));
        options.rotateSize = *size;
    }
    if (parser.isSet(keep)) {
        bool ok = false;
        const int n = parser.value(keep).toInt(&ok);
        // `ok` is false for text that is no number and for one too large for an int.
        if (!ok || n < 1) {
            return fail(language::Translate("pelidron-logger",
                                            "--keep: '%1' is not a number of files (1 or more)")
                            .arg(typed(parser.value(keep))));
        }
        options.keep = n;
    }
    if (parser.isSet(replay)) options.replay = bytes(replay);
    if (!parser.isSet(publish)) {
        // An option that would have no effect is refused instead of ignored, since the user likely
        // expects publishing to be on.
        for (const auto& option : {plainMqtt, mqttCa, mqttCert, mqttKey, mqttCredentials,
                                   publishInterval, publishBuffer}) {
            if (parser.isSet(option)) {
                return fail(language::Translate("pelidron-logger",
                                                "--%1 is for --publish, which is not given")
                                .arg(option.names().constLast()));
            }
        }
        return result;
    }
    // An empty `url.url` is the refusal, with the reason in `url.error`. --plain-mqtt matters only
    // here, as a flag for the URL's parser.
    const fleet::ParsedUrl url = fleet::ParseBrokerUrl(bytes(publish), parser.isSet(plainMqtt));
    if (!url.url) return fail(QStringLiteral("--publish: ") + words(url.error));
    // Made whole and moved in: clang takes Publish as not default-constructible inside the class
    // that holds it (its members' initializers), so emplace() with no argument does not build.
    LoggerOptions::Publish& out = options.publish.emplace(LoggerOptions::Publish{});
    out.url = *url.url;
    out.caFile = bytes(mqttCa);
    out.certFile = bytes(mqttCert);
    out.keyFile = bytes(mqttKey);
    out.credentials = bytes(mqttCredentials);
    // Tests the values and not isSet(), so an option given with an empty value counts as not
    // given.
    if (!out.url.tls && (!out.caFile.empty() || !out.certFile.empty() || !out.keyFile.empty()))
        return fail(language::Translate("pelidron-logger",
                                        "--mqtt-ca, --mqtt-cert and --mqtt-key are for mqtts://"));
    // True when exactly one of the two is empty. --mqtt-ca may stand alone.
    if (out.certFile.empty() != out.keyFile.empty())
        return fail(
            language::Translate("pelidron-logger", "--mqtt-cert and --mqtt-key go together"));
    // Reads a plain whole number with both bounds allowed; "100ms" fails because "ms" is left in
    // `rest`. `into` is written only on success.
    auto number = [&](const QCommandLineOption& option, std::uint64_t low, std::uint64_t high,
                      std::uint64_t& into) {
        std::string_view rest;
        // Kept in a named string because `rest` points into it; a temporary would be gone before
        // `rest` is tested.
        const std::string text = bytes(option);
        const auto value = LeadingNumber(text, rest);
        if (!value || !rest.empty() || *value < low || *value > high) return false;
        into = *value;
        return true;
    };
    std::uint64_t value = 0;
    if (parser.isSet(publishInterval)) {
        if (!number(publishInterval, 10, 60000, value)) {
            return fail(language::Translate(
                            "pelidron-logger",
                            "--publish-interval: '%1' is not a number of milliseconds from 10 to "
                            "60000")
                            .arg(typed(parser.value(publishInterval))));
        }
        // At most 60000 after the check, so the cast to a signed type cannot change the value.
        out.intervalMillis = static_cast<std::int64_t>(value);
    }
    if (parser.isSet(publishBuffer)) {
        if (!number(publishBuffer, 1, 100000000, value)) {
            return fail(
                language::Translate("pelidron-logger",
                                    "--publish-buffer: '%1' is not a number of reports from 1 to "
                                    "100000000")
                    .arg(typed(parser.value(publishBuffer))));
        }
        // Set only when the option is given; otherwise the bound Publish was initialized with
        // stays.
        out.bound = value;
    }
    return result;
}

}  // namespace logger
