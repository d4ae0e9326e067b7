#pragma once
// The component's own version text, fixed when the component is built (the
// build option TUVAK_COMPONENT_VERSION): Open goes on only when the
// configured SystemVar equals it.
const char* BuiltComponentVersion();
