// The export: the grant over the table resolved from the system library for
// this one call; and the library's unload.
#include "core/platform/RuntimePools.h"
#include "include/Tavisheen.h"
#include "installer/tavisheen/LogonRight.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Freed by FreeLibrary (at process exit everything goes anyway).
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) core::ReleaseRuntimePools();
  return TRUE;
}

extern "C" int32_t TAVISHEEN_CALL AddLogonAsService(const char* account, char* message) {
  const tavisheen::ResolvedLsaCalls resolved;
  return tavisheen::AddLogonAsService(resolved.calls(), account, message);
}
