# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the samples of bench/soak.py: resident memory, its growth since the first sample, and
# CPU over the run.
#   gnuplot -e "csv='soak.csv'; png='soak.png'" bench/soak.gp
set terminal pngcairo size 900,760 font "DejaVu Sans,10"
set output png
set datafile separator ","
set key bottom right
set grid
# The first sample's memory, the zero of the growth panel.
stats csv using 2 every ::1::1 nooutput
rss0 = STATS_min
stats csv using 3 every ::1::1 nooutput
anon0 = STATS_min
set multiplot layout 3,1
set ylabel "memory (MiB)"
set format y "%.0f"
set yrange [0:*]
plot csv using 1:($2/1024) skip 1 with linespoints pt 7 ps 0.5 title "VmRSS", \
     csv using 1:($3/1024) skip 1 with linespoints pt 7 ps 0.5 title "its anonymous part (RssAnon)"
set ylabel "growth since minute 0 (KiB)"
set yrange [*:*]
plot csv using 1:($2-rss0) skip 1 with linespoints pt 7 ps 0.5 title "VmRSS", \
     csv using 1:($3-anon0) skip 1 with linespoints pt 7 ps 0.5 title "RssAnon"
set ylabel "CPU (% of one core)"
set xlabel "minutes at full load (1 ms interval, 1000 reports/s)"
set yrange [0:*]
plot csv using 1:4 skip 1 with linespoints pt 7 ps 0.5 title "whole process (feeder included)", \
     csv using 1:5 skip 1 with linespoints pt 7 ps 0.5 title "GUI thread"
unset multiplot
