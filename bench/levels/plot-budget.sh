#!/usr/bin/env bash
# Draws the win rate of the searching opponent against the bot by search budget, with its 95%
# interval, from the table that `levels_bench --curve FILE` writes.
#   bash bench/levels/plot-budget.sh TABLE.tsv docs/levels-budget.png
set -euo pipefail
table=${1:?falta la tabla (levels_bench --curve ARCHIVO)}
out=${2:-docs/levels-budget.png}
command -v gnuplot >/dev/null || { echo "plot-budget: falta gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }
gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "DejaVu Sans,12"
set output "${out}"
set title "Victorias contra el bot por presupuesto de búsqueda (partidos a 30, sin flor)"
set xlabel "mundos por decisión"
set ylabel "partidos ganados (%)"
set logscale x 2
set xrange [0.8:1100]
set yrange [30:100]
set grid
set key bottom right
set style fill transparent solid 0.25 noborder
# The budget of "Difícil" (and of the searching decisions of "Normal").
set arrow from 400,30 to 400,100 nohead dt 4 lc rgb "#1565c0"
set label "Difícil" at 420,96 tc rgb "#1565c0"
plot "${table}" using 1:3:4 with filledcurves lc rgb "#2e7d32" title "IC 95%", \
     "${table}" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1b5e20" title "búsqueda", \
     50 with lines dt 2 lc rgb "#555555" title "el bot contra sí mismo", \
     65 with lines dt 3 lc rgb "#c62828" title "meta de Difícil (65%)"
GNUPLOT
echo "plot-budget: ${out}"
