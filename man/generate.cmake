# Writes the manual page of one model's program (cmake -P):
#   -DMODEL=<name> -DPART=<the model's part> -DMODELS=<every model, separated
#   by commas> -DOUT=<page> [-DTEMPLATE=<vornak_model.1.in>]
# The page is vornak_model.1.in (beside this file unless TEMPLATE names it)
# with the model's part (man/<name>.cmake for the models of this tree)
# filled in; SEE ALSO names the pages of the other models.
get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
if(NOT TEMPLATE)
  set(TEMPLATE ${here}/vornak_model.1.in)
endif()
include(${PART})
if(NOT DEFINED CONDITIONS)
  set(CONDITIONS [=[
The model reads no condition parameters: conditions differ by their initial
values and time ranges.]=])
endif()
set(PROGRAM vornak_${MODEL})
string(TOUPPER ${PROGRAM} PROGRAM_UPPER)
string(REPLACE "," ";" models "${MODELS}")
set(SEE_ALSO)
foreach(other IN LISTS models)
  if(NOT other STREQUAL MODEL)
    string(APPEND SEE_ALSO ".BR vornak_${other} (1),\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" SEE_ALSO "${SEE_ALSO}")
file(READ ${TEMPLATE} page)
string(CONFIGURE "${page}" page @ONLY)
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${PROGRAM}.1: ${CMAKE_MATCH_0} is not filled in by ${PART}")
endif()
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
