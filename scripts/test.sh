#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and runs every test: the whole suite through CTest, then the
# threaded parts again under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and every libFuzzer target for its while, as many at once as there are cores.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
# Two more jobs than cores: most of the suite's time is spent waiting (replays at real time, the
# fleet's 75 s, the thread limits' timeouts), and the longest waiters start first (their COST),
# so that on two cores the other tests run beside them: 110 s instead of 184 s measured, the rig
# (RUN_SERIAL) alone after them.
(cd "$root/build" && ctest --output-on-failure -j"$(($(nproc) + 2))")
# Parts of the tree run again under AddressSanitizer and UndefinedBehaviorSanitizer; the rest of
# the tree has no use for them. Each build below is one call, so that it keeps every core busy.
#   - the HID tests: the library's threads are the program's threads;
#   - the recording's writer thread and the recorder beside it, the file reader, and the
#     whole file's summary read on threads of its own, and the held view's source over it;
#   - the logger: its writers, rotations and --keep thread beside the event loop;
#   - the replay: its threads, the window's part (the round trip runs the whole
#     program and is left to the plain build);
#   - the history's ring and summary, and the held view's arithmetic over it;
#   - the measurements' figures over the history and over a recording's rows;
#   - the trigger's detector and its searches over the history and recordings, and the
#     window's trigger: its sweep from the history, its event keys in the history and a replay;
#   - the spectrum, its even grid and its job's thread (also under ThreadSanitizer), and the
#     "Measurements" window that hands it spans and shows its queued results;
#   - the messages said from many threads at once, and the threads' names;
#   - a board watched through a broker of the test's own (tests/watch/);
#   - the sigrok export's recording read in pieces and its entries deflated on several
#     threads, against one thread (also under ThreadSanitizer).
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DPELIDRON_SANITIZE=ON -DPELIDRON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)" --target hid_library_test device_handlers_test \
    window_hook_test hidraw_device_source_test recording_test logger_test recording_reader_test \
    replay_pacing_test replay_board_test replay_window_test history_test lookback_view_test \
    watchdog_test messages_test thread_names_test trigger_test spectrum_test measure_test \
    measurements_window_test trigger_window_test trigger_replay_test watch_window_test \
    file_summary_test file_source_test piece_reader_test
# One ctest a set: CTest's regular expressions take at most nine groups, and a pattern past
# them (or one that matches nothing) must fail the run rather than run no test at all.
run_set() {  # DIR PATTERN [CTEST ARGUMENTS]: the tests of DIR whose names match PATTERN
    local dir=$1 pattern=$2
    shift 2
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$(nproc)" -R "$pattern" "$@")
}
for pattern in '^recording[.]' '^Watch(Window|Program)Test[.]|^ChooseBoardTest[.]' \
        '^logger[.](Road/)?LoggerTest' '^replay[.]' \
        '^(ReportHistory|HistoryFeed|HistoryCsv|ViewSpan|SpanTraces)Test[.]' \
        '^Trigger(Detector|HistorySearch|FileSearch)[.]|^TriggerWindow(Test)?[.]' \
        '^Measure(Frequency|Figures|Span|Csv)[.]|^MeasurementsTest[.]' \
        '^Cases/WatchdogTest[.]|^process[.](Cases/)?(Messages|ThreadNames)' \
        '^(Cases/Sine)?Spectrum(Job)?[.]|^EvenGrid[.]' '^FileSourceTest[.]' \
        '^PieceReader[.]'; do
    run_set "$root/build-sanitize" "$pattern" -E 'RoundTrip'
done
(cd "$root/build-sanitize" && ctest --output-on-failure --no-tests=error -L hid -j"$(nproc)")
# ThreadSanitizer, for the threads beside the event loop: the HID tests, the recording (and the
# whole file's summary, read on several threads), the
# logger, and the replay's threads beside the library's (the replay window draws through Qt's
# thread pool, which ThreadSanitizer cannot see into). tests/hid/tsan.supp and
# tests/logger/tsan.supp hold the few suppressions, for Qt's own code.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DPELIDRON_SANITIZE=thread -DPELIDRON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$(nproc)" --target hid_library_test device_handlers_test \
    window_hook_test hidraw_device_source_test recording_test logger_test replay_pacing_test \
    replay_board_test watchdog_test messages_test thread_names_test spectrum_test \
    file_summary_test file_source_test piece_reader_test
for pattern in '^recording[.]|^logger[.](Road/)?LoggerTest' '^FileSourceTest[.]' \
        '^replay[.](ReplayBoard|ReplayEngine|ReplayPlayer|ReplayClock)' \
        '^Cases/WatchdogTest[.]|^process[.](Cases/)?(Messages|ThreadNames)|^SpectrumJob[.]' \
        '^PieceReader[.]'; do
    run_set "$root/build-tsan" "$pattern"
