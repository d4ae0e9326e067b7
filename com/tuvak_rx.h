#pragma once
// The exports of the settlement COM server TuvakRx: the in-process server's
// entry points, through which a HIS creates Pharmecy and registers it.
#include "platform/com_runtime/guid.h"
#include "platform/com_runtime/hresult.h"
#include "platform/export.h"

TVK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
TVK_EXPORT HRESULT DllCanUnloadNow();
TVK_EXPORT HRESULT DllRegisterServer();
TVK_EXPORT HRESULT DllUnregisterServer();
