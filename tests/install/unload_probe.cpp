// Loads and frees libraries many times and measures what the process heaps
// keep: the busy bytes of every heap of the process (the process heap and
// the C runtime's own), walked before and after the cycles. What a library
// brings in with it (system libraries, loaded at its start or later) is
// pinned first, so only the library's own load and unload count.
//   unload_probe CYCLES BOUND CONTROL.dll LIBRARY.dll...
// CONTROL is a C++ library linked like the others that releases nothing at
// unload: its growth must be seen (at least 8 x BOUND bytes a cycle), else
// the measurement is blind. Each LIBRARY must keep less than BOUND bytes a
// cycle. Prints one line per library and "N passed, N failed".
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// The busy bytes of every heap of the process.
long long BusyBytes() {
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  long long sum = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) sum += static_cast<long long>(entry.cbData);
    HeapUnlock(heaps[i]);
  }
  return sum;
}

std::set<std::wstring> LoadedModules() {
  std::set<std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    names.insert(entry.szExePath);
  CloseHandle(snapshot);
  return names;
}

// Loads the library; a COM server is also asked for a class it does not
// serve, which starts its units where they start at the first request.
HMODULE Load(const char* path) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return nullptr;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  if (auto get =
          reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")))) {
    const GUID none{};
    void* factory = nullptr;
    get(none, none, &factory);
  }
  return module;
}

// One load and unload; false when the library does not load.
bool Cycle(const char* path) {
  HMODULE module = Load(path);
  if (module == nullptr) return false;
  return FreeLibrary(module) != FALSE;
}

// Bytes a cycle the heaps keep over `cycles` loads and unloads, after the
// library's companions are pinned and a few cycles have warmed up; -1 when
// the library does not load.
double GrowthPerCycle(const char* path, int cycles) {
  std::set<std::wstring> before = LoadedModules();
  HMODULE module = Load(path);
  if (module == nullptr) return -1;
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(module, own, MAX_PATH);
  for (const std::wstring& name : LoadedModules())
    if (before.count(name) == 0 && _wcsicmp(name.c_str(), own) != 0) LoadLibraryW(name.c_str());
  FreeLibrary(module);
  for (int i = 0; i < 10; ++i)
    if (!Cycle(path)) return -1;
  const long long start = BusyBytes();
  for (int i = 0; i < cycles; ++i)
    if (!Cycle(path)) return -1;
  const long long end = BusyBytes();
  return static_cast<double>(end - start) / cycles;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: unload_probe CYCLES BOUND CONTROL.dll LIBRARY.dll...\n");
    return 2;
  }
  const int cycles = std::atoi(argv[1]);
  const double bound = std::atof(argv[2]);
  int passed = 0, failed = 0;
  for (int i = 3; i < argc; ++i) {
    const bool control = i == 3;
    const double growth = GrowthPerCycle(argv[i], cycles);
    const bool ok = growth >= 0 && (control ? growth >= 8 * bound : growth < bound);
    const char* name = std::strrchr(argv[i], '\\') != nullptr ? std::strrchr(argv[i], '\\') + 1 : argv[i];
    std::printf("%s %s: %.1f bytes kept per cycle over %d cycles%s\n", ok ? "ok" : "FAIL", name, growth, cycles,
                control ? " (control: must be seen)" : "");
    ++(ok ? passed : failed);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
