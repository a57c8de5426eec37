# SPDX-License-Identifier: MIT
#
# Read by cpack before each generator runs. The .deb installs the components
# of CPACK_QEL_MORVAK_DEB_COMPONENTS (cmake/install.cmake) one by one, which
# takes in the one left out of every plain install (its lintian overrides)
# and leaves out the modulefile; the other generators install as
# `cmake --install` does.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  set(CPACK_INSTALL_CMAKE_PROJECTS)
  foreach(component IN LISTS CPACK_QEL_MORVAK_DEB_COMPONENTS)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} ${project} ${component} /)
  endforeach()
endif()