done
(cd "$root/build-tsan" && ctest --output-on-failure --no-tests=error -L hid -j"$(nproc)")
# The libFuzzer targets (clang; tests/fuzz/), each from an empty corpus with a fixed seed. A
# broken rule of a target's contract aborts with "contract violated"; that, a crash, a sanitizer
# report or an input that hangs for 10 s fails the run and leaves the input in build-fuzz/, where
# build-fuzz/tests/fuzz/TARGET FILE runs it again.
fuzz=$root/build-fuzz
cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPELIDRON_FUZZ=ON -DPELIDRON_BUILD_BENCH=OFF >/dev/null
fuzz_targets=(hid_library_fuzz recording_reader_fuzz report_descriptor_fuzz logger_files_fuzz
              channel_settings_fuzz sigrok_export_fuzz measure_recording_fuzz
              fleet_payload_fuzz trigger_events_fuzz
              watch_messages_fuzz file_summary_fuzz)
cmake --build "$fuzz" -j"$(nproc)" --target "${fuzz_targets[@]}"
# run_fuzz TARGET SECONDS [SEEDS]: SEEDS, a folder of inputs to start from. Each runs in the
# background, as many at once as there are cores (libFuzzer uses one); fuzz_wait collects them.
fuzz_running=0
fuzz_failed=0
fuzz_wait_one() {
    if ! wait -n; then fuzz_failed=1; fi
    fuzz_running=$((fuzz_running - 1))
}
run_fuzz() {
    while [ "$fuzz_running" -ge "$(nproc)" ]; do fuzz_wait_one; done
    fuzz_one "$@" &
    fuzz_running=$((fuzz_running + 1))
}
fuzz_wait() {
    while [ "$fuzz_running" -gt 0 ]; do fuzz_wait_one; done
    [ "$fuzz_failed" -eq 0 ] || exit 1
}
fuzz_one() {
    rm -rf "$fuzz/corpus-$1" && mkdir "$fuzz/corpus-$1"
    # A target's own dictionary, tests/fuzz/TARGET.dict, where it has one.
    local dict=()
    if [ -f "$root/tests/fuzz/$1.dict" ]; then dict=(-dict="$root/tests/fuzz/$1.dict"); fi
    if ! "$fuzz/tests/fuzz/$1" -max_total_time="$2" -seed=1 -timeout=10 -print_final_stats=1 \
            "${dict[@]}" -artifact_prefix="$fuzz/$1-" "$fuzz/corpus-$1" ${3:-} >"$fuzz/$1.log" 2>&1; then
        grep -E 'contract violated|ERROR|SUMMARY|Test unit written' "$fuzz/$1.log" || tail -40 "$fuzz/$1.log"
        echo "fuzz: $1 failed (log: $fuzz/$1.log; run it again on the input it wrote to see the same)" >&2
        return 1
    fi
    echo "fuzz: $1 ran $(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) .*/\1 inputs in \2 s/p' "$fuzz/$1.log"), no contract violated"
}
# The HID library: scripts of connects, plugs, reports and message-loop turns.
run_fuzz hid_library_fuzz 60
# The recording reader and the seek index (replay/), on any file, from two small recordings and
# the words recordings are made of (without them few inputs become a row at all).
run_fuzz recording_reader_fuzz 60 "$root/tests/fuzz/recording_reader_fuzz.seeds"
# The whole-file summary (recording/summary_scan.h), one thread against several, from the same
# seeds and words.
run_fuzz file_summary_fuzz 60 "$root/tests/fuzz/recording_reader_fuzz.seeds"
# A device's report descriptor, as the library reads it from each node it opens.
run_fuzz report_descriptor_fuzz 15
# What the logger reads from its folders (names, the tail of a .partial file).
run_fuzz logger_files_fuzz 20
# The channels' settings file and the recording's calibration comment line, from two seeds: a
# settings file and a comment line.
rm -rf "$fuzz/seeds-channel_settings" && mkdir "$fuzz/seeds-channel_settings"
for c in A B C D E F G H; do
    printf '[channel_%s]\ngain=0.0196078431372549\noffset=0\nunit=V\n' $c
