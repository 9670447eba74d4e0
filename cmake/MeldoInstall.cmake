# What `cmake --install` puts where: the programs, the transport library, the desktop entry,
# the icon and the help pages, as a user's system (or the package built from this tree) gets
# them. The fuzz build has no programs to install.
if(MELDO_FUZZ)
  return()
endif()

include(GNUInstallDirs)
# Folders made by the install are 0755 whatever the umask, as a package wants them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The desktop program is made only where its window libraries are found.
set(MELDO_INSTALLED_PROGRAMS meldo-sync pimstore meldo-logdecode)
if(TARGET meldo)
  list(PREPEND MELDO_INSTALLED_PROGRAMS meldo)
endif()
install(TARGETS ${MELDO_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The programs load libmeldnet2.so by its full path, not through the loader's search path:
# beside their executable in the build tree, else from the private library folder
# bin/../lib/meldo/ (transport::TransportLibraryPath), so no RPATH or LD_LIBRARY_PATH is needed.
# A loaded module, not a program: no execute bit.
install(TARGETS meldnet2 LIBRARY DESTINATION lib/meldo
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${PROJECT_SOURCE_DIR}/resources/meldo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/meldo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual pages and the package's changelog, compressed as Debian keeps them (gzip -9n:
# no name or time inside, so two builds give the same bytes).
set(MELDO_MAINTAINER "Orvane Sync developers <maintainers@orvane-sync.example>")
set(MELDO_GZIPPED)
foreach(source man/meldo.1 man/meldo-sync.1 man/pimstore.1 man/meldo-logdecode.1
               debian/changelog)
  get_filename_component(name ${source} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${source}.in ${CMAKE_BINARY_DIR}/install/${name}
                 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/${name}.gz
    COMMAND gzip -9nc ${name} > ${name}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/install/${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/install)
  list(APPEND MELDO_GZIPPED ${CMAKE_BINARY_DIR}/install/${name}.gz)
endforeach()
add_custom_target(meldo_gzipped ALL DEPENDS ${MELDO_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/install/meldo.1.gz ${CMAKE_BINARY_DIR}/install/meldo-sync.1.gz
              ${CMAKE_BINARY_DIR}/install/pimstore.1.gz
              ${CMAKE_BINARY_DIR}/install/meldo-logdecode.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/install/changelog.gz
              ${PROJECT_SOURCE_DIR}/resources/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/meldo)

# The systemd user units. The service names the installed meldo-sync by its full path, which
# is known only when installing (the package installs under /usr whatever this build's prefix).
install(CODE "
  set(MELDO_SYNC_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/meldo-sync\")
  configure_file(\"${PROJECT_SOURCE_DIR}/resources/systemd/meldo-sync.service.in\"
                 \"${CMAKE_BINARY_DIR}/install/systemd/meldo-sync.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/systemd/meldo-sync.service\"
               \"${PROJECT_SOURCE_DIR}/resources/systemd/meldo-sync.timer\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")")

# Everything the rules above install from this build, for scripts/package.
add_custom_target(meldo_installable DEPENDS ${MELDO_INSTALLED_PROGRAMS} meldnet2 meldo_gzipped)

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

  # The Debian package, where the tools to make and check one are present.
  find_program(MELDO_DPKG_DEB dpkg-deb)
  if(MELDO_DPKG_DEB AND TARGET meldo)
    add_test(NAME package.deb
             COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check_package ${PROJECT_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(package.deb PROPERTIES ENVIRONMENT "${MELDO_TEST_ENV}" TIMEOUT 300)
  endif()
endif()
