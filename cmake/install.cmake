# SPDX-License-Identifier: MIT
#
# Install rules and packages. On Linux the tree is a distribution's:
#   bin/qel_morvak, bin/qel_morvak_batch
#   share/man/man1/qel_morvak.1.gz, qel_morvak_batch.1.gz (gzip -9n)
#   share/doc/qel-morvak/copyright                  (machine-readable)
#   share/doc/qel-morvak/changelog.gz               (Debian format, gzip -9n)
#   share/doc/qel-morvak/examples/template.txt, minimise.py, pareto_front.py
#   share/doc/qel-morvak/examples/campaigns/README.md
#   share/doc/qel-morvak/examples/campaigns/dask_front/README.md,
#                                  dask_front.py (which imports pareto_front.py)
#   share/doc/qel-morvak/examples/campaigns/optuna_study/README.md,
#                                  optuna_front.py, resilient_study.py (which it
#                                  imports)
#   share/doc/qel-morvak/examples/campaigns/slurm_sweep/README.md,
#                                  slurm_sweep.py, sweep_parts.py (which it
#                                  imports)
#   lib/python3/dist-packages/qel_morvak/*.py     (the module, component
#                                "python"; QEL_MORVAK_INSTALL_PYTHONDIR)
#   lib/<multiarch>/, include/   (the C library, components "library" and
#                                "development", below)
#   share/doc/qel-morvak/vectors/NAME.txt, NAME.out, NAME-n.out, README.md,
#                                make_vectors.py, expected.json (the test vectors)
#   share/modulefiles/qel_morvak/<version>         (Environment Modules, Lmod)
# each under its GNUInstallDirs variable (the doc folder is
# CMAKE_INSTALL_DOCDIR, named after the Debian package). Two files belong to
# one kind of package alone, so each has an install component of its own:
#   share/lintian/overrides/qel-morvak   component "deb", the .deb only
#                                        (static program only); no plain
#                                        `cmake --install` installs it
#   the modulefile                       component "modulefile", everywhere
#                                        but the .deb: a package under /usr
#                                        has its files where they are found
#                                        already, and its modules would sit
#                                        in no folder a module system reads.
# On Windows the zip holds the program, the examples, the test vectors, the
# zip's README (packaging/archive/README-windows.md) and the licence, side by
# side.

set(QEL_MORVAK_EXAMPLES
  ${PROJECT_SOURCE_DIR}/tests/vectors/template.txt  # examples/template.txt links to it
  ${PROJECT_SOURCE_DIR}/examples/minimise.py
  ${PROJECT_SOURCE_DIR}/examples/pareto_front.py)
# The campaigns that outlive faults, each in a folder of its own with its
# README, below examples/campaigns.
set(QEL_MORVAK_CAMPAIGNS dask_front optuna_study slurm_sweep)
set(QEL_MORVAK_CAMPAIGN_dask_front README.md dask_front.py)
set(QEL_MORVAK_CAMPAIGN_optuna_study README.md optuna_front.py resilient_study.py)
set(QEL_MORVAK_CAMPAIGN_slurm_sweep README.md slurm_sweep.py sweep_parts.py)

