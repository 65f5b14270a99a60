#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and runs every test: the whole suite through CTest, then the
# HID library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and the library's libFuzzer target for 60 s.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
# Only the HID tests are built with the sanitizers; the rest of the tree has no use for them.
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DPELIDRON_SANITIZE=ON -DPELIDRON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)" --target hid_library_test device_handlers_test window_hook_test hidraw_device_source_test
(cd "$root/build-sanitize" && ctest --output-on-failure -L hid -j"$(nproc)")
# The recording's writer thread and the recorder beside it, under the same sanitizers.
cmake --build "$root/build-sanitize" -j"$(nproc)" --target recording_test
(cd "$root/build-sanitize" && ctest --output-on-failure -R '^recording[.]' -j"$(nproc)")
# The logger: its writers, rotations and --keep thread beside the event loop.
cmake --build "$root/build-sanitize" -j"$(nproc)" --target logger_test
(cd "$root/build-sanitize" && ctest --output-on-failure -R '^logger[.]LoggerTest' -j"$(nproc)")
# The replay (its file reader, its threads, the window's part), under the same sanitizers; the
# round trip runs the whole program and is left to the plain build.
cmake --build "$root/build-sanitize" -j"$(nproc)" --target recording_reader_test replay_pacing_test replay_board_test replay_window_test
(cd "$root/build-sanitize" && ctest --output-on-failure -R '^replay[.]' -E 'RoundTrip' -j"$(nproc)")
# The history's ring and summary, and the held view's arithmetic over it.
cmake --build "$root/build-sanitize" -j"$(nproc)" --target history_test lookback_view_test
(cd "$root/build-sanitize" && ctest --output-on-failure -R '^(ReportHistory|HistoryFeed|HistoryCsv|ViewSpan|SpanTraces)Test[.]' -j"$(nproc)")
# ThreadSanitizer, for the HID tests only as well (their threads are the program's threads);
# tests/hid/tsan.supp holds the few suppressions, for Qt's own code.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DPELIDRON_SANITIZE=thread -DPELIDRON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$(nproc)" --target hid_library_test device_handlers_test window_hook_test hidraw_device_source_test
(cd "$root/build-tsan" && ctest --output-on-failure -L hid -j"$(nproc)")
cmake --build "$root/build-tsan" -j"$(nproc)" --target recording_test
(cd "$root/build-tsan" && ctest --output-on-failure -R '^recording[.]' -j"$(nproc)")
cmake --build "$root/build-tsan" -j"$(nproc)" --target logger_test
(cd "$root/build-tsan" && ctest --output-on-failure -R '^logger[.]LoggerTest' -j"$(nproc)")
# The replay's threads beside the library's (the window's part draws through Qt's thread pool,
# which ThreadSanitizer cannot see into).
cmake --build "$root/build-tsan" -j"$(nproc)" --target replay_pacing_test replay_board_test
(cd "$root/build-tsan" && ctest --output-on-failure -R '^replay[.](ReplayBoard|ReplayEngine|ReplayPlayer|ReplayClock)' -j"$(nproc)")
# The libFuzzer targets (clang; tests/fuzz/), each from an empty corpus with a fixed seed. A
# broken rule of a target's contract aborts with "contract violated"; that, a crash, a sanitizer
# report or an input that hangs for 10 s fails the run and leaves the input in build-fuzz/, where
# build-fuzz/tests/fuzz/TARGET FILE runs it again.
fuzz=$root/build-fuzz
cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPELIDRON_FUZZ=ON -DPELIDRON_BUILD_BENCH=OFF >/dev/null
run_fuzz() {  # run_fuzz TARGET SECONDS [SEEDS]: SEEDS, a folder of inputs to start from
    # A target's own dictionary, tests/fuzz/TARGET.dict, where it has one.
    cmake --build "$fuzz" -j"$(nproc)" --target "$1"
    rm -rf "$fuzz/corpus-$1" && mkdir "$fuzz/corpus-$1"
    local dict=()
    if [ -f "$root/tests/fuzz/$1.dict" ]; then dict=(-dict="$root/tests/fuzz/$1.dict"); fi
    if ! "$fuzz/tests/fuzz/$1" -max_total_time="$2" -seed=1 -timeout=10 -print_final_stats=1 \
            "${dict[@]}" -artifact_prefix="$fuzz/" "$fuzz/corpus-$1" ${3:-} >"$fuzz/$1.log" 2>&1; then
        grep -E 'contract violated|ERROR|SUMMARY|Test unit written' "$fuzz/$1.log" || tail -40 "$fuzz/$1.log"
        echo "fuzz: $1 failed (log: $fuzz/$1.log; run it again on the input it wrote to see the same)" >&2
        exit 1
    fi
    echo "fuzz: $1 ran $(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) .*/\1 inputs in \2 s/p' "$fuzz/$1.log"), no contract violated"
}
# The HID library: scripts of connects, plugs, reports and message-loop turns.
run_fuzz hid_library_fuzz 60
# The recording reader and the seek index (replay/), on any file, from two small recordings and
# the words recordings are made of (without them few inputs become a row at all).
run_fuzz recording_reader_fuzz 60 "$root/tests/fuzz/recording_reader_fuzz.seeds"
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
