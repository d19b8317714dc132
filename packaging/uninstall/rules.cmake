# The uninstaller of `cmake --install`. Once the install has put every file in
# place, this writes beside the program what it installed (each file with its
# SHA-256, each link with its target) and the directories it made, with
# uninstall.cmake, which removes them again:
#
#   cmake -P <prefix>/libexec/nomyx/uninstall.cmake
#
# Everything is named relative to that directory, so a tree staged with
# DESTDIR and moved into place keeps a working uninstaller. An install into
# the same place again adds to the list. cpack's staging installs get none:
# a package's files are the package manager's to remove.
#
# nomyx_install_uninstaller() adds its rule; it must come after every other
# install rule of the project.
function(nomyx_install_uninstaller)
install(CODE "set(NOMYX_UNINSTALL_SCRIPT \"${PROJECT_SOURCE_DIR}/packaging/uninstall/uninstall.cmake\")
  set(NOMYX_UNINSTALL_DIR \"${NOMYX_LIBEXEC_DIR}\")")
install(CODE [[
if(NOT "$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(dir "${root}/${NOMYX_UNINSTALL_DIR}")
  set(manifest "${dir}/install-manifest.txt")
  set(old_lines)
  if(EXISTS "${manifest}")
    file(STRINGS "${manifest}" old_lines)
  endif()
  # file(INSTALL) puts DESTDIR in front of the destination itself.
  file(INSTALL "${NOMYX_UNINSTALL_SCRIPT}"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/${NOMYX_UNINSTALL_DIR}")

  set(lines "# What cmake --install put in ${CMAKE_INSTALL_PREFIX}, for uninstall.cmake")
  set(paths)
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(path "$ENV{DESTDIR}${installed}")
    file(RELATIVE_PATH relative "${dir}" "${path}")
    list(FIND paths "${relative}" seen)
    if(relative STREQUAL "uninstall.cmake" OR seen GREATER -1)
      continue()
    endif()
    list(APPEND paths "${relative}")
    if(IS_SYMLINK "${path}")
      file(READ_SYMLINK "${path}" target)
      list(APPEND lines "link\t${target}\t${relative}")
    elseif(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      file(SHA256 "${path}" sum)
      list(APPEND lines "file\t${sum}\t${relative}")
    endif()
  endforeach()
  foreach(made IN LISTS NOMYX_INSTALL_DIRS)
    list(FIND NOMYX_DIRS_BEFORE "${made}" existed)
    if(existed EQUAL -1 AND IS_DIRECTORY "${root}/${made}")
      file(RELATIVE_PATH relative "${dir}" "${root}/${made}")
      if(relative STREQUAL "")
        set(relative .)
      endif()
      list(APPEND paths "${relative}")
      list(APPEND lines "dir\t\t${relative}")
    endif()
  endforeach()
  # What an earlier install here put in place and this one did not.
  foreach(line IN LISTS old_lines)
    if(line MATCHES "^(file|link|dir)\t[^\t]*\t(.+)$")
      list(FIND paths "${CMAKE_MATCH_2}" seen)
      if(seen EQUAL -1)
        list(APPEND lines "${line}")
      endif()
    endif()
  endforeach()
  list(JOIN lines "\n" text)
  file(WRITE "${manifest}" "${text}\n")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${NOMYX_UNINSTALL_DIR}/install-manifest.txt")
  message(STATUS "Uninstall with: cmake -P ${dir}/uninstall.cmake")
endif()
]])
endfunction()
