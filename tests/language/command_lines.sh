#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# command_lines.sh PELIDRON PELIDRON_LOGGER: --help and standard error of both programs in the
# language chosen by --lang, by the window's setting and by the locale (LANG=C is English),
# --lang's own errors in one line with status 2, and Qt's own lines (QCommandLineParser's) in
# the same language as ours. Each case: the environment, the arguments, the status, and a text
# the output (standard output and error together) must hold.
set -u
pelidron=$1 logger=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
mkdir -p "$tmp/tr-config/pelidron" "$tmp/none"
printf '[General]\nlanguage=tr\n' >"$tmp/tr-config/pelidron/pelidron.conf"
: >"$tmp/a-file"

# check ENV... -- PROGRAM ARGS... -- STATUS TEXT
check() {
    local -a env=() args=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    local want=$1 text=$2 out status
    out=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES XDG_CONFIG_HOME="$tmp/none" QT_QPA_PLATFORM=offscreen \
        "${env[@]}" timeout 20 "${args[@]}" 2>&1)
    status=$?
    if [ "$status" != "$want" ] || [[ $out != *"$text"* ]]; then
        echo "FAIL: ${env[*]} ${args[*]##*/}: status $status (wanted $want), no '$text' in:"
        echo "$out" | head -8 | sed 's/^/    /'
        failures=$((failures + 1))
    fi
    # A usage error is one line.
    if [ "$want" = 2 ] && [ "$(printf '%s\n' "$out" | wc -l)" != 1 ]; then
        echo "FAIL: ${env[*]} ${args[*]##*/}: $(printf '%s\n' "$out" | wc -l) lines, not one"
        failures=$((failures + 1))
    fi
}

for program in "$pelidron" "$logger"; do
    name=${program##*/}
    check LANG=C -- "$program" --help -- 0 "Usage: $name [options]"
    check LANG=C -- "$program" --lang tr --help -- 0 "Kullanım: $name [seçenekler]"
    check LANG=tr_TR.UTF-8 -- "$program" --help -- 0 "Seçenekler:"
    check LANG=tr_TR.UTF-8 -- "$program" --lang en --help -- 0 "Options:"
    check LANG=en_US.UTF-8 -- "$program" --lang=tr --help -- 0 "  --lang <DİL>"
    check LANG=C -- "$program" --lang de -- 2 \
        "$name: --lang: 'de' is not a language of the program: tr (Turkish) or en (English)"
    check LANG=tr_TR.UTF-8 -- "$program" --lang -- 2 \
        "$name: --lang bir dil ister: tr (Türkçe) ya da en (İngilizce)"
    # Qt's own line, through Qt's translations.
    check LANG=C -- "$program" --bogus -- 2 "$name: Unknown option 'bogus'"
    check LANG=C -- "$program" --lang tr --bogus -- 2 "$name: Bilinmeyen seçenek 'bogus'"
done
# The window's own.
check LANG=C -- "$pelidron" --lang tr --help -- 0 "Pencerede (sağ tıklama menüsünde de):"
check LANG=C -- "$pelidron" --lang tr --history x -- 2 \
    "pelidron: --history 0 ile 600 arasında tek bir tam sayı dakika alır, 'x' değil (bkz. pelidron --help)"
check LANG=C -- "$pelidron" --lang tr --replay "$tmp/missing.csv" -- 2 "$tmp/missing.csv oynatılamıyor: "
check LANG=C -- "$pelidron" --history x -- 2 \
    "pelidron: --history takes one whole number of minutes from 0 to 600, not 'x' (see pelidron --help)"
# The window's setting, over the locale and under --lang.
check LANG=C XDG_CONFIG_HOME="$tmp/tr-config" -- "$pelidron" --help -- 0 "Kullanım: pelidron"
check LANG=C XDG_CONFIG_HOME="$tmp/tr-config" -- "$pelidron" --lang en --help -- 0 "Usage: pelidron"
# The logger has no setting: a service takes its language from --lang or its environment.
check LANG=C XDG_CONFIG_HOME="$tmp/tr-config" -- "$logger" --help -- 0 "Usage: pelidron-logger"
check LANG=C -- "$logger" --lang tr --help -- 0 "DESEN strftime dönüşümlerini alır"
check LANG=C -- "$logger" --lang tr --keep 0 -- 2 \
    "pelidron-logger: --keep: '0' bir dosya sayısı değil (1 ya da daha çok) (seçenekler için: pelidron-logger --help)"
check LANG=C -- "$logger" --lang tr --rotate-every 5x -- 2 "'5x' bir süre değil"
check LANG=C -- "$logger" --lang tr -o "$tmp/a-file/%F.csv" -- 2 "pelidron-logger: dosyalar oraya yazılamıyor: "
# The file commands' errors, notes and summaries (sigrok_export/, measure/) in the chosen language.
printf 'time_s,A,B,C,D,E,F,G,H\n0.000,1,2,3,4,5,6,7,8\n0.001,1,2,3,4,5,6,7,8\n' >"$tmp/rec.csv"
: >"$tmp/there.sr"
check LANG=C -- "$pelidron" --lang tr --export-sr "$tmp/missing.csv" "$tmp/out.sr" -- 2 \
    "pelidron: $tmp/missing.csv dışa aktarılamıyor: "
check LANG=C -- "$pelidron" --lang tr --export-sr "$tmp/rec.csv" "$tmp/there.sr" -- 2 \
    "pelidron: $tmp/rec.csv dışa aktarılamıyor: $tmp/there.sr zaten var (--overwrite üzerine yazar)"
check LANG=C -- "$pelidron" --export-sr "$tmp/rec.csv" "$tmp/there.sr" -- 2 \
    "pelidron: cannot export $tmp/rec.csv: $tmp/there.sr exists (--overwrite replaces it)"
check LANG=C -- "$pelidron" --lang tr --export-sr "$tmp/rec.csv" "$tmp/out.sr" -- 0 \
    "pelidron: $tmp/out.sr: 0.000000 sn ile 0.001000 sn arasında 2 örnek; kayıt bitiyor"
check LANG=C -- "$pelidron" --lang tr --measure "$tmp/missing.csv" -- 2 \
    "pelidron: $tmp/missing.csv ölçülemiyor: "
check LANG=C -- "$pelidron" --lang tr --measure "$tmp/rec.csv" --from 5 -- 0 \
    "pelidron: $tmp/rec.csv içinde istenen aralıkta satır yok"
# The broker's credentials (fleet/), read at start by both programs.
check LANG=C -- "$pelidron" --lang tr --watch mqtts://127.0.0.1/p --mqtt-credentials "$tmp/none/mqtt" \
    -- 2 "pelidron: --mqtt-credentials: $tmp/none/mqtt kimlik bilgileri dosyası okunamıyor: "
check LANG=C -- "$logger" --lang tr --publish mqtt://127.0.0.1:1/lab --plain-mqtt \
    --mqtt-credentials "$tmp/none/mqtt" -o "$tmp/%F.csv" -- 2 \
    "$tmp/none/mqtt kimlik bilgileri dosyası okunamıyor: "
[ "$failures" = 0 ] || exit 1
echo "ok: --help and standard error of both programs in Turkish and English"
