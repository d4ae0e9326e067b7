# The folder in which the machine's default Windows root and registry store
# stand for the tests (cmake/Tuvak.cmake):
#   cmake -D FOLDER=<folder> -D ACTION=lay -P MachineDefaults.cmake    empties it
#   cmake -D FOLDER=<folder> -D ACTION=check -P MachineDefaults.cmake  fails when anything is in it
if(ACTION STREQUAL "lay")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}")
elseif(ACTION STREQUAL "check")
  file(GLOB_RECURSE written LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
  if(written)
    list(SORT written)
    list(JOIN written "\n  " listed)
    message(FATAL_ERROR "Test programs wrote into the machine's default Windows root or registry store "
      "(one folder per program under ${FOLDER}):\n  ${listed}")
  endif()
else()
  message(FATAL_ERROR "MachineDefaults.cmake: ACTION lay or check")
endif()
