// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: a table of argument lists and what each leads to, in the parser and in the
// program itself (exit status, what it prints, whether a file is touched).
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using app::ArgumentBytes;
using app::ArgumentText;
using app::CommandLine;
using app::ParseCommandLine;

using Action = CommandLine::Action;

// Checks how the program takes its command line at two levels. Most tests hand argument lists to
// ParseCommandLine and compare the fields of the result; the later ones start the built program,
// mostly through RunProgram, and compare exit status, standard output and standard error. Nearly
// all walk a table of cases, where a refused case is marked by a special value in one column and
// checked for its message instead of its fields. Tests that need files make their own folder under
// /tmp and remove it at the end, and the one that changes XDG_CONFIG_HOME puts it back, because
// programs started later inherit the environment.
TEST(CommandLine, ArgumentListsAndWhatTheyLeadTo) {
    // The path and the overwrite flag are compared for refused lists as well, so a failed parse
    // must leave both at their defaults: `--overwrite` alone fails with overwrite still false.
    struct Case {
        QStringList arguments;  // after the program's name
        Action action;
        QString recordPath;
        bool overwrite;
        const char* textHas;  // a part of the text to print
    };
    // Some rows fix a precedence or a bound. An unknown option wins over --help, a lone '-' comes
    // through as the record path, 1000001 is the first rate above the limit, and 1e3 is refused
    // although it is a whole number in value.
    const Case cases[] = {
        {{}, Action::Run, "", false, ""},
        {{"--record", "a.csv"}, Action::Run, "a.csv", false, ""},
        {{"--record=a.csv", "--overwrite"}, Action::Run, "a.csv", true, ""},
        {{"--overwrite", "--record", "/tmp/b c.csv"}, Action::Run, "/tmp/b c.csv", true, ""},
        {{"-platform", "offscreen", "--record", "a.csv"}, Action::Run, "a.csv", false, ""},
        {{"--record", "-"}, Action::Run, "-", false, ""},
        // Qt's own X11 options, which QApplication takes from argv after this.
        {{"-geometry", "+10+10", "-title", "T", "-name", "n", "-display", ":1", "-icon", "i",
          "-visual", "TrueColor", "-qmljsdebugger=port:1", "-widgetcount", "-sync"},
         Action::Run,
         "",
         false,
         ""},
        {{"--help"}, Action::ShowText, "", false, "Ctrl+R"},
        {{"-h"}, Action::ShowText, "", false, "--record <FILE>"},
        {{"--help", "--bogus"}, Action::Fail, "", false, "Unknown option 'bogus'"},
        {{"--version"}, Action::ShowText, "", false, "pelidron " PELIDRON_TEST_VERSION "\n"},
        {{"--bogus"}, Action::Fail, "", false, "Unknown option 'bogus'"},
        {{"-x"}, Action::Fail, "", false, "pelidron: Unknown option 'x' (see pelidron --help)\n"},
        {{"--record"}, Action::Fail, "", false, "Missing value after '--record'"},
        {{"--record", ""}, Action::Fail, "", false, "--record needs a file name"},
        {{"--record", "a", "--record", "b"}, Action::Fail, "", false, "more than once"},
        {{"--overwrite"}, Action::Fail, "", false, "--overwrite goes with --record"},
        {{"file.csv"}, Action::Fail, "", false, "unexpected argument 'file.csv'"},
        {{"--export-sr", "a.csv", "b.sr"}, Action::Export, "", false, ""},
        {{"--export-sr", "a.csv", "b.sr", "--rate", "250", "--overwrite"},
         Action::Export,
         "",
         true,
         ""},
        {{"--export-sr", "a.csv"},
         Action::Fail,
         "",
         false,
         "needs the recording and the session file"},
        {{"--export-sr", "a.csv", "b.sr", "c"}, Action::Fail, "", false, "unexpected argument 'c'"},
        {{"--rate", "250"}, Action::Fail, "", false, "--rate goes with --export-sr"},
        {{"--export-sr", "a.csv", "b.sr", "--rate", "250", "--rate", "500"},
         Action::Fail,
         "",
         false,
         "--rate is given more than once"},
        {{"--export-sr", "a.csv", "--export-sr", "c.csv", "b.sr"},
         Action::Fail,
         "",
         false,
         "--export-sr is given more than once"},
        {{"--export-sr", "a.csv", "b.sr", "--rate", "1e3"}, Action::Fail, "", false, "not '1e3'"},
        {{"--export-sr", "a.csv", "b.sr", "--rate", "1000001"},
         Action::Fail,
         "",
         false,
         "from 1 to 1000000"},
    };
    for (const Case& c : cases) {
        // The parser expects the program's name in front, as in argv, so each list gets it
        // prepended.
        const CommandLine result = ParseCommandLine(QStringList{"pelidron"} + c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.action, c.action) << name;
        EXPECT_EQ(result.recordPath, c.recordPath) << name;
        EXPECT_EQ(result.overwrite, c.overwrite) << name;
        // An empty textHas is contained in any text, so rows that leave it empty check nothing
        // about what would be printed.
        EXPECT_TRUE(result.text.contains(QString::fromUtf8(c.textHas)))
            << name << ": " << result.text.toStdString();
        if (c.action == Action::Fail) {
            // One line that says why, not the whole help.
            EXPECT_TRUE(result.text.endsWith(" (see pelidron --help)\n")) << name;
            // Together with the ending checked above, one newline in all means that the message is
            // a single line.
            EXPECT_EQ(result.text.count('\n'), 1) << name << ": " << result.text.toStdString();
            EXPECT_FALSE(result.text.contains("Usage:")) << name;
        }
    }
}