# The Python module, every file of python/qel_morvak. On Linux it goes where
# Python looks for modules (QEL_MORVAK_INSTALL_PYTHONDIR, below); on Windows
# in python/ beside the examples, which look for it there.
file(GLOB QEL_MORVAK_PYTHON_MODULE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/qel_morvak/*.py)
list(SORT QEL_MORVAK_PYTHON_MODULE)

# The test vectors: every script and output in the folder, with the README
# that explains them and the generator that computed the outputs.
file(GLOB QEL_MORVAK_VECTORS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tests/vectors/*.txt
  ${PROJECT_SOURCE_DIR}/tests/vectors/*.out)
list(APPEND QEL_MORVAK_VECTORS
  ${PROJECT_SOURCE_DIR}/tests/vectors/README.md
  ${PROJECT_SOURCE_DIR}/tests/vectors/make_vectors.py
  ${PROJECT_SOURCE_DIR}/tests/vectors/expected.json)

if(WIN32)
  install(TARGETS qel_morvak qel_morvak_batch RUNTIME DESTINATION .)
  install(FILES ${QEL_MORVAK_EXAMPLES} DESTINATION examples)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/campaigns/README.md DESTINATION examples/campaigns)
  foreach(campaign IN LISTS QEL_MORVAK_CAMPAIGNS)
    list(TRANSFORM QEL_MORVAK_CAMPAIGN_${campaign} PREPEND ${PROJECT_SOURCE_DIR}/examples/campaigns/${campaign}/
      OUTPUT_VARIABLE files)
    install(FILES ${files} DESTINATION examples/campaigns/${campaign})
  endforeach()
  install(FILES ${QEL_MORVAK_PYTHON_MODULE} DESTINATION python/qel_morvak)
  install(FILES ${QEL_MORVAK_VECTORS} DESTINATION vectors)
  # The zip's own README, which speaks of the zip's files; the project's
  # speaks of the source tree.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/archive/README-windows.md DESTINATION . RENAME README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS qel_morvak qel_morvak_batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QEL_MORVAK_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/campaigns/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/campaigns)
  foreach(campaign IN LISTS QEL_MORVAK_CAMPAIGNS)
    list(TRANSFORM QEL_MORVAK_CAMPAIGN_${campaign} PREPEND ${PROJECT_SOURCE_DIR}/examples/campaigns/${campaign}/
      OUTPUT_VARIABLE files)
    install(FILES ${files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/campaigns/${campaign})
  endforeach()
  # Debian's folder for Python 3 modules, the same for every Python 3: the
  # package's /usr/lib/python3/dist-packages is on Debian's python3's path,
  # and a prefix's modulefile puts the prefix's on PYTHONPATH. Another
  # Python folder may be given, for instance lib/python3.11/site-packages
  # for a prefix of ~/.local, whose Python looks there itself.
  set(QEL_MORVAK_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Folder of the installed Python module qel_morvak, relative to the prefix")
  install(FILES ${QEL_MORVAK_PYTHON_MODULE} DESTINATION ${QEL_MORVAK_INSTALL_PYTHONDIR}/qel_morvak
    COMPONENT python)
  install(FILES ${QEL_MORVAK_VECTORS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/vectors)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The changelog's newest entry names the version being built.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^qel-morvak \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with \"${newest}\"; "
      "its newest entry must be for version ${PROJECT_VERSION}")
  endif()

  # gzip -9n stores neither name nor time, so the files and the packages
  # holding them repeat byte for byte.
  find_program(QEL_MORVAK_GZIP gzip REQUIRED)
  set(compressed)
  foreach(source_and_output IN ITEMS "docs/qel_morvak.1|qel_morvak.1.gz"
      "docs/qel_morvak_batch.1|qel_morvak_batch.1.gz" "packaging/changelog|changelog.gz")
    string(REPLACE "|" ";" source_and_output "${source_and_output}")
    list(GET source_and_output 0 source)
    list(GET source_and_output 1 output)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${output}
      COMMAND ${QEL_MORVAK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${PROJECT_BINARY_DIR}/${output}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Compressing ${source}"
      VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${output})
  endforeach()
  add_custom_target(qel_morvak_compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/qel_morvak.1.gz ${PROJECT_BINARY_DIR}/qel_morvak_batch.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # lintian takes a static program for a fault, and a static PIE (an ELF
  # object of type DYN that lists no library) for a shared library without
  # its dependencies. Both are on purpose here: the program starts near the
  # floor of a process only when linked statically.
  if(QEL_MORVAK_STATIC)
    if(QEL_MORVAK_HARDEN_STATIC_PIE)
      set(QEL_MORVAK_LINTIAN_TAG shared-library-lacks-prerequisites)
    else()
      set(QEL_MORVAK_LINTIAN_TAG statically-linked-binary)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in
      ${PROJECT_BINARY_DIR}/lintian-overrides/qel-morvak @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides/qel-morvak
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      COMPONENT deb EXCLUDE_FROM_ALL)
  endif()

  # The modulefile reaches the installed folders by paths relative to its
  # own, so the tree works wherever it is unpacked.
  set(module_dir ${CMAKE_INSTALL_FULL_DATAROOTDIR}/modulefiles/qel_morvak)
  file(RELATIVE_PATH QEL_MORVAK_MODULE_BINDIR ${module_dir} ${CMAKE_INSTALL_FULL_BINDIR})
  file(RELATIVE_PATH QEL_MORVAK_MODULE_MANDIR ${module_dir} ${CMAKE_INSTALL_FULL_MANDIR})
  if(IS_ABSOLUTE "${QEL_MORVAK_INSTALL_PYTHONDIR}")
    set(python_dir ${QEL_MORVAK_INSTALL_PYTHONDIR})
  else()
    set(python_dir ${CMAKE_INSTALL_PREFIX}/${QEL_MORVAK_INSTALL_PYTHONDIR})
  endif()
  file(RELATIVE_PATH QEL_MORVAK_MODULE_PYTHONDIR ${module_dir} ${python_dir})
  set(QEL_MORVAK_MODULE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(QEL_MORVAK_SUMMARY "the two-variable ZDT1 test function and its Jacobian, for optimisers")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/modulefile.tcl.in
    ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/modulefiles/qel_morvak
    COMPONENT modulefile)
endif()

# The C library, for programs that link it (docs/library.md):
#   LIBDIR/libqel_morvak.so.1.0.0, its SONAME link libqel_morvak.so.1
#                                     component "library", the runtime
#   LIBDIR/libqel_morvak.so, libqel_morvak.a, INCLUDEDIR/qel_morvak.h,
#   LIBDIR/pkgconfig/qel_morvak.pc,
#   LIBDIR/cmake/qel_morvak/qel_morvak-config.cmake, -config-version.cmake,
#   -targets.cmake, -targets-release.cmake
#                                     component "development", to build with
# On Windows qel_morvak.dll sits beside the programs, which is where Windows
# looks for it, and the import library libqel_morvak.dll.a goes with the
# static one to lib/.
if(WIN32)
  set(QEL_MORVAK_LIBRARY_RUNTIME_DIR .)
  set(QEL_MORVAK_LIBRARY_DIR lib)
  set(QEL_MORVAK_LIBRARY_INCLUDE_DIR include)
else()
  set(QEL_MORVAK_LIBRARY_RUNTIME_DIR ${CMAKE_INSTALL_BINDIR})
  set(QEL_MORVAK_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
  set(QEL_MORVAK_LIBRARY_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(TARGETS qel_morvak_shared qel_morvak_static EXPORT qel_morvak_targets
  RUNTIME DESTINATION ${QEL_MORVAK_LIBRARY_RUNTIME_DIR} COMPONENT library
  LIBRARY DESTINATION ${QEL_MORVAK_LIBRARY_DIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${QEL_MORVAK_LIBRARY_DIR} COMPONENT development
  FILE_SET HEADERS DESTINATION ${QEL_MORVAK_LIBRARY_INCLUDE_DIR} COMPONENT development)
set(QEL_MORVAK_CMAKE_PACKAGE_DIR ${QEL_MORVAK_LIBRARY_DIR}/cmake/qel_morvak)
install(EXPORT qel_morvak_targets
  NAMESPACE qel_morvak::
  FILE qel_morvak-targets.cmake
  DESTINATION ${QEL_MORVAK_CMAKE_PACKAGE_DIR}
  COMPONENT development)
include(CMakePackageConfigHelpers)
# 1.x serves any caller that asked for 1.y with y no greater.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake_package/qel_morvak-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
configure_file(${PROJECT_SOURCE_DIR}/src/library/qel_morvak-config.cmake.in
  ${PROJECT_BINARY_DIR}/cmake_package/qel_morvak-config.cmake COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake_package/qel_morvak-config.cmake
  ${PROJECT_BINARY_DIR}/cmake_package/qel_morvak-config-version.cmake
  DESTINATION ${QEL_MORVAK_CMAKE_PACKAGE_DIR}
  COMPONENT development)
# The .pc file reaches the prefix from its own folder (unless the folders
# are given as absolute paths).
if(IS_ABSOLUTE "${QEL_MORVAK_LIBRARY_DIR}" OR IS_ABSOLUTE "${QEL_MORVAK_LIBRARY_INCLUDE_DIR}")
  set(QEL_MORVAK_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(QEL_MORVAK_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(QEL_MORVAK_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH up /root/${QEL_MORVAK_LIBRARY_DIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" QEL_MORVAK_PC_PREFIX "\${pcfiledir}/${up}")
  set(QEL_MORVAK_PC_LIBDIR "\${prefix}/${QEL_MORVAK_LIBRARY_DIR}")
  set(QEL_MORVAK_PC_INCLUDEDIR "\${prefix}/${QEL_MORVAK_LIBRARY_INCLUDE_DIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/library/qel_morvak.pc.in
  ${PROJECT_BINARY_DIR}/pkgconfig/qel_morvak.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/qel_morvak.pc
  DESTINATION ${QEL_MORVAK_LIBRARY_DIR}/pkgconfig
  COMPONENT development)

# Packages: `cpack` in the build folder makes a .tar.gz of the installed tree
# and a .deb that installs it under /usr (a .zip on Windows).
set(QEL_MORVAK_PACKAGE_CONTACT "qel_morvak maintainers <maintainers@qel-morvak.invalid>"
  CACHE STRING "Maintainer named in the packages")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()
set(CPACK_PACKAGE_NAME qel_morvak)
set(CPACK_PACKAGE_VENDOR "qel_morvak maintainers")
set(CPACK_PACKAGE_CONTACT "${QEL_MORVAK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "example solver: a two-variable test function and its gradient")
set(CPACK_PACKAGE_DESCRIPTION "qel_morvak reads a point (X1, X2) from a short script, evaluates the
two-variable ZDT1 test function and its 2x2 gradient there, and prints
them in a fixed scientific format with three exponent digits. It serves
as a black-box example for optimisation and design-exploration tools.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Folders in the packages get these modes whatever the umask of the machine
# that makes them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian package names allow no underscore. Upstream makes the package
# itself, so its version has no Debian revision (a native package).
set(CPACK_DEBIAN_PACKAGE_NAME qel-morvak)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_MORVAK_PACKAGE_CONTACT}")
# dpkg names the build machine's architecture; a cross build names its
# target's: the debian_arch of its row of packaging/targets.tsv, which our
# toolchain files read, or, with another toolchain file, what
# dpkg-architecture calls the compiler's target.
if(CMAKE_CROSSCOMPILING AND DEFINED QEL_MORVAK_TARGET_DEBIAN_ARCH)
  if(NOT QEL_MORVAK_TARGET_DEBIAN_ARCH STREQUAL "-")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QEL_MORVAK_TARGET_DEBIAN_ARCH})
  endif()
elseif(CMAKE_CROSSCOMPILING AND NOT WIN32)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE QEL_MORVAK_COMPILER_TRIPLE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND dpkg-architecture -t ${QEL_MORVAK_COMPILER_TRIPLE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# A static executable depends on no shared library; a dynamic one gets its
# dependencies from dpkg-shlibdeps.
if(QEL_MORVAK_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# A static program carries code of the C and C++ libraries it was linked
# with; Debian policy (7.8) names their source packages in Built-Using. They
# are found from the libraries the compiler links, as dpkg knows them.
set(QEL_MORVAK_BUILT_USING "")
if(QEL_MORVAK_STATIC AND NOT WIN32)
  find_program(QEL_MORVAK_DPKG_QUERY dpkg-query)
  if(QEL_MORVAK_DPKG_QUERY)
    set(sources)
    foreach(library IN ITEMS libc.a libstdc++.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      file(REAL_PATH "${path}" path)
      execute_process(COMMAND ${QEL_MORVAK_DPKG_QUERY} -S ${path}
        OUTPUT_VARIABLE owner RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
        message(STATUS "${library} (${path}) belongs to no Debian package: no Built-Using field")
        set(sources)
        break()
      endif()
      execute_process(COMMAND ${QEL_MORVAK_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})"
        ${CMAKE_MATCH_1}${CMAKE_MATCH_2}
        OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND sources "${source}")
    endforeach()
    list(REMOVE_DUPLICATES sources)
    list(JOIN sources ", " QEL_MORVAK_BUILT_USING)
  endif()
endif()
# CPack has no variable for Built-Using; it writes the Source field's value
# as given, so the field follows it on a line of its own.
set(CPACK_DEBIAN_PACKAGE_SOURCE qel-morvak)
if(QEL_MORVAK_BUILT_USING)
  message(STATUS "Built-Using: ${QEL_MORVAK_BUILT_USING}")
  string(APPEND CPACK_DEBIAN_PACKAGE_SOURCE "\nBuilt-Using: ${QEL_MORVAK_BUILT_USING}")
endif()

# The Debian packages, one a group of components, the way Debian ships a
# library (the other packages take every component a plain install takes):
#   qel-morvak          the programs, their pages, examples and vectors
#                       (the unnamed component) and the lintian overrides
#                       (component "deb")
#   libqel-morvak1      the shared library (component "library"), named
#                       after its SONAME, libqel_morvak.so.1
#   libqel-morvak-dev   the header, the static library, the link name, the
#                       .pc file and the CMake package ("development")
#   python3-qel-morvak  the module in /usr/lib/python3/dist-packages
#                       ("python"), for every architecture; it loads the
#                       library through the system's loader
# Each package has its own doc folder with the copyright and the changelog
# (components deb_<group>, in no plain install). The modulefile is in none.
if(NOT WIN32)
  foreach(group IN ITEMS library development python)
    set(doc_name_library libqel-morvak1)
    set(doc_name_development libqel-morvak-dev)
    set(doc_name_python python3-qel-morvak)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${doc_name_${group}}
      COMPONENT deb_${group} EXCLUDE_FROM_ALL)
  endforeach()
endif()
set(CPACK_QEL_MORVAK_DEB_COMPONENTS Unspecified deb library deb_library development deb_development
  python deb_python)
foreach(component_and_group IN ITEMS Unspecified|programs deb|programs library|runtime
    deb_library|runtime development|development deb_development|development python|python
    deb_python|python)
  string(REPLACE "|" ";" component_and_group "${component_and_group}")
  list(GET component_and_group 0 component)
  list(GET component_and_group 1 group)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_COMPONENT_${COMPONENT}_GROUP ${group})
endforeach()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME qel-morvak)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqel-morvak${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SOURCE qel-morvak)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "two-variable ZDT1 test function and its gradient, a C library
libqel_morvak evaluates the two-variable ZDT1 test function and its 2x2
gradient, with the same bits as the qel_morvak programs on every
platform, for many points at a time, from C, C++, Python or any language
that calls C. This package holds the shared library.")

# Its control files, as dh_makeshlibs writes them: shlibs, which tells
# dpkg-shlibdeps what a program linked to it depends on, and the trigger
# that has ldconfig make the SONAME link's cache entry.
file(WRITE ${PROJECT_BINARY_DIR}/deb-runtime/shlibs
  "libqel_morvak ${PROJECT_VERSION_MAJOR} libqel-morvak${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/deb-runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/deb-runtime/shlibs ${PROJECT_BINARY_DIR}/deb-runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqel-morvak-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE qel-morvak)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libqel-morvak${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "two-variable ZDT1 test function and its gradient, C development files
libqel_morvak evaluates the two-variable ZDT1 test function and its 2x2
gradient, with the same bits as the qel_morvak programs on every
platform. This package holds the header qel_morvak.h, the static
library, the pkg-config file and the CMake package
(find_package(qel_morvak CONFIG)).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qel-morvak)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE qel-morvak)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "python3:any, libqel-morvak${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "two-variable ZDT1 test function and its gradient, Python 3 module
The module qel_morvak evaluates the two-variable ZDT1 test function and
its 2x2 gradient in the process, through the C library libqel_morvak,
with the same bits as the qel_morvak programs: one point, a sequence of
points or a NumPy array at a time. It runs the programs of the package
qel-morvak where they are installed.")
# Where cmake/cpack_generator.cmake finds the built shared library, to name
# the C library version it needs.
set(CPACK_QEL_MORVAK_BINARY_DIR ${PROJECT_BINARY_DIR})
# A build with the sanitizers (the asan preset, for its tests) has a library
# that needs their runtimes too.
set(CPACK_QEL_MORVAK_SANITIZED OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(CPACK_QEL_MORVAK_SANITIZED ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator.cmake)

include(CPack)
