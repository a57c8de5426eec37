# SPDX-License-Identifier: MIT
#
# Read by cpack before each generator runs. The .deb generator makes one
# package a group of the components of CPACK_QEL_MORVAK_DEB_COMPONENTS
# (cmake/install.cmake), which takes in those left out of every plain
# install (the lintian overrides, each package's doc folder) and leaves out
# the modulefile; the other generators install as `cmake --install` does.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL ${CPACK_QEL_MORVAK_DEB_COMPONENTS})
  # Each package's description gives its own first line (the summary).
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  # The library, the -dev package and the module name their dependencies
  # themselves: dpkg-shlibdeps knows no library of another architecture.
  foreach(group IN ITEMS RUNTIME DEVELOPMENT PYTHON)
    set(CPACK_DEBIAN_${group}_PACKAGE_SHLIBDEPS OFF)
  endforeach()
  # The shared library needs the C library (libc.so.6, libm.so.6 and on some
  # architectures the dynamic loader, all of libc6), and where the processor
  # lacks an operation, GCC's support library (libgcc_s.so.1, of
  # libgcc-s1); each at the newest symbol version it uses, as
  # dpkg-shlibdeps would say.
  file(GLOB library "${CPACK_QEL_MORVAK_BINARY_DIR}/src/library/libqel_morvak.so.*.*.*")
  find_program(QEL_MORVAK_READELF readelf REQUIRED)
  execute_process(COMMAND ${QEL_MORVAK_READELF} --dynamic --dyn-syms -W ${library}
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed "${dynamic}")
  list(TRANSFORM needed REPLACE "^[^[]*\\[([^]]*)\\]$" "\\1")
  set(others ${needed})
  list(FILTER others EXCLUDE REGEX "^(libc\\.so\\.6|libm\\.so\\.6|libgcc_s\\.so\\.1|ld[^/]*\\.so\\.[0-9]+)$")
  set(c_library ${needed})
  list(FILTER c_library INCLUDE REGEX "^libc\\.so\\.6$")
  # A build with the sanitizers has their runtimes instead, which bring
  # the C library with them: it is made for its tests, not for a release.
  if(CPACK_QEL_MORVAK_SANITIZED)
    list(FILTER others EXCLUDE REGEX "^lib(asan|ubsan|m|stdc\\+\\+|gcc_s)\\.so\\.[0-9]+$")
    set(c_library libc.so.6)
  endif()
  if(NOT status EQUAL 0 OR NOT c_library OR others)
    message(FATAL_ERROR "the shared library (${library}) needs ${needed}, not libc6's and libgcc-s1's libraries alone")
  endif()
  # newest(PREFIX VARIABLE): the newest symbol version PREFIX_x.y, or 0.
  macro(newest prefix variable)
    string(REGEX MATCHALL "@${prefix}_[0-9.]+" versions "${dynamic}")
    set(${variable} 0)
    foreach(version IN LISTS versions)
      string(REPLACE "@${prefix}_" "" version ${version})
      if(version VERSION_GREATER ${variable})
        set(${variable} ${version})
      endif()
    endforeach()
  endmacro()
  newest(GLIBC glibc)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
  list(FIND needed libgcc_s.so.1 gcc_support)
  if(gcc_support GREATER -1)
    newest(GCC gcc)
    string(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ", libgcc-s1 (>= ${gcc})")
  endif()
endif()
