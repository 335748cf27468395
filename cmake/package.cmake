# `cpack -G DEB` in the build directory: a Debian package of what
# `cmake --install` installs (cmake/install.cmake), under /usr.  The run-time
# libraries of the programs are found by dpkg-shlibdeps (package dpkg-dev);
# vornak-plot runs on python3 and draws with gnuplot; vornak-report builds its
# page with Jinja2.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rate-constant estimation for chemical reaction models from observed time courses")
set(CPACK_PACKAGE_DESCRIPTION
    "Two console programs, vornak_exchange and vornak_binding, fit the rate constants of a
reaction model (ordinary differential equations, Runge-Kutta-Gill integration) to
observed data by Damping Gauss-Newton or Marquardt, through a dialog on standard
input; vornak-plot draws their graphic data with gnuplot, and vornak-report
writes a self-contained HTML page of a fit.")
set(CPACK_PACKAGE_CONTACT "vornak maintainers <vornak@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# g++: vornak-model build compiles a model's module with it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, g++")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot, python3-jinja2")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
