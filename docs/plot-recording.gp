# SPDX-License-Identifier: GPL-3.0-or-later
# Plots a recording in the window's layout, one panel per channel:
#   gnuplot -e "file='docs/recording-example.csv'; out='docs/recording-plot.png'" docs/plot-recording.gp
set datafile separator ','
set datafile commentschars '#'
set terminal pngcairo size 1000,700 font 'DejaVu Sans,9' noenhanced
set output out
set multiplot layout 4,2 title file
set yrange [0:255]
set ytics (0, 128, 255)
set xlabel 'time_s'
do for [k=2:9] {
    plot file using 1:k with lines linecolor rgb 'red' title columnhead(k)
}
unset multiplot