done >"$fuzz/seeds-channel_settings/settings.ini"
printf 'channel C: 1 °C per count, offset -50 °C' >"$fuzz/seeds-channel_settings/comment-line"
run_fuzz channel_settings_fuzz 30 "$fuzz/seeds-channel_settings"
# The sigrok export of any recording file, from a seed with calibration lines, rows and marks.
mkdir -p "$fuzz/seeds-sigrok_export" && {
    printf '# pelidron 1.0.0\n# channel A: 0.0196078431372549 V per count, offset 0 V\n'
    printf '# channel C: 1 °C per count, offset -50 °C\ntime_s,A,B,C,D,E,F,G,H\n'
    printf '0.001000,1,2,3,4,5,6,7,8\n0.002000,9,10,11,12,13,14,15,16\n# 0.002500 board unplugged\n'
    printf '# 0.003000 board plugged in\n0.003000,17,18,19,20,21,22,23,24\n'
    printf '# 0.004000 5 reports missing here: the HID library'"'"'s queue was full\n'
    printf '0.004000,255,0,255,0,255,0,255,0\n0.005000,1,1,1,1,1,1,1,1\n'
} >"$fuzz/seeds-sigrok_export/recording.csv"
run_fuzz sigrok_export_fuzz 30 "$fuzz/seeds-sigrok_export"
# pelidron --measure on any recording file, from the export's seed and 100 rows of a square
# and a ramp with a mark.
mkdir -p "$fuzz/seeds-measure_recording" && {
    cp "$fuzz/seeds-sigrok_export/recording.csv" "$fuzz/seeds-measure_recording/"
    printf '# pelidron 1.0.0\n# channel B: 0.5 mA per count, offset -10 mA\ntime_s,A,B,C,D,E,F,G,H\n'
    for i in $(seq 0 99); do
        printf '0.%06d,%d,%d,0,0,0,0,0,9\n' $((i * 1000)) $(( (i % 10) < 5 ? 200 : 20 )) $(( i % 4 * 60 ))
        [ "$i" != 50 ] || printf '# 0.050500 2 reports missing here: the HID library'"'"'s queue was full\n'
    done
} >"$fuzz/seeds-measure_recording/sine.csv"
run_fuzz measure_recording_fuzz 20 "$fuzz/seeds-measure_recording"
# A batch's payload from the broker (byte 0 even) and the broker's URL (odd), from a batch of
# every kind of line and a URL.
mkdir -p "$fuzz/seeds-fleet_payload" && {
    printf '\0pelidron,host=h,board=b seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5\n'
    printf 'pelidron_mark,host=h,board=b,kind=missing seq=2i,count=5i,cause="queue" 6\n'
    printf 'pelidron_mark,host=h,board=b,kind=possible_loss seq=2i,silence_us=9i,interval_us=1i 7\n'
    printf 'pelidron_mark,host=h,board=b,kind=trigger seq=2i,channel=1i,rising=0i,milli_level=5i 8\n'
    printf 'pelidron_mark,host=h,board=b,kind=jump seq=2i,to_ns=-3i 9\n'
} >"$fuzz/seeds-fleet_payload/batch" && printf '\001mqtt://[::1]:1883/lab/x' >"$fuzz/seeds-fleet_payload/url"
run_fuzz fleet_payload_fuzz 20 "$fuzz/seeds-fleet_payload"
# The trigger's searches: 8 bytes of settings (channel, edge, level, hysteresis, holdoff,
# minimum duration), then a recording with crossings, marks and a trigger's own mark.
mkdir -p "$fuzz/seeds-trigger_events" && {
    printf '\000\002\200\000\002\000\000\100'
    printf '# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n0.001000,10,0,0,0,0,0,0,0\n'
    printf '0.002000,200,0,0,0,0,0,0,0\n# 0.002500 trigger on A rising through 128.000\n'
    printf '0.003000,10,0,0,0,0,0,0,0\n# 0.003500 board unplugged\n# 0.004000 board plugged in\n'
    printf '0.004000,200,0,0,0,0,0,0,0\n0.005000,100,0,0,0,0,0,0,0\n'
    printf '# 0.006000 5 reports missing here: the HID library'"'"'s queue was full\n'
    printf '0.007000,255,0,0,0,0,0,0,0\n1.500000,0,0,0,0,0,0,0,0\n'
} >"$fuzz/seeds-trigger_events/recording.csv"
run_fuzz trigger_events_fuzz 20 "$fuzz/seeds-trigger_events"
# What a watching window takes from a broker (the board's status, description and batches), from
# a seed of each, a 0xFF byte between them.
mkdir -p "$fuzz/seeds-watch_messages" && {
    printf '\000online\377\001# origin_ns: 1767225600000000000\n\377\002'
    printf 'pelidron,host=bench1,board=A1B2C3 seq=0i,a=0i,b=1i,c=2i,d=3i,e=4i,f=5i,g=6i,h=7i 1767225600001000000\n'
    printf 'pelidron_mark,host=bench1,board=A1B2C3,kind=missing seq=1i,count=5i,cause="queue" 1767225600001500000\n'
    printf 'pelidron,host=bench1,board=A1B2C3 seq=6i,a=9i,b=1i,c=2i,d=3i,e=4i,f=5i,g=6i,h=255i 1767225600002000000\n'
    printf '\377\000offline'
} >"$fuzz/seeds-watch_messages/board.bin"
run_fuzz watch_messages_fuzz 30 "$fuzz/seeds-watch_messages"
fuzz_wait
