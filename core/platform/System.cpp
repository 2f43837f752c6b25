/*
 * Gives the process its Windows-specific services: listing local IP addresses, telling whether the
 * system is NT, running a command line (optionally as another user) while capturing its output,
 * setting processor affinity, reading registry text, finding the host program's folder and
 * checking a logon. The module-wide atomics below are its shared state. InitPlatformUnit must run
 * before GetLocalIPAddresses can answer, and DonePlatformUnit undoes it. A logon function set
 * through SetLogonFunction replaces LogonUserA in both ExecuteAndCapture and CheckWindowsLogon.
 */
#include "core/platform/System.h"

#include "core/platform/Files.h"
#include "core/platform/Handles.h"
#include "core/platform/LibraryBinder.h"
#include "core/util/Text.h"

#include <iphlpapi.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace core {

namespace {

using GetAdaptersInfoFunction = DWORD(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
using GetAffinityFunction = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
using SetAffinityFunction = BOOL(WINAPI*)(HANDLE, DWORD_PTR);

// -1 means IsWindowsNT asks the system; 0 or 1 forces its answer.
std::atomic<int> g_windowsNTOverride{-1};
// Null means LogonUserA itself is called.
std::atomic<LogonFunction> g_logonFunction{nullptr};

// Holds the module only for the thread whose exchange in InitPlatformUnit succeeded;
// g_getAdaptersInfo is its entry point, or null when the module lacks it.
std::atomic<HMODULE> g_ipHelper{nullptr};
std::atomic<GetAdaptersInfoFunction> g_getAdaptersInfo{nullptr};

// Owns an initialised process attribute list.
class AttributeList {
 public:
  AttributeList() = default;
  ~AttributeList() {
    if (ready_) ::DeleteProcThreadAttributeList(get());
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  // Prepares a list that lets a child inherit exactly these handles.
  bool InheritOnly(HANDLE* handles, std::size_t count) {
    // With a null list the first call only reports the byte size it needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return false;
    // Counted in 64-bit elements so the list is 8-byte aligned, and rounded up by one: a size of
    // 52 gives 7 elements, that is 56 bytes.
    storage_.assign(size / sizeof(std::uint64_t) + 1, 0);
    if (!::InitializeProcThreadAttributeList(get(), 1, 0, &size)) return false;
    // Set before the update so the destructor deletes the list even when the update fails.
    ready_ = true;
    return ::UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                       nullptr, nullptr) != FALSE;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() noexcept {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<std::uint64_t> storage_;
  bool ready_ = false;
};

void AppendAddress(std::string& out, const char* text) {
  const std::string address(text, ::strnlen(text, sizeof(IP_ADDRESS_STRING::String)));
  if (address.empty() || address == "0.0.0.0") return;
  out += address;
  out += ';';
}

}  // namespace

void InitPlatformUnit() {
  if (g_ipHelper.load() != nullptr) return;
  HMODULE module = ::LoadLibraryA("iphlpapi.dll");
  if (module == nullptr) return;
  HMODULE expected = nullptr;
  // When two threads race here, one module stays; the loser drops its extra reference. The entry
  // point is stored after the module, so a GetLocalIPAddresses call in between returns an empty
  // text.
  if (!g_ipHelper.compare_exchange_strong(expected, module)) {
    ::FreeLibrary(module);
    return;
  }
  GetAdaptersInfoFunction getAdaptersInfo = nullptr;
  EntryBinder(module).Optional("GetAdaptersInfo", getAdaptersInfo);
  g_getAdaptersInfo.store(getAdaptersInfo);
}

void DonePlatformUnit() {
  g_getAdaptersInfo.store(nullptr);
  HMODULE module = g_ipHelper.exchange(nullptr);
  if (module != nullptr) ::FreeLibrary(module);
}

bool IsWindowsNT() {
  const int forced = g_windowsNTOverride.load();
  if (forced >= 0) return forced != 0;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!::GetVersionExA(&info)) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Any negative value clears the override; any other nonzero value forces NT, so 5 is stored as 1.
void SetWindowsNTOverride(int value) { g_windowsNTOverride.store(value < 0 ? -1 : (value != 0 ? 1 : 0)); }

void SetLogonFunction(LogonFunction function) { g_logonFunction.store(function); }

bool ExecuteAndCapture(const std::string& command, std::uint32_t& exitCode, int showMode, std::string& output) {
  output.clear();
  exitCode = 0;
  try {
    // "command line|user;domain;password" runs as that user.
    std::string commandLine = command;
    UniqueHandle token;
    // Splits at the first '|': "cmd /c dir|bob;;pw" runs "cmd /c dir" as user "bob" with password
    // "pw", and the empty domain is passed as null.
    const std::size_t bar = command.find('|');
    if (bar != std::string::npos) {
      commandLine = command.substr(0, bar);
      const std::string account = command.substr(bar + 1);
      const std::string user = GetDelimitedItem(account, 0, ';');
      const std::string domain = GetDelimitedItem(account, 1, ';');
      const std::string password = GetDelimitedItem(account, 2, ';');
      LogonFunction logon = g_logonFunction.load();
      if (logon == nullptr) logon = ::LogonUserA;
      HANDLE userToken = nullptr;
      // Batch logon (4) with the default provider (0). A failed logon
      // runs nothing: running as the caller would widen the rights.
      if (!logon(user.c_str(), domain.empty() ? nullptr : domain.c_str(), password.c_str(), 4, 0, &userToken)) {
        return false;
      }
      token.reset(userToken);
      if (!token) return false;
    }
    if (commandLine.empty()) return false;

    // The read end stays with us; only the two write ends go to the child.
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    // Both pipe ends start out non-inheritable. Only the write end is made inheritable, and a
    // duplicate of it becomes stderr, so the child's output and errors arrive mixed in one pipe in
    // the order it writes them.
    if (!::CreatePipe(&readRaw, &writeRaw, nullptr, 0)) return false;
    UniqueHandle readEnd(readRaw);
    UniqueHandle writeEnd(writeRaw);
    if (!::SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
    HANDLE errorRaw = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), writeEnd.get(), ::GetCurrentProcess(), &errorRaw, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    UniqueHandle errorEnd(errorRaw);

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = static_cast<WORD>(showMode);
    // The child gets no input handle.
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = writeEnd.get();
    startup.StartupInfo.hStdError = errorEnd.get();

    // Other inheritable handles of the process (another thread's pipe,
    // say) must not reach the child: it would keep that pipe open.
    DWORD flags = 0x40000030;  // new console, normal priority class
    AttributeList attributes;
    HANDLE inherited[2] = {writeEnd.get(), errorEnd.get()};
    // When the list cannot be built, the plain STARTUPINFOA is used, and every inheritable handle
    // of the process then reaches the child.
    if (attributes.InheritOnly(inherited, 2)) {
      startup.StartupInfo.cb = sizeof(STARTUPINFOEXA);
      startup.lpAttributeList = attributes.get();
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
      startup.StartupInfo.cb = sizeof(STARTUPINFOA);
    }

    // CreateProcess may write into the command line, so it is given a writable, terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    if (token) {
      started = ::CreateProcessAsUserA(token.get(), nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                       nullptr, &startup.StartupInfo, &info);
    } else {
      started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &info);
    }
    if (!started) return false;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);

    // Our copies of the write ends must go, or the pipe never ends.
    writeEnd.reset();
    errorEnd.reset();

    char buffer[2048];
    bool keep = true;
    for (;;) {
      DWORD got = 0;
      // ReadFile fails once every write end is closed, and that ends the loop. A read of zero
      // bytes only loops again.
      if (!::ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr)) break;
      if (keep && got > 0) {
        try {
          output.append(buffer, got);
        } catch (const std::bad_alloc&) {
          keep = false;  // drain the rest so the child is not blocked
        }
      }
    }

