# Install layout and packages.
#
# POSIX (cmake --install build --prefix P, DESTDIR honoured; cpack -G DEB):
#   P/libexec/nomyx/           nomyx and the sample data beside it, and the
#                              uninstaller (not in the package)
#   P/bin/nomyx                relative symbolic link to ../libexec/nomyx/nomyx
#   P/bin/nomyx-import, ...    the helper programs, when they are built
#   P/share/man/man1/          every man/*.1, compressed
#   P/share/bash-completion/completions/<program>, for each program built
#   P/share/doc/nomyx/         README.md, LICENSE, SOURCE.md of the sample data,
#                              the package's copyright and changelog.Debian.gz
# The program reads its data from its own directory with links resolved, so the
# command in P/bin finds the data with no NOMYX.
#
# Win32 (cpack -G ZIP): nomyx.exe (and nomyx-check.exe when it is built) with
# the sample data beside it, and the texts with CR LF line ends.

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
  # README.txt is written for Windows users; the README of the source tree is
  # about building.
  set(text_outputs)
  foreach(pair "packaging/win32/README.txt:README.txt" "LICENSE:LICENSE.txt"
               "data/SOURCE.md:SOURCE.txt")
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

  # The directories that the install puts files in, and those above them up
  # to the prefix ("." itself), deepest first: the uninstaller removes those
  # that the install made (packaging/uninstall/). Which of them exist is
  # noted before the first file goes in.
  set(NOMYX_INSTALL_DIRS)
  foreach(dir ${CMAKE_INSTALL_BINDIR} ${NOMYX_LIBEXEC_DIR} ${CMAKE_INSTALL_MANDIR}/man1
              ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR})
    if(IS_ABSOLUTE "${dir}")
      continue()
    endif()
    while(NOT dir STREQUAL "" AND NOT dir STREQUAL ".")
      list(APPEND NOMYX_INSTALL_DIRS ${dir})
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES NOMYX_INSTALL_DIRS)
  list(SORT NOMYX_INSTALL_DIRS ORDER DESCENDING)  # a directory before its parent
  list(APPEND NOMYX_INSTALL_DIRS .)
  install(CODE "set(NOMYX_INSTALL_DIRS \"${NOMYX_INSTALL_DIRS}\")
    set(NOMYX_DIRS_BEFORE)
    foreach(dir \${NOMYX_INSTALL_DIRS})
      if(IS_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
        list(APPEND NOMYX_DIRS_BEFORE \${dir})
      endif()
    endforeach()")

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

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/data/SOURCE.md ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Man pages and the Debian changelog go out compressed, as Debian wants them:
  # gzip -9n, with no name or time stamp in the header. The build makes them
  # (target nomyx_compressed_docs); without gzip the man pages go out plain.
  find_program(NOMYX_GZIP gzip)
  function(nomyx_compressed from to)
    add_custom_command(
      OUTPUT ${to}
      COMMAND ${CMAKE_COMMAND} -DGZIP=${NOMYX_GZIP} -DFROM=${from} -DTO=${to}
              -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
      DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
      COMMENT "Compressing ${to}")
  endfunction()
  set(NOMYX_COMPRESSED_DOCS)
  if(NOMYX_GZIP)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
    nomyx_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog})
    list(APPEND NOMYX_COMPRESSED_DOCS ${changelog})
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()

  # Files for the Debian package alone, not for an install of one's own: cpack
  # installs into a staging tree under _CPack_Packages/.
  install(CODE "if(\"\$ENV{DESTDIR}\" MATCHES \"/_CPack_Packages/\")
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\"
         RENAME nomyx)
  endif()")

  # The helper programs are defined wherever their own CMake code sits; this
  # runs once the whole top directory has been read, so the order of the
  # blocks in CMakeLists.txt does not matter. A man page or completion of a
  # helper that is not built is left out with it.
  function(nomyx_install_helpers)
    set(programs nomyx)
    set(not_built)
    foreach(helper ${NOMYX_HELPER_PROGRAMS})
      if(TARGET ${helper})
        install(TARGETS ${helper} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        list(APPEND programs ${helper})
      else()
        list(APPEND not_built ${helper})
      endif()
    endforeach()

    # bash-completion loads a completion on demand by the program's name.
    foreach(program ${programs})
      if(EXISTS ${PROJECT_SOURCE_DIR}/completion/${program}.bash)
        install(FILES ${PROJECT_SOURCE_DIR}/completion/${program}.bash
                DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
                RENAME ${program})
      endif()
    endforeach()

    file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
    set(docs ${NOMYX_COMPRESSED_DOCS})
    foreach(page ${pages})
      get_filename_component(name ${page} NAME_WE)
      if(name IN_LIST not_built)
        continue()
      endif()
      if(NOMYX_GZIP)
        set(compressed ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
        nomyx_compressed(${page} ${compressed})
        list(APPEND docs ${compressed})
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      else()
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      endif()
    endforeach()
    add_custom_target(nomyx_compressed_docs ALL DEPENDS ${docs})

    # The uninstaller's rule comes last: deferred from here, it follows
    # whatever else was deferred while the directory was read.
    if(CMAKE_VERSION VERSION_LESS 3.19)
      nomyx_install_uninstaller()
    else()
      cmake_language(DEFER CALL nomyx_install_uninstaller)
    endif()
  endfunction()
  include(${PROJECT_SOURCE_DIR}/packaging/uninstall/rules.cmake)
  if(CMAKE_VERSION VERSION_LESS 3.19)
    nomyx_install_helpers()
  else()
    cmake_language(DEFER CALL nomyx_install_helpers)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  # The package's own revision: the version is <project version>-<revision>,
  # and packaging/changelog begins with an entry for it.
  set(NOMYX_DEB_REVISION 1)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${NOMYX_DEB_REVISION})
  set(NOMYX_DEB_VERSION ${PROJECT_VERSION}-${NOMYX_DEB_REVISION})
  # Its terms forbid selling it: not free software in Debian's sense.
  set(CPACK_DEBIAN_PACKAGE_SECTION non-free/utils)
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
