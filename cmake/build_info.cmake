# What `vornak-model build` compiles a model's program with: the compiler,
# the flags that the library and the models' modules are compiled with
# here, the headers, the library and the main's template.  Written into the
# build tree as vornak-build.json (absolute paths, beside build/vornak-model)
# and installed as share/vornak/vornak-build.json (paths relative to it).
include(GNUInstallDirs)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _vornak_config)
separate_arguments(_vornak_flags UNIX_COMMAND
                   "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_vornak_config}}")
list(APPEND _vornak_flags -std=c++17 ${VORNAK_FP_FLAGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND _vornak_flags -fno-tree-slp-vectorize)  # VORNAK_STEP_FLAGS
endif()
set(_vornak_link -pthread)
if(VORNAK_SANITIZE)
  list(APPEND _vornak_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
  list(APPEND _vornak_link -fsanitize=address,undefined)
endif()
if(VORNAK_TSAN)
  list(APPEND _vornak_flags -fsanitize=thread -fno-omit-frame-pointer)
  list(APPEND _vornak_link -fsanitize=thread)
endif()

# A JSON array of the strings of a CMake list.
function(_vornak_json_array out)
  set(json "[]")
  set(i 0)
  foreach(item IN LISTS ARGN)
    string(JSON json SET "${json}" ${i} "\"${item}\"")
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

function(_vornak_build_info out include library main)
  _vornak_json_array(flags ${_vornak_flags})
  _vornak_json_array(link ${_vornak_link})
  set(json "{}")
  foreach(pair IN ITEMS "compiler;${CMAKE_CXX_COMPILER}" "compiler_id;${CMAKE_CXX_COMPILER_ID}"
                        "version;${PROJECT_VERSION}" "include;${include}"
                        "library;${library}" "main;${main}")
    list(GET pair 0 key)
    list(GET pair 1 value)
    string(JSON json SET "${json}" ${key} "\"${value}\"")
  endforeach()
  string(JSON json SET "${json}" flags "${flags}")
  string(JSON json SET "${json}" link "${link}")
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

_vornak_build_info(_vornak_here ${PROJECT_SOURCE_DIR} "$<TARGET_FILE:vornak_core>"
                   ${PROJECT_SOURCE_DIR}/cmake/model_main.cpp.in)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/vornak-build.json CONTENT "${_vornak_here}\n")

set(_root /vornak-prefix)
set(_share ${_root}/${CMAKE_INSTALL_DATADIR}/vornak)
file(RELATIVE_PATH _inc ${_share} ${_root}/${CMAKE_INSTALL_INCLUDEDIR}/vornak)
file(RELATIVE_PATH _lib ${_share}
     ${_root}/${CMAKE_INSTALL_LIBDIR}/${CMAKE_STATIC_LIBRARY_PREFIX}vornak${CMAKE_STATIC_LIBRARY_SUFFIX})
file(RELATIVE_PATH _main ${_share} ${_root}/${CMAKE_INSTALL_LIBDIR}/cmake/vornak/model_main.cpp.in)
_vornak_build_info(_vornak_installed ${_inc} ${_lib} ${_main})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/installed/vornak-build.json
     CONTENT "${_vornak_installed}\n")
install(FILES ${PROJECT_BINARY_DIR}/installed/vornak-build.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak)
