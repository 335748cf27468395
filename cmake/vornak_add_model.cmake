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
# vornak_add_model_file(NAME <name> FILE <model file> [MAN <part>] [NO_INSTALL])
#
# The program of a model written as a model file (doc/models.md): the
# model's C++ module and its manual page's part are written at build time
# by the generator (vornak_tools.modelgen, in VORNAK_TOOLS_DIR) into
# <build>/models/, and the program is made by vornak_add_model from them.
# The file's model must be named <name>.  MAN names a part of the page of
# the model's own (the summary, the examples and the like), read after the
# generated one, so that what it sets holds.  The target
# vornak_model_<name>_source makes the generated module, and the variable
# VORNAK_MODEL_SOURCE_<name> names it, for other targets built from it.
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

# The interpreter of the generator: the project's Python 3 when it has one.
if(Python3_EXECUTABLE)
  set(VORNAK_PYTHON ${Python3_EXECUTABLE})
else()
  find_program(VORNAK_PYTHON NAMES python3)
endif()
# The generator of an installed package: share/vornak of its prefix, above
# lib/cmake/vornak (or lib/<arch>/cmake/vornak).
if(NOT DEFINED VORNAK_TOOLS_DIR)
  set(_vornak_up ${CMAKE_CURRENT_LIST_DIR})
  foreach(_vornak_level RANGE 4)
    get_filename_component(_vornak_up ${_vornak_up} DIRECTORY)
    if(EXISTS ${_vornak_up}/share/vornak/vornak_tools/modelgen.py)
      set(VORNAK_TOOLS_DIR ${_vornak_up}/share/vornak)
      break()
    endif()
  endforeach()
endif()

function(vornak_add_model_file)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_INSTALL" "NAME;FILE;MAN" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_FILE)
    message(FATAL_ERROR "vornak_add_model_file(NAME <name> FILE <model file> [MAN <part>] "
                        "[NO_INSTALL]): got ${ARGV}")
  endif()
  if(NOT VORNAK_PYTHON)
    message(FATAL_ERROR "vornak_add_model_file: no python3 to run the model generator")
  endif()
  set(name ${arg_NAME})
  get_filename_component(file ${arg_FILE} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/models)
  set(source ${dir}/${name}_model.cpp)
  set(page_part ${dir}/${name}_page.cmake)
  set(extra)
  set(extra_dep)
  if(arg_MAN)
    get_filename_component(man ${arg_MAN} ABSOLUTE)
    set(extra --page-extra ${man})
    set(extra_dep ${man})
  endif()
  file(GLOB generator ${VORNAK_TOOLS_DIR}/vornak_tools/model*.py)
  add_custom_command(OUTPUT ${source} ${page_part}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${VORNAK_TOOLS_DIR}
            ${VORNAK_PYTHON} -B -m vornak_tools.modelgen ${file} --name ${name}
            --source ${source} --page ${page_part} ${extra}
    DEPENDS ${file} ${generator} ${extra_dep}
    COMMENT "Writing the module of the model ${name} from ${arg_FILE}"
    VERBATIM)
  add_custom_target(vornak_model_${name}_source DEPENDS ${source} ${page_part})
  set(VORNAK_MODEL_SOURCE_${name} ${source} PARENT_SCOPE)
  set(install)
  if(arg_NO_INSTALL)
    set(install NO_INSTALL)
  endif()
  vornak_add_model(NAME ${name} SOURCES ${source} MAN ${page_part} ${install})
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
