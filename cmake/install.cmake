# Install layout and packages.
#
# POSIX (cmake --install build --prefix P, DESTDIR honoured; cpack -G DEB):
#   P/libexec/nomyx/           nomyx and the sample data beside it
#   P/bin/nomyx                relative symbolic link to ../libexec/nomyx/nomyx
#   P/bin/nomyx-import, ...    the helper programs, when they are built
#   P/share/man/man1/          every man/*.1
#   P/share/bash-completion/completions/nomyx
#   P/share/doc/nomyx/         README.md, LICENSE, SOURCE.md of the sample data
# The program reads its data from its own directory with links resolved, so the
# command in P/bin finds the data with no NOMYX.
#
# Win32 (cpack -G ZIP): nomyx.exe with the sample data beside it, and the texts
# with CR LF line ends.

set(CPACK_PACKAGE_NAME nomyx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Nomyx developers")
set(CPACK_PACKAGE_CONTACT "Nomyx maintainer <nomyx@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cross-reference virus names between anti-virus products")
set(CPACK_STRIP_FILES ON)

set(NOMYX_SAMPLE_DATA
  ${PROJECT_SOURCE_DIR}/data/NOMYX.CFG
  ${PROJECT_SOURCE_DIR}/data/NOMYX.DAT
  ${PROJECT_SOURCE_DIR}/data/NOMYX.PRV)
# Programs besides nomyx that are installed to bin/ when the build has them.
set(NOMYX_HELPER_PROGRAMS nomyx-import nomyx-check nomyx-query)

if(WIN32)
  install(TARGETS nomyx RUNTIME DESTINATION .)
  if(TARGET nomyx-check)
    install(TARGETS nomyx-check RUNTIME DESTINATION .)
  endif()
  install(FILES ${NOMYX_SAMPLE_DATA} DESTINATION .)

  # The texts go out with CR LF line ends, so that Notepad shows them right.
  set(text_outputs)
  foreach(pair "README.md:README.txt" "LICENSE:LICENSE.txt" "data/SOURCE.md:SOURCE.txt")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/package-texts/${to}
      COMMAND ${CMAKE_COMMAND} -DFROM=${PROJECT_SOURCE_DIR}/${from}
              -DTO=${CMAKE_BINARY_DIR}/package-texts/${to} -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${from} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      COMMENT "Writing ${to} with CR LF line ends")
    list(APPEND text_outputs ${CMAKE_BINARY_DIR}/package-texts/${to})
  endforeach()
  add_custom_target(nomyx_package_texts ALL DEPENDS ${text_outputs})
  install(FILES ${text_outputs} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME nomyx-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  # The zip unpacks into one folder, nomyx-<version>-win64.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  set(NOMYX_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/nomyx)

  install(TARGETS nomyx RUNTIME DESTINATION ${NOMYX_LIBEXEC_DIR})
  install(FILES ${NOMYX_SAMPLE_DATA} DESTINATION ${NOMYX_LIBEXEC_DIR})

  # bin/nomyx points at the program relative to its own place, so the tree
  # can be moved (DESTDIR, a package's staging directory) as a whole.
  file(RELATIVE_PATH link_target /${CMAKE_INSTALL_BINDIR} /${NOMYX_LIBEXEC_DIR}/nomyx)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}")
    file(RELATIVE_PATH link_target ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBEXECDIR}/nomyx/nomyx)
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${link_target} ${CMAKE_BINARY_DIR}/install-links/nomyx SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/nomyx DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${PROJECT_SOURCE_DIR}/completion/nomyx.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nomyx)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/nomyx-query.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nomyx-query)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/data/SOURCE.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The helper programs are defined wherever their own CMake code sits; this
  # runs once the whole top directory has been read, so the order of the
  # blocks in CMakeLists.txt does not matter. A man page of a helper that is
  # not built is left out with it.
  function(nomyx_install_helpers)
    set(excluded)
    foreach(helper ${NOMYX_HELPER_PROGRAMS})
      if(TARGET ${helper})
        install(TARGETS ${helper} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      else()
        list(APPEND excluded PATTERN ${helper}.1 EXCLUDE)
      endif()
    endforeach()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            FILES_MATCHING PATTERN "*.1" ${excluded})
  endfunction()
  if(CMAKE_VERSION VERSION_LESS 3.19)
    nomyx_install_helpers()
  else()
    cmake_language(DEFER CALL nomyx_install_helpers)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The summary above is its first line; this is the text under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Every anti-virus product gives the same virus a name of its own. Nomyx keeps
a table with one line per virus and one column per product, and for a
fragment of a name (say, what one scanner reported) it prints what every
product calls that virus. The report can be narrowed to one product's
column, the fragment tied to the start, the end or the whole of a name, and
the output paged.
.
The package includes a sample data set of 300 viruses named by 13 products
(VirusTotal labels from the AVClass project, MIT licence).")
endif()

include(CPack)
