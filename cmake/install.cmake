# `cmake --install <build> [--prefix <dir>]`: the programs and vornak-plot in
# bin, their manual pages in share/man/man1, the examples in
# share/vornak/examples and the README in share/doc/vornak.
include(GNUInstallDirs)

foreach(model IN LISTS VORNAK_MODELS)
  install(TARGETS vornak_${model} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/vornak_${model}.1)
    install(FILES ${PROJECT_SOURCE_DIR}/man/vornak_${model}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/vornak-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/vornak-plot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak/examples
        PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
