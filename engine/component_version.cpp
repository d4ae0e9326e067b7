#include "engine/component_version.h"

// Compiled on its own, with the version of the library it is built into:
// a component of another version differs only in this file.
const char* BuiltComponentVersion() { return TUVAK_COMPONENT_VERSION; }
