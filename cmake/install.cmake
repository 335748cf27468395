# `cmake --install <build> [--prefix <dir>]`: the programs, vornak-plot and
# vornak-report in bin, their manual pages in share/man/man1 (compressed
# with gzip -9n, as Debian policy asks), the report's page template in
# share/vornak, the examples in share/vornak/examples and the README in
# share/doc/vornak, with the documents of doc/ in share/doc/vornak/doc.
#
# This file is also the script that compresses one page (cmake -P).
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${GZIP} -9n -c ${PAGE} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "gzip ended with status ${status} on ${PAGE}")
  endif()
  return()
endif()

include(GNUInstallDirs)

find_program(VORNAK_GZIP gzip REQUIRED)
# The tools' pages are written as they are; a model's page is made from
# man/vornak_model.1.in and the model's part, man/<model>.cmake, into
# <build>/man (so `man -l build/man/vornak_binding.1` reads it uncompressed).
set(man_pages vornak-plot vornak-report)
set(man_sources ${PROJECT_SOURCE_DIR}/man/vornak-plot.1 ${PROJECT_SOURCE_DIR}/man/vornak-report.1)
list(JOIN VORNAK_MODELS "," model_list)
foreach(model IN LISTS VORNAK_MODELS)
  install(TARGETS vornak_${model} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${model}.cmake)
    set(page ${PROJECT_BINARY_DIR}/man/vornak_${model}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DMODEL=${model} -DMODELS=${model_list} -DOUT=${page}
              -P ${PROJECT_SOURCE_DIR}/man/generate.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/man/vornak_model.1.in ${PROJECT_SOURCE_DIR}/man/${model}.cmake
              ${PROJECT_SOURCE_DIR}/man/generate.cmake
      COMMENT "Writing the manual page vornak_${model}.1"
      VERBATIM)
    list(APPEND man_pages vornak_${model})
    list(APPEND man_sources ${page})
  endif()
endforeach()
# -n leaves the name and the time stamp out, so the same page always
# compresses to the same bytes.
set(man_gz)
foreach(page source IN ZIP_LISTS man_pages man_sources)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DGZIP=${VORNAK_GZIP} -DPAGE=${source}
            -DOUT=${gz} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/vornak-plot ${PROJECT_SOURCE_DIR}/tools/vornak-report
                 ${PROJECT_SOURCE_DIR}/tools/vornak-model
        DESTINATION ${CMAKE_INSTALL_BINDIR})
# build/vornak-model is the command of the source tree: a link, which it
# follows to find its package beside it.
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tools/vornak-model ${PROJECT_BINARY_DIR}/vornak-model
     SYMBOLIC)
# The commands are thin entry points of the package vornak_tools, which
# they find beside themselves (tools/ of the source tree) or in
# ../share/vornak; vornak-report's template and the record's schema lie
# beside the package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/vornak_tools
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak
        PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/tools/vornak-report.html.j2
              ${PROJECT_SOURCE_DIR}/tools/results-record.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak/examples
        PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documents keep their place beside the README, so its links hold.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
