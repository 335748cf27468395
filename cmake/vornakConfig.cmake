# The package vornak: find_package(vornak) in a project of C++ (17) gives
#   vornak::vornak      the library, with the floating-point flags that its
#                       results depend on (-ffp-contract=off -fno-fast-math)
#                       for everything linked with it;
#   vornak_add_model()  the program of a model, its install rule and its
#                       manual page (vornak_add_model.cmake);
# after checking that long double is the x87 extended format here
# (VORNAK_ALLOW_OTHER_LONG_DOUBLE=ON builds anyway).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/long_double.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/vornakTargets.cmake)
set(VORNAK_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/vornak_add_model.cmake)
