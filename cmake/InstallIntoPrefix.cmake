# The install-time half of tuvak_deliverable and tuvak_deliverable_files
# (cmake/Tuvak.cmake), run by `cmake --install`: an installation is one
# folder, the install prefix itself, and its files are laid (and printed, and
# listed in the install manifest) as <prefix>/<file>. An install() rule
# with DESTINATION "." would lay them there too, but name each as
# <prefix>/./<file>.
#
# tuvak_install_into_prefix(<FILE|EXECUTABLE|SHARED_LIBRARY|MODULE> <file> <strip program>)
# A program or library finds the libraries it links in its own folder (the
# run path $ORIGIN, in place of the build's, which names build folders); it
# is stripped by `cmake --install --strip`. A macro: what file(INSTALL) adds
# to the install manifest must stay in the install script's scope.
macro(tuvak_install_into_prefix tuvak_kind tuvak_file tuvak_strip)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE ${tuvak_kind} FILES "${tuvak_file}")
  if(NOT "${tuvak_kind}" STREQUAL "FILE")
    get_filename_component(tuvak_installed "${tuvak_file}" NAME)
    set(tuvak_installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${tuvak_installed}")
    file(RPATH_SET FILE "${tuvak_installed}" NEW_RPATH "\$ORIGIN")
    if(CMAKE_INSTALL_DO_STRIP AND NOT "${tuvak_strip}" STREQUAL "")
      execute_process(COMMAND "${tuvak_strip}" "${tuvak_installed}")
    endif()
  endif()
endmacro()
