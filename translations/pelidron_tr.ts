<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR" sourcelanguage="en">
<context>
    <name>language</name>
    <message>
        <source>--lang needs a language: tr (Turkish) or en (English)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--lang: &apos;%1&apos; is not a language of the program: tr (Turkish) or en (English)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be written</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidron command line</name>
    <message>
        <source>
In the window (also on its right-button menu):
  Ctrl+R          start recording to a file, or stop it
  Space           hold the traces and level bars, or let them run on
  Ctrl+S          save a picture of the window (PNG)
  Ctrl+T          the trigger&apos;s panel (Trigger…): source, edge, level, mode
  Copy picture    (menu only) put that picture on the clipboard
  Channels…       (menu only) each channel&apos;s gain, offset and unit
  Export recording…
                  (menu only) a recording to sigrok session files (PulseView)
  Ctrl+M          Measurements…: each channel&apos;s figures and spectrum over a
                  span (the last seconds, the two lines, the held view, all)
  Watch a board…  (menu only) a board a logger publishes to an MQTT broker

While held, over the plot bands:
  wheel, drag     scroll back and forth through the history
  Ctrl+wheel      zoom the time axis about the mouse
  mouse           a line and the read-out of each channel there
  click           fix a first line; the read-out adds the differences
  Shift+click     fix a second line; the two mark a stretch to measure
  Escape          clear the lines
  Ctrl+0          back to the frozen sweep
  Ctrl+Shift+S    save the reports on view as CSV
  N  P            the next, the previous event: a crossing the trigger&apos;s
                  settings describe (during a replay, not held: seek to it)

