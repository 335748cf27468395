# The binding model's part of its manual page, filled into vornak_model.1.in
# by generate.cmake: groff text, each part without its last line break.
set(M 5)
set(N 6)
set(SUMMARY [=[fit the rate constants of a two\-step binding model to observed time courses]=])
set(ESTIMATES [=[estimates the six parameters of a two\-step binding reaction from time]=])
set(EQUATIONS [=[
x1 + x4 <=> x2     forward p1\(pcx1\(pcx4, reverse p2\(pcx2
x2 + x4 <=> x3     forward p3\(pcx2\(pcx4, reverse p4\(pcx3
dx1/dt = \-p1\(pcx4\(pcx1 + p2\(pcx2
dx2/dt =  p1\(pcx4\(pcx1 \- p2\(pcx2 \- p3\(pcx4\(pcx2 + p4\(pcx3
dx3/dt = \-dx1/dt \- dx2/dt
dx4/dt = \-2\(pcdx3/dt \- dx2/dt
dx5/dt =  p5\(pcdx2/dt + p6\(pcdx3/dt]=])
set(ABOUT [=[x[5] is a response (a signal) that follows the two complexes linearly.]=])
set(DERIVED [=[No initial value is derived; an initial value of 99999 is taken as it is.]=])
set(INITIAL_X [=[
The note about 99999 that precedes the question does not apply to this
model: it derives nothing, and a 99999 is taken as the initial value itself.]=])
set(SELECTION [=[1,3,5]=])
set(EXAMPLES [=[
.IR share/vornak/examples/binding :
.I binding.dat
(relative weights),
.I binding_sd.dat
(with divisors), and the answer files
.IR binding_mq.ans ,
.I binding_gn.ans
and
.IR binding_sim.ans .
Copy the folder and run, for instance,
.BR "vornak_binding < binding_mq.ans" .]=])
set(TRAP [=[A final sum of squares of 0 ends the report this way.]=])
set(NONNEGATIVE [=[the rate constants p[1]..p[4] (p[5] and p[6] may take either sign) cannot be negative.]=])