// A file name on Linux is a string of bytes that need not be valid UTF-8. Each name goes from
// bytes to QString, through the parser and back, and must come out unchanged; a decoder that put
// replacement characters for bad bytes would make the program open another file.
TEST(CommandLine, FileNamesKeepTheirBytes) {
    // A hex escape in C++ takes in every hex digit that follows it, so a name added here must not
    // go on with 0-9 or a-f right after one.
    const char* const names[] = {
        "plain.csv",
        "\xc3\x96L\xc3\x87\xc3\x9cM.csv",  // UTF-8
        "x\xff\xfe.csv",                   // ISO 8859-1 or garbage
        "\xc0\x80.csv",                    // an overlong NUL
        "\xed\xa0\x80.csv",                // a UTF-8 surrogate
        "\xf0\x9f\x93\x88.csv",            // outside the BMP
        "cut\xe2\x82",                     // a sequence cut short
        "\xf4\x90\x80\x80",                // past U+10FFFF
    };
    for (const char* name : names) {
        const CommandLine result = ParseCommandLine({"pelidron", "--record", ArgumentText(name)});
        EXPECT_EQ(ArgumentBytes(result.recordPath), name);
    }
    // The round trip would also hold if each byte became one character; this shows that two bytes
    // of valid UTF-8 are read as one letter.
    EXPECT_EQ(ArgumentText("\xc3\x96"), QStringLiteral("Ö")) << "UTF-8 is read as such";
}

// Both bounds are allowed: 0 and 600 pass, 601 and -1 do not. Without the option the default
// constant applies.
TEST(CommandLine, HistoryTakesWholeMinutesWithinItsBounds) {
    struct Case {
        QStringList arguments;
        int minutes;  // -1: refused
    };
    // The -1 row must be refused with the option's own message, so the dash may not turn the value
    // into an unknown option. Giving the option twice also ends in that message, even though 1 and
    // 2 are each in range.
    const Case cases[] = {
        {{}, CommandLine::kDefaultHistoryMinutes},
        {{"--history", "0"}, 0},
        {{"--history=30"}, 30},
        {{"--history", "600"}, 600},
        {{"--history", "601"}, -1},
        {{"--history", "-1"}, -1},
        {{"--history", "2.5"}, -1},
        {{"--history", "ten"}, -1},
        {{"--history", "1", "--history", "2"}, -1},
    };
    for (const Case& c : cases) {
        const CommandLine result = ParseCommandLine(QStringList{"pelidron"} + c.arguments);
        // A negative count cannot be a valid setting, which leaves it free to mark the refused
        // rows.
        if (c.minutes < 0) {
            EXPECT_EQ(result.action, CommandLine::Action::Fail)
                << c.arguments.join(' ').toStdString();
            EXPECT_TRUE(
                result.text.contains("--history takes one whole number of minutes from 0 to 600"))
                << result.text.toStdString();
        } else {
            EXPECT_EQ(result.action, CommandLine::Action::Run)
                << c.arguments.join(' ').toStdString();
            EXPECT_EQ(result.historyMinutes, c.minutes);
        }
    }
}

