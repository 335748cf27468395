# The binding model's own part of its manual page, read after the part that
# the generator writes from models/binding.vkm (the counts, the MODEL section
# and the derived values): groff text, each part without its last line break.
set(SUMMARY [=[fit the rate constants of a two\-step binding model to observed time courses]=])
set(ESTIMATES [=[estimates the six parameters of a two\-step binding reaction from time]=])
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
