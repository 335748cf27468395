# Compresses one manual page with gzip -9n (cmake -P):
#   -DGZIP=<gzip> -DPAGE=<page> -DOUT=<page>.gz
# -n leaves the name and the time stamp out, so the same page always
# compresses to the same bytes.
execute_process(COMMAND ${GZIP} -9n -c ${PAGE} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ended with status ${status} on ${PAGE}")
endif()
