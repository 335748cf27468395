# The exchange model's part of its manual page, filled into vornak_model.1.in
# by generate.cmake: groff text, each part without its last line break.
set(M 6)
set(N 3)
set(SUMMARY [=[fit the rate constants of an exchange model with dimerisation to observed time courses]=])
set(ESTIMATES [=[
estimates the three parameters of an exchange reaction with two
dimerisation equilibria from time]=])
set(EQUATIONS [=[
dx1/dt = p1\(pc(x3 \- 4\(pcx1)
dx2/dt = 2\(pcp1\(pc(x3 \- 2\(pcx2)
dx3/dt = 4\(pcp1\(pc(x1 + x2 + x4 \- x3) / (1 + 4\(pcp2\(pcx3)
dx4/dt = p1\(pc(x3 \- 4\(pcx4) / (1 + 4\(pcp3\(pcx4)
dx5/dt = (1 + 4\(pcp2\(pcx3)\(pcdx3/dt
dx6/dt = (1 + 4\(pcp3\(pcx4)\(pcdx4/dt]=])
set(ABOUT [=[
p[1] is the exchange rate constant, p[2] and p[3] the dimerisation constants
of species 3 and 4; x[3] and x[4] are the monomer concentrations and
x[5] = x3 + 2\(pcp2\(pcx3\(S2, x[6] = x4 + 2\(pcp3\(pcx4\(S2 the totals in monomer units.
x1 + x2 + x5 + x6 is conserved.]=])
set(DERIVED [=[
.PP
Derived initial values: type
.B 99999
as the initial x[3] and x[4] and give the totals as x[5] and x[6]; at the
start of every integration the monomers are then computed from the totals
with the current p[2] and p[3]:
x3 = (\(sr(1 + 8\(pcp2\(pcx5) \- 1)/(4\(pcp2), likewise x4 from x6 and p3.
One 99999 anywhere makes this happen for every condition.]=])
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