    // A child that closed its output is normally exiting: give it a moment
    // so its own exit code is reported, then stop it if it lingers.
    if (::WaitForSingleObject(process.get(), 1000) == WAIT_TIMEOUT) {
      ::TerminateProcess(process.get(), 0);
      ::WaitForSingleObject(process.get(), 1000);
    }
    DWORD code = 0;
    // STILL_ACTIVE is left out so that a process still running is not reported with that value;
    // exitCode then stays 0. A process stopped by TerminateProcess reports 0.
    if (::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) exitCode = code;
    // True whenever the child was started, even when it had to be stopped.
    return true;
  } catch (...) {
    return false;
  }
}

void SetProcessAffinity(bool allProcessors) {
  // Both entry points are bound by name at run time. The extra reference to kernel32 is released
  // when this function returns.
  UniqueModule kernel(::LoadLibraryA("kernel32.dll"));
  if (kernel.get() == nullptr) return;
  GetAffinityFunction getMask = nullptr;
  SetAffinityFunction setMask = nullptr;
  EntryBinder binder(kernel.get());
  binder.Required("GetProcessAffinityMask", getMask);
  binder.Required("SetProcessAffinityMask", setMask);
  if (!binder.complete()) return;
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (allProcessors) {
    if (!getMask(::GetCurrentProcess(), &processMask, &systemMask) || systemMask == 0) return;
    // Already so (every load after the first): setting it again would only
    // cost one more round trip to the system.
    if (processMask != systemMask) setMask(::GetCurrentProcess(), systemMask);
  } else {
    // Pins the process to the first processor, whatever the machine has.
    setMask(::GetCurrentProcess(), 1);
  }
}