// Also shows that --replay and --record go together, and that --loop and --speed are refused
// without --replay.
TEST(CommandLine, ReplayTakesAFileALoopAndASpeed) {
    struct Case {
        QStringList arguments;
        QString replayPath;  // empty: refused, with `textHas` in the text
        bool loop;
        // The speed as a power of two: 1/4 is -2, 0.5 is -1, x16 is 4, and 0 is normal speed,
        // which also holds when no --speed is given.
        int speedExponent;
        const char* textHas;
    };
    // Speeds are accepted as a fraction, a decimal or with a leading x. A repeated --speed is
    // refused even when both values agree, and the message shows them joined as '2 2'.
    const Case cases[] = {
        {{"--replay", "a.csv"}, "a.csv", false, 0, ""},
        {{"--replay=a.csv", "--loop", "--speed", "1/4"}, "a.csv", true, -2, ""},
        {{"--replay", "a.csv", "--speed", "x16"}, "a.csv", false, 4, ""},
        {{"--replay", "a.csv", "--speed=0.5", "--record", "b.csv"}, "a.csv", false, -1, ""},
        {{"--replay", "a.csv", "--speed", "3"}, "", false, 0, "--speed takes one of 1/4, 1/2"},
        {{"--replay", "a.csv", "--speed", "2", "--speed", "2"}, "", false, 0, "not '2 2'"},
        {{"--loop"}, "", false, 0, "--loop goes with --replay FILE"},
        {{"--speed", "2"}, "", false, 0, "--speed goes with --replay FILE"},
        {{"--replay", "a", "--replay", "b"}, "", false, 0, "--replay is given more than once"},
        {{"--replay", ""}, "", false, 0, "--replay needs a file name"},
    };
    for (const Case& c : cases) {
        const CommandLine result = ParseCommandLine(QStringList{"pelidron"} + c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        // Refused rows end here, so their loop and speed columns are only fillers and are not
        // compared.
        if (c.replayPath.isEmpty()) {
            EXPECT_EQ(result.action, Action::Fail) << name;
            EXPECT_TRUE(result.text.contains(c.textHas))
                << name << ": " << result.text.toStdString();
            continue;
        }
        EXPECT_EQ(result.action, Action::Run) << name;
        EXPECT_EQ(result.replayPath, c.replayPath) << name;
        EXPECT_EQ(result.loop, c.loop) << name;
        EXPECT_EQ(result.speedExponent, c.speedExponent) << name;
    }
}

// The URL is compared exactly as it was typed. A certificate without its key is refused, as is
// watching together with replaying.
TEST(CommandLine, WatchTakesAUrlAndTheBrokerOptions) {
    struct Case {
        QStringList arguments;
        QString url;  // empty: refused, with `textHas` in the text
        const char* textHas;
    };
    // The second row carries all the broker options and is parsed again by its index after the
    // loop, so new rows belong below it.
    const Case cases[] = {
        {{"--watch", "mqtt://localhost/lab"}, "mqtt://localhost/lab", ""},
        {{"--watch=mqtts://broker:8884/lab/m/b", "--mqtt-ca", "ca.pem", "--mqtt-cert", "c.pem",
          "--mqtt-key", "k.pem", "--mqtt-credentials", "cred", "--plain-mqtt"},
         "mqtts://broker:8884/lab/m/b",
         ""},
        {{"--watch", ""}, "", "--watch needs a URL"},
        {{"--watch", "mqtt://a/b", "--watch", "mqtt://a/c"}, "", "--watch is given more than once"},
        {{"--watch", "mqtt://a/b", "--replay", "a.csv"}, "", "--watch and --replay each take"},
        {{"--watch", "mqtts://a/b", "--mqtt-cert", "c.pem"}, "", "--mqtt-cert and --mqtt-key go"},
    };
    for (const Case& c : cases) {
        const CommandLine result = ParseCommandLine(QStringList{"pelidron"} + c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        if (c.url.isEmpty()) {
            EXPECT_EQ(result.action, Action::Fail) << name;
            EXPECT_TRUE(result.text.contains(c.textHas))
                << name << ": " << result.text.toStdString();
            continue;
        }
        EXPECT_EQ(result.action, Action::Run) << name;
        EXPECT_EQ(result.watchUrl, c.url) << name;
    }
    // The table has columns only for the URL and the message; the fields of the broker options are
    // checked here, on the row that sets them all.
    const CommandLine full = ParseCommandLine(QStringList{"pelidron"} + cases[1].arguments);
    EXPECT_EQ(full.mqttCa, "ca.pem");
    EXPECT_EQ(full.mqttCert, "c.pem");
    EXPECT_EQ(full.mqttKey, "k.pem");
    EXPECT_EQ(full.mqttCredentials, "cred");
    EXPECT_TRUE(full.plainMqtt);
}

// The recording is the value of --export-sr, while the session file is a plain argument, so the
// two may come in either order.
TEST(CommandLine, ExportTakesTheRecordingTheSessionFileAndARate) {
    const CommandLine plain = ParseCommandLine({"pelidron", "--export-sr", "in.csv", "out.sr"});
    EXPECT_EQ(plain.exportInput, "in.csv");
    EXPECT_EQ(plain.exportOutput, "out.sr");
    // 0 stands for no rate given. It cannot clash with a typed one, since --rate accepts 1 to
    // 1000000 only.
    EXPECT_EQ(plain.exportRate, 0u);
    // The plain argument comes first here and both options use the = form; the rate is the highest
    // one allowed.
    const CommandLine rated =
        ParseCommandLine({"pelidron", "out.sr", "--rate=1000000", "--export-sr=in.csv"});
    EXPECT_EQ(rated.action, Action::Export);
    EXPECT_EQ(rated.exportOutput, "out.sr");
    EXPECT_EQ(rated.exportRate, 1000000u);
}

// Looks for the options and shortcuts by name first, then measures the layout of the shortcut
// list, where a text out of line would otherwise go unnoticed.
TEST(CommandLine, HelpListsTheShortcuts) {
    const QString help = ParseCommandLine({"pelidron", "--help"}).text;
    for (const char* part : {"Ctrl+R",
                             "Space",
                             "Ctrl+S",
                             "Copy picture",
                             "--overwrite",
                             "--version",
                             "time_s,A,B,C,D,E,F,G,H",
                             "--history <MINUTES>",
                             "Ctrl+wheel",
                             "Escape",
                             "Ctrl+0",
                             "Ctrl+Shift+S",
                             "--replay <FILE>",
                             "--loop",
                             "--speed <X>",
                             "Ctrl+O",
                             "faster, slower (x1/4 to x16)",
                             "10 s on, 10 s back",
                             "Shift+click",
                             "Ctrl+M",
                             "--watch <URL>",
                             "--mqtt-credentials <FILE>",
                             "--plain-mqtt",
                             "Watch a board…"}) {
        EXPECT_TRUE(help.contains(part)) << part;
    }
    EXPECT_FALSE(help.contains("platform")) << "Qt's own options stay out of the help";
    // The shortcuts' texts start in one column, counted in characters (Channels… is one).
    const QStringList lines = help.split('\n');
    const qsizetype from = lines.indexOf("In the window (also on its right-button menu):");
    // Has to end the test: with -1 the loop below would start at the first line of the help and
    // measure the wrong section.
    ASSERT_GE(from, 0);
    for (qsizetype i = from + 1; i < lines.size() && !lines[i].startsWith("A recording"); ++i) {
        const QString& line = lines[i];
        if (!line.startsWith("  ")) continue;  // a section's title or a blank line
        // Finds the first gap of three or more spaces after a visible character and captures where
        // the text behind it starts. The indent does not match, as nothing visible precedes it,
        // and single spaces within a name are too short.
        const QRegularExpressionMatch gap = QRegularExpression("\\S\\s{3,}(\\S)").match(line);
        if (!gap.hasMatch()) continue;  // a name alone, its text on the next line
        // Positions count from 0. In the Channels… line, two spaces of indent, nine characters and
        // seven spaces put the text at 18; counted in UTF-8 bytes it would be 20, because the
        // ellipsis takes three.
        EXPECT_EQ(gap.capturedStart(1), 18) << line.toStdString();
    }
}

// What one run left behind. The status stays -1 when the program neither exited nor was ended by a
// signal, which matches no expected value in the tables.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the program with `arguments` (shell-quoted by the caller) on the offscreen platform.
Outcome RunProgram(const std::string& arguments) {
    // A folder of its own: other runs of this test (another build's) may run at the same time.
    char pattern[] = "/tmp/pelidron-cl-run-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array and
    // not a string literal.
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    // The arguments go into a shell command as they are, so a space separates them and paths must
    // not contain one. Standard input is /dev/null, so the program cannot wait for the terminal.
    const std::string command =
        std::string(PELIDRON_PROGRAM) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    // This is a wait status, not an exit code. A shell may run the program in its own place or as
    // a child and then exit with 128 plus the signal; the mapping below gives the same number for
    // both, such as 134 for SIGABRT, signal 6.
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // As a shell tells it: 128 + the signal that ended the program.
    outcome.status = WIFEXITED(raw)     ? WEXITSTATUS(raw)
                     : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw)
                                        : -1;
    // A file that is empty or cannot be opened gives an empty string, so a silent run needs no
    // special case.
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    outcome.out = read(out);
    outcome.err = read(err);
    // Both files must have been read before the folder goes.
    std::filesystem::remove_all(dir);
    return outcome;
}

// Runs the program on arguments that mostly fail on a file or an address, and checks that each
// failure is told on standard error with status 2. The rows with status 0 or 134 bound this: help
// and version succeed, and a missing platform ends the program by a signal.
TEST(CommandLine, TheProgramExitsWithTwoBeforeAnyWindow) {
    char pattern[] = "/tmp/pelidron-cl-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string existing = dir + "/old.csv";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before any program starts.
    std::ofstream(existing) << "keep me\n";
    const std::string recording = dir + "/run.csv";
    // A small recording of a comment, the column header and one row. It has to be a valid one, so
    // that the rows using it fail for the reason they name and not for its contents.
    std::ofstream(recording) << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n0.1,1,2,3,4,5,6,7,8\n";
    const std::string fifo = dir + "/fifo";
    // Nothing ever opens the FIFO for writing, so a program that simply opened it for reading
    // would hang and this test with it. It has to look at the kind of file first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir + "/empty.csv");
    struct Case {
        std::string arguments;
        int status;
        std::string errHas;
        const char* outHas;
    };
    // The order of the checks shows in some rows. --overwrite does not help when --record names
    // the replayed file, and a plain mqtt URL to localhost gets as far as the credentials file,
    // while another host is stopped with a message naming --plain-mqtt. The \xff byte must reach
    // the message unchanged.
    const Case cases[] = {
        {"--bogus", 2, "Unknown option 'bogus'", ""},
        {"--record " + existing, 2, "it exists (--overwrite replaces it)", ""},
        {"--record " + dir + "/missing/a.csv", 2, "No such file or directory", ""},
        {"--record " + dir, 2, "it is a folder", ""},
        {"--record " + dir + "/\xff/a.csv", 2, "/\xff/a.csv: No such file or directory", ""},
        // Qt gives up without a platform (status 134); the file is not made before the window.
        {"-platform nonexistent --record " + dir + "/made.csv", 134, "", ""},
        {"--help", 0, "", "Ctrl+S"},
        {"--version", 0, "", "pelidron " PELIDRON_TEST_VERSION},
        // Each before Qt, so also without a display; a FIFO without a writer does not block.
        {"--replay " + dir + "/none.csv", 2,
         "pelidron: cannot replay " + dir + "/none.csv: No such file or directory\n", ""},
        {"--replay " + dir, 2, ": it is a directory\n", ""},
        {"--replay " + fifo, 2, ": it is a FIFO, not a file\n", ""},
        {"--replay " + dir + "/empty.csv", 2, ": the file is empty\n", ""},
        {"--replay " + existing, 2,
         ": it is not a recording: line 1 is neither a comment (#) nor the column header", ""},
        {"--replay " + recording + " --record " + recording + " --overwrite", 2,
         "it is the file --replay plays", ""},
        {"--replay " + recording + " --speed 3", 2, "--speed takes one of", ""},
        {"--watch http://localhost/lab", 2, "pelidron: --watch: ", ""},
        {"--watch mqtt://192.0.2.7/lab", 2, "--plain-mqtt", ""},
        {"--watch mqtt://localhost/lab --mqtt-credentials " + dir + "/none", 2,
         "pelidron: --mqtt-credentials: cannot read the credentials " + dir + "/none: No such file",
         ""},
        {"--help", 0, "", "  Channels\xe2\x80\xa6       (menu only)"},  // UTF-8, once
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        // Searching for an empty string succeeds at position 0, so a row with an empty errHas or
        // outHas leaves that stream unchecked here.
        EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << c.arguments << "\n"
                                                                 << outcome.err;
        EXPECT_NE(outcome.out.find(c.outHas), std::string::npos) << c.arguments;
        // A refusal must leave standard output empty, so that a script reading it never takes an
        // error for a result.
        if (c.status == 2) {
            EXPECT_EQ(outcome.out, "") << c.arguments;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/made.csv")) << "a start-up that failed";
    // Read after the whole table, so it covers every run that was given this file, the replay as
    // well as the refused --record.
    std::ifstream in(existing);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me") << "an existing file is never touched without --overwrite";
    std::filesystem::remove_all(dir);
}

// Covers a trigger given for the window. The same options are refused with --history 0 and with
// --export-sr, and --trigger-mode is refused next to --events.
TEST(CommandLine, TriggerWithoutEventsIsTheWindowsFromTheStart) {
    struct Case {
        QStringList arguments;
        const char* failHas;  // empty: parsed, with the window's trigger as below
        int channel;
        trigger::Edge edge;
        double level;
        // Empty when the argument has no fourth part, which keeps "not given" apart from any
        // number typed.
        std::optional<double> hysteresis;
        trigger::Mode mode;
    };
    using trigger::Edge;
    using trigger::Mode;
    // Channels count from 0, so A is 0, c is 2 and H is 7. The channel letter may be lower case,
    // but the mode may not be capitalised: 'Normal' is refused. The mode defaults to auto and may
    // stand before the trigger it belongs to.
    const Case cases[] = {
        {{"--trigger", "A,rising,2.5"}, "", 0, Edge::Rising, 2.5, {}, Mode::Auto},
        {{"--trigger", "c,either,-1.5,0.1", "--trigger-mode", "normal"},
         "",
         2,
         Edge::Either,
         -1.5,
         0.1,
         Mode::Normal},
        {{"--trigger-mode", "single", "--trigger", "H,falling,1", "--record", "a.csv"},
         "",
         7,
         Edge::Falling,
         1,
         {},
         Mode::Single},
        {{"--trigger", "A,rising,2", "--replay", "a.csv"}, "", 0, Edge::Rising, 2, {}, Mode::Auto},
        {{"--trigger", "A,up,2"}, "not 'A,up,2'", 0, {}, 0, {}, {}},
        {{"--trigger", "A,rising,2", "--trigger-mode", "Normal"},
         "--trigger-mode takes auto, normal or single, not 'Normal'",
         0,
         {},
         0,
         {},
         {}},
        {{"--trigger-mode", "normal"}, "--trigger-mode goes with --trigger", 0, {}, 0, {}, {}},
        {{"--trigger", "A,rising,2", "--trigger", "B,rising,2"},
         "--trigger is given more than once",
         0,
         {},
         0,
         {},
         {}},
        {{"--trigger", "A,rising,2", "--trigger-mode", "auto", "--trigger-mode", "single"},
         "--trigger-mode is given more than once",
         0,
         {},
         0,
         {},
         {}},
        {{"--trigger", "A,rising,2", "--history", "0"}, "without --history 0", 0, {}, 0, {}, {}},
        {{"--events", "a.csv", "--trigger", "A,rising,2", "--trigger-mode", "normal"},
         "--events opens no window",
         0,
         {},
         0,
         {},
         {}},
        {{"--export-sr", "a.csv", "b.sr", "--trigger", "A,rising,2"},
         "--export-sr opens no window",
         0,
         {},
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        const CommandLine result = ParseCommandLine(QStringList{"pelidron"} + c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        // Tests the first character: an empty string starts with its terminating zero, which marks
        // a row that must parse.
        if (*c.failHas) {
            EXPECT_EQ(result.action, Action::Fail) << name;
            EXPECT_TRUE(result.text.contains(QString::fromUtf8(c.failHas)))
                << name << ": " << result.text.toStdString();
            EXPECT_EQ(result.text.count('\n'), 1) << name << ": " << result.text.toStdString();
            continue;
        }
        EXPECT_EQ(result.action, Action::Run) << name << ": " << result.text.toStdString();
        // Has to end the test here, as the lines below read through the optional.
        ASSERT_TRUE(result.windowTrigger) << name;
        EXPECT_EQ(result.windowTrigger->argument.channel, c.channel) << name;
        EXPECT_EQ(result.windowTrigger->argument.edge, c.edge) << name;
        // Exact comparison is right although these are doubles: the typed text and the literal in
        // the table both stand for the nearest double to the same decimal.
        EXPECT_EQ(result.windowTrigger->argument.level, c.level) << name;
        EXPECT_EQ(result.windowTrigger->argument.hysteresis, c.hysteresis) << name;
        EXPECT_EQ(result.windowTrigger->mode, c.mode) << name;
    }
    EXPECT_FALSE(ParseCommandLine({"pelidron"}).windowTrigger) << "off unless asked for";
}

// The level is the window's calibration's: a channel in degrees from the settings file, read
// once the window is made, and a level it cannot read is one line and status 2 before the
// window shows.
TEST(CommandLine, TriggerLevelOutsideTheChannelsRangeIsStatusTwo) {
    char pattern[] = "/tmp/pelidron-cl-config-XXXXXX";
    const std::filesystem::path config = ::mkdtemp(pattern);
    std::filesystem::create_directories(config / "pelidron");
    // The program looks for its settings in the pelidron folder below XDG_CONFIG_HOME, so the
    // folder is made first and the variable then points at its parent.
    std::ofstream ini(config / "pelidron" / "channels.ini");
    for (char letter = 'A'; letter <= 'H'; ++letter) {
        const bool degrees = letter == 'C';
        // Each channel's range follows from its gain and offset over 0 to 255. Channel C gives 0.5
        // * 0 - 20 = -20 up to 0.5 * 255 - 20 = 107.5, and the others 0 up to 0.0196078431372549 *
        // 255 = 5. The expected messages below quote these ends, so a changed gain changes them
        // too.
        ini << "[channel_" << letter << "]\ngain=" << (degrees ? "0.5" : "0.0196078431372549")
            << "\noffset=" << (degrees ? "-20" : "0") << "\nunit=" << (degrees ? "C" : "V") << "\n";
    }
    // The stream lives until the end of the test, so without closing it the text could still sit
    // in its buffer when the program reads the file.
    ini.close();
    const char* const was = std::getenv("XDG_CONFIG_HOME");
    // The pointer from getenv may no longer be valid after setenv, so the value is copied first;
    // afterwards the pointer only tells whether the variable was set.
    const std::string kept = was ? was : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Case {
        std::string arguments;
        std::string line;
    };
    // The levels lie just above the ranges: 120 over 107.5 and 5.5 over 5. The third level, 20, is
    // within range, so the hysteresis is what fails: 200 against a width of 107.5 + 20 = 127.5.
    const Case cases[] = {
        {"-platform offscreen --trigger C,rising,120",
         "pelidron: --trigger: the level 120 C lies outside what channel C reads (-20 to 107.5 "
         "C)\n"},
        {"-platform offscreen --trigger A,falling,5.5 --trigger-mode single",
         "pelidron: --trigger: the level 5.5 V lies outside what channel A reads (0 to 5 V)\n"},
        {"-platform offscreen --trigger C,rising,20,200",
         "pelidron: --trigger: the hysteresis 200 C is no less than what channel C reads (-20 to "
         "107.5 C)\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        // Qt may say something of its own first (the runtime folder); the last line is ours.
        const std::size_t last = outcome.err.rfind('\n', outcome.err.size() - 2);
        // The search began before the final newline, so it found the one that ends the line above.
        // With a single line there is none, and the comparison starts at 0.
        EXPECT_EQ(outcome.err.substr(last == std::string::npos ? 0 : last + 1), c.line)
            << c.arguments << "\n"
            << outcome.err;
    }
    // An unset variable must become unset again and not empty, so that the programs started by
    // later tests see the environment as it was.
    if (was) {
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(config);
}

// Compares the whole of standard error and not a part of it, so a second line, be it from Qt or
// the program, fails the test.
TEST(CommandLine, ABadCommandLineIsOneLineSayingWhyAndStatusTwo) {
    struct Case {
        std::string arguments;
        std::string line;  // all of standard error
    };
    // These also fix which complaint comes first. `--rate 0` alone is told that --export-sr is
    // needed, and only with it that 0 is out of bounds; a bad speed is reported without a word
    // about whether a.csv exists.
    const Case cases[] = {
        {"--rate 0", "pelidron: --rate goes with --export-sr IN OUT.sr (see pelidron --help)\n"},
        {"--export-sr a.csv b.sr --rate 0",
         "pelidron: --rate takes a whole number of hertz from 1 to 1000000, not '0' (see "
         "pelidron --help)\n"},
        {"--replay a.csv --speed 3",
         "pelidron: --speed takes one of 1/4, 1/2, 1, 2, 4, 8, 16, not '3' (see pelidron "
         "--help)\n"},
        {"--history 601",
         "pelidron: --history takes one whole number of minutes from 0 to 600, not '601' (see "
         "pelidron --help)\n"},
        {"--bogus", "pelidron: Unknown option 'bogus' (see pelidron --help)\n"},
        {"--record", "pelidron: Missing value after '--record' (see pelidron --help)\n"},
        {"--loop", "pelidron: --loop goes with --replay FILE (see pelidron --help)\n"},
        {"stray",
         "pelidron: unexpected argument 'stray'; the program takes only options (see "
         "pelidron --help)\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_EQ(outcome.err, c.line) << c.arguments;
        EXPECT_EQ(outcome.out, "") << c.arguments;
    }
    const Outcome help = RunProgram("--help");
    // The help contains an ellipsis, in UTF-8 the bytes e2 80 a6. If they were taken for Latin-1
    // and encoded again, e2 would become c3 a2, which is what this looks for.
    EXPECT_EQ(help.out.find("\xc3\xa2"), std::string::npos) << "UTF-8 read as Latin-1";
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
// program has to get past that and still exit with its own status 2.
TEST(CommandLine, AStandardErrorWhoseReaderHasGoneEndsNothing) {
    // 2>&1 | head, once head has ended: every line the program writes there fails with EPIPE.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // Forked by hand because the child's standard error must be this pipe, while RunProgram sends
    // it to a file. The reading end is closed before the fork, so neither process holds it and the
    // first write already fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The missing folder gives the program an error to write. If exec fails, _exit leaves without
    // flushing the buffers copied from the test process, and 127 cannot be mistaken for the
    // expected 2.
    if (child == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::execl(PELIDRON_PROGRAM, PELIDRON_PROGRAM, "--record", "/no/such/folder/a.csv",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked apart from the exit code, because the code means something only for a process that
    // exited, and the signal's number tells what ended it otherwise.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