Replay (Ctrl+O opens a recording; these keys while one plays):
  Space           pause, or go on from the same report
  ]  [            faster, slower (x1/4 to x16)
  .  ,            one report on, one report back (while paused)
  L  J            10 s on, 10 s back
  0  E            back to the start, to the end
  G               go to a time of the file (Go to…)

A recording is a CSV file: comment lines starting with #, the header
time_s,A,B,C,D,E,F,G,H and one row per input report of the board, in
levels 0-255; its comment lines note each channel&apos;s calibration.
--record - writes it to standard output.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Live strip chart of the MIRVOK 18F2550 PELIDRON eight-channel board.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this help and the window&apos;s shortcuts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record every input report to FILE (CSV) until the window is closed; - is standard output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let --record replace an existing FILE, or --export-sr its session files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the last MINUTES minutes of reports (at 1000 a second, about 1 MiB a minute) to look back at while held; 0 keeps none. Default 10.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MINUTES</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play the recording FILE in the window at its own pace, in place of the boards.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start --replay again from the top at its end.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play --replay at speed X: 1/4, 1/2, 1, 2, 4, 8 or 16. Default 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write the recording IN (CSV) as sigrok session files for PulseView, without a window: --export-sr IN OUT.sr gives OUT.sr, OUT-2.sr, ... one per stretch between re-plugs and gaps.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --export-sr: the sample rate in whole hertz (default: the recording&apos;s median report rate).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HZ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --export-sr: write past 2^32 samples (128 GiB before compression), which it otherwise refuses.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List each crossing of --trigger in the recording FILE, without a window: one line each, its time in the file (s) and its edge.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --events: CHANNEL,EDGE,LEVEL[,HYSTERESIS], the channel A to H, the edge (rising, falling or either), the level and the hysteresis (default 2 counts) in the channel&apos;s unit by the file&apos;s calibration, e.g. A,rising,2.5.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SPEC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print each channel&apos;s statistics over the recording FILE (CSV: last, minimum, maximum, mean, RMS, AC RMS, peak-to-peak, frequency, duty cycle), without a window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --measure: only the rows from S seconds on (the file&apos;s time_s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --measure: only the rows up to S seconds (the file&apos;s time_s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the board a logger publishes to an MQTT broker, in place of the boards: mqtt://HOST[:PORT]/PREFIX/MACHINE/BOARD, or only the PREFIX when one board is online there (mqtts:// for TLS).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With mqtts://: the CA certificates FILE (default: the system&apos;s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With mqtts://: this client&apos;s certificate FILE (with --mqtt-key).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With mqtts://: the client&apos;s key FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The broker&apos;s user name and password, from FILE (never the command line).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let mqtt:// (unencrypted) reach a broker on another machine.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the window and its messages: tr (Turkish) or en (English); by default the setting, else the locale&apos;s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LANGUAGE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --measure: also each channel&apos;s five highest peaks of its N-point spectrum (N a power of two from 64 to 65536; Hann, in dBV).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (see pelidron --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; the program takes only options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 goes with --measure FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--measure opens no window and writes no file: it goes with --from, --to and --spectrum only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--measure needs a recording: --measure FILE.csv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 takes a time in seconds from -1e9 to 1e9, not &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--from %1 is later than --to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--spectrum N: N must be a power of two from 64 to 65536, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 goes with --export-sr IN OUT.sr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--export-sr opens no window: it goes without --record, --replay, --loop, --speed and --history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--export-sr needs the recording and the session file: --export-sr IN.csv OUT.sr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--rate takes a whole number of hertz from 1 to %1, not &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--events FILE goes with --trigger CHANNEL,EDGE,LEVEL[,HYSTERESIS], e.g. A,rising,2.5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--events opens no window: it goes without --record, --replay, --loop, --speed, --history and --overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--events needs a file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--overwrite goes with --record FILE or --export-sr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--history takes one whole number of minutes from 0 to %1, not &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 goes with --replay FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--speed takes one of 1/4, 1/2, 1, 2, 4, 8, 16, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--watch and --replay each take the window&apos;s board: give one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--watch needs a URL: mqtt://HOST[:PORT]/PREFIX[/MACHINE/BOARD]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mqtt-cert and --mqtt-key go together</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--replay needs a file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--record needs a file name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pelidron-logger</name>
    <message>
        <source>
Records every input report of the board to CSV files, as the window&apos;s recording does,
until SIGTERM or SIGINT. A file being written is NAME.partial; it is renamed to NAME
when finished (rotation, SIGHUP, the end). SIGHUP starts the next file.

PATTERN takes strftime conversions: %Y %m %d %H %M %S %j %F %T %z %Z and others;
folders in it are created. Files start at round times of the local clock: with
--rotate-every 1h at each full hour.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a duration: a whole number with s, min, h or d, e.g. 10min or 1h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is longer than 366d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is more than a day but not whole days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a size: a whole number of bytes, or with k, M or G, e.g. 100M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is smaller than 16k</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logs the MIRVOK 18F2550 PELIDRON board to CSV files, without a screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names of the files, a strftime pattern (default %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PATTERN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a new file every DURATION (30s, 10min, 1h, 1d), at round times.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DURATION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a new file before one grows past SIZE (bytes, or 512k, 100M, 1G).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIZE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the N newest files this logger finished; remove older ones.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take the reports from a recording played at its pace, not the board.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also publish the reports to an MQTT broker: mqtt://HOST[:PORT]/PREFIX or mqtts://...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow mqtt:// (unencrypted) to a host other than this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The CA certificates for mqtts:// (PEM).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A client certificate for mqtts:// (PEM).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The client certificate&apos;s key (PEM).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The broker&apos;s user name (first line) and password (second line); default $CREDENTIALS_DIRECTORY/mqtt where systemd gives it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publish a batch every MS milliseconds (default 100).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reports kept while the broker cannot be reached (default 600000).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the messages: tr (Turkish) or en (English); by default the locale&apos;s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LANGUAGE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (pelidron-logger --help lists the options)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; the program takes only options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--keep: &apos;%1&apos; is not a number of files (1 or more)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 is for --publish, which is not given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mqtt-ca, --mqtt-cert and --mqtt-key are for mqtts://</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mqtt-cert and --mqtt-key go together</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--publish-interval: &apos;%1&apos; is not a number of milliseconds from 10 to 60000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--publish-buffer: &apos;%1&apos; is not a number of reports from 1 to 100000000</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
