# ZeroC Ice 3.7 from Debian ships no CMake package; this finds the C++98
# mapping's library (Ice 3.7 has no separate IceUtil) and slice2cpp.
# Note: pkg-config's "ice" is X11's libICE, not ZeroC Ice.
find_path(Ice_INCLUDE_DIR Ice/Ice.h)
find_library(Ice_LIBRARY NAMES Ice)
find_program(Ice_SLICE2CPP slice2cpp)
find_path(Ice_SLICE_DIR Ice/Identity.ice PATHS /usr/share/ice/slice /usr/share/slice)
if(Ice_INCLUDE_DIR AND EXISTS ${Ice_INCLUDE_DIR}/IceUtil/Config.h)
  file(STRINGS ${Ice_INCLUDE_DIR}/IceUtil/Config.h _ice_ver REGEX "#define ICE_STRING_VERSION")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" Ice_VERSION "${_ice_ver}")
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Ice
  REQUIRED_VARS Ice_LIBRARY Ice_INCLUDE_DIR Ice_SLICE2CPP Ice_SLICE_DIR
  VERSION_VAR Ice_VERSION)
if(Ice_FOUND AND NOT TARGET Ice::Ice)
  add_library(Ice::Ice UNKNOWN IMPORTED)
  set_target_properties(Ice::Ice PROPERTIES
    IMPORTED_LOCATION ${Ice_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${Ice_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
