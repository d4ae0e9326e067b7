// A library for the tests to load: one exported function.
#include "platform/export.h"

TVK_EXPORT int TestModuleAnswer();
TVK_EXPORT int TestModuleAnswer() { return 42; }
