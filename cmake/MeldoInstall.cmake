# What `cmake --install` puts where: the programs, the transport library, the desktop entry,
# the icon and the help pages, as a user's system (or the package built from this tree) gets
# them. The fuzz build has no programs to install.
if(MELDO_FUZZ)
  return()
endif()

include(GNUInstallDirs)

# The desktop program is made only where its window libraries are found.
set(MELDO_INSTALLED_PROGRAMS meldo-sync pimstore meldo-logdecode)
if(TARGET meldo)
  list(PREPEND MELDO_INSTALLED_PROGRAMS meldo)
endif()
install(TARGETS ${MELDO_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The programs load libmeldnet2.so by its full path from the folder of their own executable
# (platform::ProgramFolder), not through the loader's search path: it has to sit beside them,
# where no RPATH or LD_LIBRARY_PATH is needed.
install(TARGETS meldnet2 LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/meldo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/meldo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(MELDO_HELP_DIR ${PROJECT_SOURCE_DIR}/resources/help)
if(IS_DIRECTORY ${MELDO_HELP_DIR})
  install(DIRECTORY ${MELDO_HELP_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/meldo/help)
endif()

if(MELDO_BUILD_TESTS)
  # The tree installed into a fresh prefix works by itself. The optional parts are checked
  # when this build has them.
  set(MELDO_INSTALL_EXPECTED)
  if(TARGET meldo)
    list(APPEND MELDO_INSTALL_EXPECTED ${CMAKE_INSTALL_BINDIR}/meldo)
  endif()
  if(IS_DIRECTORY ${MELDO_HELP_DIR})
    list(APPEND MELDO_INSTALL_EXPECTED ${CMAKE_INSTALL_DATADIR}/meldo/help/)
  endif()
  add_test(NAME install.tree
           COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check_install ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION} ${MELDO_INSTALL_EXPECTED})
  set_tests_properties(install.tree PROPERTIES
    ENVIRONMENT "${MELDO_TEST_ENV};MELDO_BINDIR=${CMAKE_INSTALL_BINDIR};MELDO_DATADIR=${CMAKE_INSTALL_DATADIR}"
    TIMEOUT 300)
endif()
