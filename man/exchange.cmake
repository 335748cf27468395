# The exchange model's own part of its manual page, read after the part that
# the generator writes from models/exchange.vkm (the counts, the MODEL section
# and the derived values): groff text, each part without its last line break.
set(SUMMARY [=[fit the rate constants of an exchange model with dimerisation to observed time courses]=])
set(ESTIMATES [=[
estimates the three parameters of an exchange reaction with two
dimerisation equilibria from time]=])
set(INITIAL_X [=[
The note about 99999 that precedes the question means, for this model: type
99999 as x[3] and x[4], and they are derived from the totals x[5] and x[6]
(see
.BR MODEL ).]=])
set(SELECTION [=[1,3,4]=])
set(EXAMPLES [=[
.IR share/vornak/examples/exchange :
.I exchange.dat
(three conditions, no weights) and the answer files
.IR exchange_gn.ans ,
.I exchange_mq.ans
and
.IR exchange_sim.ans .
Copy the folder and run, for instance,
.BR "vornak_exchange < exchange_gn.ans" .]=])
set(TRAP [=[
A final sum of squares of 0 ends the report this way, and so does a
negative radicand, 1 + 8\(pcp2\(pcx5 or 1 + 8\(pcp3\(pcx6, when x[3] or x[4] is
derived.]=])
set(NONNEGATIVE [=[
all three parameters (a rate constant and two dimerisation constants) cannot be negative.
.TP
.BI "The model's sqrt failed at p[1] = " a ", p[2] = " b ", p[3] = " c .
After the trap's lines on standard output
.RB ( "Domain error : sqrt" ,
the negative radicand): the parameters of the integration that failed, a
trial step or a perturbed sensitivity column among them.]=])
