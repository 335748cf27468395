# `cmake --install <build> [--prefix <dir>]`: the programs (each model's
# by vornak_add_model, with its page), vornak-plot and vornak-report in
# bin, their manual pages in share/man/man1 (compressed with gzip -9n, as
# Debian policy asks), the report's page template in share/vornak, the
# examples in share/vornak/examples and the README in share/doc/vornak,
# with the documents of doc/ in share/doc/vornak/doc.  For a model built
# outside this tree: the library (lib/libvornak.a), the headers it is
# used through (include/vornak) and the CMake package vornak
# (lib/cmake/vornak: find_package(vornak), its target vornak::vornak and
# vornak_add_model).
include(GNUInstallDirs)

find_program(VORNAK_GZIP gzip REQUIRED)
# The tools' pages are written as they are.
set(man_gz)
foreach(page IN ITEMS vornak-plot vornak-report)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DGZIP=${VORNAK_GZIP} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1
            -DOUT=${gz} -P ${PROJECT_SOURCE_DIR}/cmake/gzip_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/gzip_page.cmake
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

# The library, and the headers a model's sources and main include: the
# model contract, the integrator's templates and what they include.
install(TARGETS vornak_core EXPORT vornakTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header IN ITEMS models/model.h models/guarded.h core/problem.h core/break_even.h core/theta.h
                        core/parameter_map.h
                        core/progress.h engine/rkg.h engine/rkg_kernels.h engine/schedule.h
                        driver/main.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornak/${folder})
endforeach()
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vornak)
install(EXPORT vornakTargets NAMESPACE vornak:: DESTINATION ${package_dir})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornakConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/vornakConfig.cmake
              ${PROJECT_BINARY_DIR}/vornakConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/vornak_add_model.cmake
              ${PROJECT_SOURCE_DIR}/cmake/model_main.cpp.in
              ${PROJECT_SOURCE_DIR}/cmake/gzip_page.cmake
              ${PROJECT_SOURCE_DIR}/cmake/long_double.cmake
              ${PROJECT_SOURCE_DIR}/man/generate.cmake
              ${PROJECT_SOURCE_DIR}/man/vornak_model.1.in
        DESTINATION ${package_dir})
