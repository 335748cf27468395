# vornak_add_model(NAME <name> SOURCES <file>... [MAN <part>] [NO_INSTALL])
#
# The program of one model, vornak_<name>: the model's sources, compiled
# into the object library vornak_model_<name> with the integrator's flags,
# and a main that calls the library's program_main with the model.  The
# sources define the model value
#     const vornak::Model& vornak::models::<name>();
# whose program is "vornak_<name>" (models/model.h, engine/rkg_kernels.h).
# `cmake --install` installs the program in bin (not with NO_INSTALL).
# MAN names the model's part of its manual page (a CMake script setting
# M, N, SUMMARY, EQUATIONS and the rest, as man/binding.cmake does): the
# page is written from vornak_model.1.in into <build>/man/vornak_<name>.1,
# compressed with gzip -9n and installed in share/man/man1.  Its SEE ALSO
# names the pages of the other models the project installs.
#
# The library and the rest of the engine are built once; only the model's
# own sources and a main of a few lines are compiled per model.  Works in
# the source tree (target vornak::vornak is the library being built) and
# after find_package(vornak) (the installed library).
include_guard(GLOBAL)
include(GNUInstallDirs)

# Where this file lies: the main's template and the page scripts beside it,
# the page's template in VORNAK_PAGE_DIR (set by whoever includes this file).
set(VORNAK_ADD_MODEL_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT DEFINED VORNAK_PAGE_DIR)
  set(VORNAK_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
endif()

# The Gill step rounds every stored value through memory (an x87 store and
# load).  GCC's straight-line vectoriser pairs such stores into SSE moves,
# which puts one more trip through memory on the step's critical path: 5%
# on one trajectory, 25% on a lockstep group of the exchange model.  It
# moves bits only and is kept off where the step is compiled, in the
# model's sources (engine/rkg_kernels.h); the arithmetic is the same.
set(VORNAK_STEP_FLAGS $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>)

function(vornak_add_model)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_INSTALL" "NAME;MAN" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_SOURCES)
    message(FATAL_ERROR "vornak_add_model(NAME <name> SOURCES <file>... [MAN <part>] "
                        "[NO_INSTALL]): got ${ARGV}")
  endif()
  if(NOT arg_NAME MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "vornak_add_model: the model's name ${arg_NAME} is not a lower-case "
                        "C++ name (it names vornak::models::${arg_NAME} and vornak_${arg_NAME})")
  endif()
  set(name ${arg_NAME})
  set(program vornak_${name})

  add_library(vornak_model_${name} OBJECT ${arg_SOURCES})
  target_link_libraries(vornak_model_${name} PUBLIC vornak::vornak)
  target_compile_options(vornak_model_${name} PRIVATE ${VORNAK_STEP_FLAGS})

  set(VORNAK_MODEL_NAME ${name})
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${program}_main.cpp)
  configure_file(${VORNAK_ADD_MODEL_DIR}/model_main.cpp.in ${main} @ONLY)
  add_executable(${program} ${main})
  target_link_libraries(${program} PRIVATE vornak_model_${name} vornak::vornak)
  # The models installed: the pages' SEE ALSO, and the property
  # VORNAK_MODELS for whoever wants the list.
  if(NOT arg_NO_INSTALL)
    set_property(GLOBAL APPEND PROPERTY VORNAK_MODELS ${name})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()

  if(arg_MAN)
    get_filename_component(part ${arg_MAN} ABSOLUTE)
    # Once every model of the project has been added, so that SEE ALSO
    # can name them all.
    # (The arguments of a deferred call are read when it runs: EVAL puts
    # the values in now.)
    cmake_language(EVAL CODE "
      cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
                     CALL _vornak_model_page [[${name}]] [[${part}]] ${arg_NO_INSTALL})")
  endif()
endfunction()

function(_vornak_model_page name part no_install)
  find_program(VORNAK_GZIP gzip REQUIRED)
  get_property(models GLOBAL PROPERTY VORNAK_MODELS)
  list(JOIN models "," model_list)
  set(dir ${PROJECT_BINARY_DIR}/man)
  set(page ${dir}/vornak_${name}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DMODEL=${name} -DPART=${part} -DMODELS=${model_list}
            -DTEMPLATE=${VORNAK_PAGE_DIR}/vornak_model.1.in -DOUT=${page}
            -P ${VORNAK_PAGE_DIR}/generate.cmake
    DEPENDS ${VORNAK_PAGE_DIR}/vornak_model.1.in ${part} ${VORNAK_PAGE_DIR}/generate.cmake
    COMMENT "Writing the manual page vornak_${name}.1"
    VERBATIM)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${VORNAK_GZIP} -DPAGE=${page} -DOUT=${page}.gz
            -P ${VORNAK_ADD_MODEL_DIR}/gzip_page.cmake
    DEPENDS ${page} ${VORNAK_ADD_MODEL_DIR}/gzip_page.cmake
    COMMENT "Compressing the manual page vornak_${name}.1"
    VERBATIM)
  add_custom_target(vornak_${name}_page ALL DEPENDS ${page}.gz)
  if(NOT no_install)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
