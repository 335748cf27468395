# The decay model's part of its manual page (vornak_model.1.in).
set(M 2)
set(N 1)
set(SUMMARY [=[fit the rate constant of a first\-order decay to observed time courses]=])
set(ESTIMATES [=[estimates the rate constant of a first\-order decay A \-> B from time]=])
set(EQUATIONS [=[
dx1/dt = \-p1\(pcx1
dx2/dt =  p1\(pcx1]=])
set(ABOUT [=[x[1] is A, x[2] is B; x1 + x2 is conserved.]=])
set(DERIVED [=[No initial value is derived; an initial value of 99999 is taken as it is.]=])
set(INITIAL_X [=[
The note about 99999 that precedes the question does not apply to this
model: it derives nothing.]=])
set(SELECTION [=[1,2]=])
set(EXAMPLES [=[None.]=])
set(TRAP [=[A final sum of squares of 0 ends the report this way.]=])
set(NONNEGATIVE [=[the rate constant p[1] cannot be negative.]=])
