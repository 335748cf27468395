"""The Python tools of vornak_exchange and vornak_binding: vornak-plot
(plot), vornak-report (report), and what they and the example scripts
share: the reading of files (inputs), of results files (records) and of
data files (datafile), and the way into gnuplot (gnuplot).  The commands
in bin are thin entry points that run plot.main and report.main."""

VERSION = "2.5"