std::string GetLocalIPAddresses() {
  std::string out;
  const GetAdaptersInfoFunction getAdaptersInfo = g_getAdaptersInfo.load();
  if (getAdaptersInfo == nullptr) return out;
  try {
    ULONG size = 0;
    // A call with a null buffer answers ERROR_BUFFER_OVERFLOW and sets size to the bytes needed.
    DWORD result = getAdaptersInfo(nullptr, &size);
    std::vector<std::uint64_t> buffer;
    // The adapter list may grow between the two calls: ask again a few times.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW && size > 0; ++attempt) {
      buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
      // Reports the real capacity, which is rounded up: a request of 1000 bytes gives 126
      // elements, that is 1008 bytes.
      size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
      result = getAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    }
    // Without adapters the first call gives no overflow, the buffer stays empty and the answer is
    // "".
    if (result != ERROR_SUCCESS || buffer.empty()) return out;
    for (auto adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
      // The current address comes first and may be listed again by the loop below.
      if (adapter->CurrentIpAddress != nullptr) AppendAddress(out, adapter->CurrentIpAddress->IpAddress.String);
      for (auto entry = &adapter->IpAddressList; entry != nullptr; entry = entry->Next) {
        AppendAddress(out, entry->IpAddress.String);
      }
    }
  } catch (...) {
    // Out of memory: what was collected so far.
  }
  return out;
}

std::string ReadMachineRegistryText(const std::string& keyPath, const char* valueName, bool plainOnly) {
  HKEY opened = nullptr;
  // An empty answer stands for a key that is missing, a value that is not text, and a value that
  // is empty text alike.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
  const UniqueKey key(opened);
  std::string text;
  ReadRegistryText(key.get(), valueName, plainOnly, text);
  return text;
}

bool ReadRegistryText(HKEY key, const char* valueName, bool plainOnly, std::string& text) {
  text.clear();
  char buffer[1024];
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  // A value larger than the 1024-byte buffer fails the query and gives false. REG_EXPAND_SZ text
  // is returned unexpanded when it is allowed.
  if (::RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      !(type == REG_SZ || (type == REG_EXPAND_SZ && !plainOnly)))
    return false;
  // The stored text need not be terminated; it ends at its first zero.
  const std::size_t length = size < sizeof(buffer) ? size : sizeof(buffer);
  text.assign(buffer, ::strnlen(buffer, length));
  return true;
}

std::string HostProgramFolder() {
  try {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
      const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return std::string();
      // A length equal to the buffer size means the path was cut, so the buffer grows. The answer
      // keeps the trailing separator: "C:\App\host.exe" gives "C:\App\".
      if (length < buffer.size()) {
        std::string path(buffer.data(), length);
        const std::size_t slash = path.find_last_of("\\/");
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      }
      // Doubling from MAX_PATH runs 260, 520, ..., 33280. A path still cut at that size gives an
      // empty answer.
      if (buffer.size() >= 32768) return std::string();
      buffer.resize(buffer.size() * 2);
    }
  } catch (...) {
    return std::string();
  }
}

// A network logon only checks the credentials. The domain is passed on as given, null included.
bool CheckWindowsLogon(const std::string& user, const char* domain, const std::string& password) {
  LogonFunction logon = g_logonFunction.load();
  if (logon == nullptr) logon = &::LogonUserA;
  HANDLE token = nullptr;
  if (!logon(user.c_str(), domain, password.c_str(), LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, &token))
    return false;
  // The token is closed on return; only the success of the logon is reported.
  UniqueHandle closeIt(token);
  return true;
}

}  // namespace core
