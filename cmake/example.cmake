# `cmake --build <build> --target example`: the main job on the bundled data.
# A Marquardt fit of the binding example (examples/binding/binding_mq.ans)
# runs in <build>/example, prints its dialog and report with the data table,
# writes the report and the graphic data there, and vornak-plot draws the
# fit into <build>/example/binding_mq.png.
#
# This file is also the script that the target runs (cmake -P).

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${WORK})
  file(COPY ${EXAMPLES}/binding/ DESTINATION ${WORK})
  execute_process(COMMAND ${PROGRAM} INPUT_FILE ${WORK}/binding_mq.ans
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vornak_binding ended with status ${status}")
  endif()
  message(STATUS "Report: ${WORK}/binding_mq_report.txt")
  message(STATUS "Graphic data: ${WORK}/binding_mq_plot.dat")
  find_program(GNUPLOT gnuplot)
  if(NOT GNUPLOT)
    message(FATAL_ERROR "The plot needs gnuplot (Debian: apt-get install -y gnuplot-nox); "
                        "the fit itself is done, its files are in ${WORK}.")
  endif()
  execute_process(COMMAND ${PLOT} --model binding --data binding.dat --calc-x 1,3,5 --svg -o ${WORK}/binding_mq.png
                          binding_mq_plot.dat
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vornak-plot ended with status ${status}")
  endif()
  message(STATUS "Plot: ${WORK}/binding_mq.png (and binding_mq.svg)")
  return()
endif()

add_custom_target(example
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vornak_binding>
          -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples -DWORK=${PROJECT_BINARY_DIR}/example
          -DPLOT=${PROJECT_SOURCE_DIR}/tools/vornak-plot -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS vornak_binding
  USES_TERMINAL
  COMMENT "Marquardt fit of the binding example, plotted")
