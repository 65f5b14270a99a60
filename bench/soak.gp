# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the samples of bench/soak.py: resident memory and CPU over the run.
#   gnuplot -e "csv='soak.csv'; png='soak.png'" bench/soak.gp
set terminal pngcairo size 900,560 font "DejaVu Sans,10"
set output png
set datafile separator ","
set key top left
set grid
set multiplot layout 2,1
set ylabel "memory (MiB)"
set format y "%.1f"
plot csv using 1:($2/1024) skip 1 with linespoints pt 7 ps 0.5 title "VmRSS", \
     csv using 1:($3/1024) skip 1 with linespoints pt 7 ps 0.5 title "anonymous part (RssAnon)"
set ylabel "CPU (% of one core)"
set xlabel "minutes at full load (1 ms interval, 1000 reports/s)"
set format y "%.0f"
set yrange [0:*]
plot csv using 1:4 skip 1 with linespoints pt 7 ps 0.5 title "whole process (feeder included)", \
     csv using 1:5 skip 1 with linespoints pt 7 ps 0.5 title "GUI thread"
unset multiplot
