# cmake -DCTEST=<ctest> -DBUILD=<build folder> -P CheckTestNames.cmake
# Fails when a test of the build is named with bytes of memory: a parameter
# that GoogleTest prints as "N-byte object <...>" or as a pointer puts
# addresses into the test's CTest name, so the name changes from one build to
# the next and a name taken from one run's log matches nothing in the next.
# Such a parameter type needs a PrintTo that names the row.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(FATAL_ERROR "ctest -N failed in ${BUILD}: ${why}")
endif()
set(hex "[0-9A-Fa-f]")
string(REGEX MATCHALL "Test +#[0-9]+: " listed "${listing}")
list(LENGTH listed count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no test in ${BUILD}")
endif()
string(REGEX MATCHALL
  "Test +#[0-9]+: [^\n]*([0-9]+-byte object|0x${hex}${hex}${hex}${hex}${hex}${hex})[^\n]*" unstable "${listing}")
if(unstable)
  list(LENGTH unstable n)
  list(JOIN unstable "\n  " shown)
  message(FATAL_ERROR "${n} of ${count} test names carry bytes of memory:\n  ${shown}")
endif()
message(STATUS "${count} test names, none with bytes of memory")
