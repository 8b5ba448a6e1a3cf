# The installation: `cmake --install build [--prefix P]` (DESTDIR honoured).
# The deliverables under their SONAMEs and the public headers go below the
# prefix; the stack process, the status texts and the data folders go where
# the libraries look for them, which is fixed (absolute, below DESTDIR):
#   the stack process    /usr/lib/<multiarch>/kel-vorn/kelvrnipstackp, with
#                        a link "lib" beside it to the libraries' folder
#   the status texts     /usr/local/kelware/share/errors/English
#   the version file     /usr/share/kel-vorn/kelvrncfg.ini
#   the data folders     /var/lib/kel-vorn, /var/lib/kel-vorn/dbCache
#   the shared folders   /usr/lib/tmpfiles.d/kel-vorn.conf, made at once
#                        when installing as root (cmake/kel-vorn-tmpfiles.conf)
# The component "simulation" (not installed unless named) adds kelsim, the
# simulated kernel driver and the path-relocation library, for machines
# without the hardware. The fixed paths make one root hold one installation.
include(GNUInstallDirs)

set(KEL_INSTALL_LAUNCH_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/kel-vorn)
set(KEL_INSTALL_TEXT_DIR /usr/local/kelware/share/errors/English)
set(KEL_INSTALL_VERSION_DIR /usr/share/kel-vorn)
set(KEL_INSTALL_DATA_DIR /var/lib/kel-vorn)
set(KEL_INSTALL_TMPFILES_DIR /usr/lib/tmpfiles.d)

# kelsim finds the files it lays out in its build's program folder, or below
# the root of its installation (simulation/kelsim/InstalledFiles.cpp).
if(TARGET kelsim)
  file(RELATIVE_PATH kel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  target_compile_definitions(kelsim PRIVATE
    KEL_BUILD_PROGRAM_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" KEL_INSTALL_BIN_TO_LIB="${kel_bin_to_lib}"
    KEL_INSTALL_LAUNCH_DIR="${KEL_INSTALL_LAUNCH_DIR}" KEL_INSTALL_TEXT_DIR="${KEL_INSTALL_TEXT_DIR}"
    KEL_INSTALL_VERSION_DIR="${KEL_INSTALL_VERSION_DIR}")
endif()

set(kel_installed_libraries
  kelvorn kelvornDB kelvrndm kelvrnhm kelvrnhc kelvrnpi kelvrnhm_flexray kelvrnhm_ae kelvrnpiae
  kel_vornTrace kelvrnipstack kelvrntcpip kel_vorn kelvornc)
set(kel_installed_programs kelvrnipstackd kelvrnipstackp kelsim)
set(kel_installed_simulation_libraries kelsimdriver kelrelocations)
foreach(target IN LISTS kel_installed_libraries kel_installed_programs kel_installed_simulation_libraries
        ITEMS kelvorn-example)
  if(NOT TARGET ${target})
    return()  # a build of some pieces only (fuzz targets): nothing to install
  endif()
endforeach()
# Every target whose file an installation holds (tests/install checks that
# the sanitizer build compiles all their code with every check).
set(KEL_INSTALLED_TARGETS ${kel_installed_libraries} ${kel_installed_programs} ${kel_installed_simulation_libraries})
# Installed libraries find each other beside themselves.
set_target_properties(${kel_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(kelvrnipstackd PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR};${CMAKE_INSTALL_FULL_LIBDIR}")
# The stack process's folder is fixed, the libraries' follows the prefix: a
# link "lib" beside the program, made at install time for the prefix
# installed to, leads it to them whatever the prefix and DESTDIR.
set_target_properties(kelvrnipstackp PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
# As DT_RPATH, the program's path also serves the libraries loaded by name
# (the simulated driver), whichever object asks: a sanitizer's dlopen
# interceptor asks in their place, and a DT_RUNPATH would count only for the
# program's own dependencies.
target_link_options(kelvrnipstackp PRIVATE -Wl,--disable-new-dtags)

install(TARGETS ${kel_installed_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kelvrnipstackd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelvrnipstackp RUNTIME DESTINATION ${KEL_INSTALL_LAUNCH_DIR})
# The link goes into the install manifest (which, like CMake's own entries,
# names it without the DESTDIR), so that an uninstall by the manifest
# removes it with the program.
install(CODE "
  file(RELATIVE_PATH kel_libraries \"${KEL_INSTALL_LAUNCH_DIR}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}${KEL_INSTALL_LAUNCH_DIR}/lib -> \${kel_libraries}\")
  file(CREATE_LINK \"\${kel_libraries}\" \"\$ENV{DESTDIR}${KEL_INSTALL_LAUNCH_DIR}/lib\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${KEL_INSTALL_LAUNCH_DIR}/lib\")
")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kelvorn-example-status.txt
        DESTINATION ${KEL_INSTALL_TEXT_DIR} RENAME kelvornStatus.txt)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kelvrnipstack-status.txt
        DESTINATION ${KEL_INSTALL_TEXT_DIR} RENAME kelvrnipstack.txt)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kelvrncfg.ini DESTINATION ${KEL_INSTALL_VERSION_DIR})
install(DIRECTORY DESTINATION ${KEL_INSTALL_DATA_DIR}/dbCache)
# The folders all users share belong to root from the start; only root can
# make them so.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/kel-vorn-tmpfiles.conf DESTINATION ${KEL_INSTALL_TMPFILES_DIR}
        RENAME kel-vorn.conf)
install(CODE "
  set(kel_conf \"\$ENV{DESTDIR}${KEL_INSTALL_TMPFILES_DIR}/kel-vorn.conf\")
  find_program(kel_tmpfiles systemd-tmpfiles)
  execute_process(COMMAND id -u OUTPUT_VARIABLE kel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT kel_uid STREQUAL \"0\" OR NOT kel_tmpfiles)
    message(STATUS \"Not made: the shared folders of \${kel_conf} (as root: systemd-tmpfiles --create)\")
  else()
    set(kel_root \"\")
    if(DEFINED ENV{DESTDIR} AND NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(kel_root \"--root=\$ENV{DESTDIR}\")
    endif()
    message(STATUS \"Making: the shared folders of \${kel_conf} \${kel_root}\")
    execute_process(COMMAND \${kel_tmpfiles} --create \${kel_root} \${kel_conf} RESULT_VARIABLE kel_made)
    if(NOT kel_made EQUAL 0)
      message(FATAL_ERROR \"systemd-tmpfiles could not make the shared folders of \${kel_conf}\")
    endif()
  endif()
")

set_target_properties(${kel_installed_simulation_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(kelsim PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS kelsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulation EXCLUDE_FROM_ALL)
install(TARGETS ${kel_installed_simulation_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT simulation EXCLUDE_FROM_ALL)
