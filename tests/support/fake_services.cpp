#include "tests/support/fake_services.h"

#include <atomic>

namespace fake {

namespace {

// One row per kind, addressed by the kind index 0 to 5; the two suffixes are appended to the set's
// prefix.
struct KindNames {
  const char* pipeSuffix;
  const char* serviceSuffix;
  const char* windowClass;
  const char* caption;
};

// Written out again here rather than taken from the code under test.
constexpr KindNames Kinds[] = {
    {"SMTP", "SMTP", "TSMTPForm", "SMTP"},
    {"POP3", "POP3", "TPOP3Form", "POP3"},
    {"IMAP", "Control", "TControlForm", "Control"},
    {"Instant Messaging Server", "IM", "TIMForm", "Instant Messaging Server"},
    {"Calendaring Server", "Calendar", "TCalendarForm", "Calendaring Server"},
    {"", "", "TWebMailForm", "Velmora Web Mail"},
};
// Must equal the number of rows in Kinds, since every lookup below checks the index against it.
constexpr int KindCount = 6;
// Bounds both the wait for a started service to run and the wait for a launched process to signal
// readiness.
constexpr DWORD SetupTimeout = 10000;
// The manager drops a deleted service only once its process has gone and
// every handle to it is closed, which takes its time on a loaded machine.
constexpr DWORD DeletionTimeout = 60000;

// Shared by folder names and ready-event names so each is unique within this process, even across
// several sets.
std::atomic<int> g_counter{0};

// Closes a service control manager handle once.
struct ScHandle {
  // Null when the open call failed; the destructor then skips the close.
  SC_HANDLE handle;
  explicit ScHandle(SC_HANDLE h) : handle(h) {}
  ~ScHandle() {
    if (handle != nullptr) ::CloseServiceHandle(handle);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
};

// Polls every 10 ms. Returns false if the query fails, on timeout, or when the service has stopped
// while another state was awaited. The unsigned tick subtraction stays correct across counter
// wraparound.
bool WaitForState(SC_HANDLE service, DWORD state, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == state) return true;
    if (status.dwCurrentState == SERVICE_STOPPED && state != SERVICE_STOPPED) return false;
    if (::GetTickCount() - start > timeoutMs) return false;
    ::Sleep(10);
  }
}

// Stops the service (killing its process when it does not stop) and marks
// it for deletion.
void StopAndMarkDeleted(SC_HANDLE manager, const std::string& name) {
  // A service that cannot be opened, such as one that does not exist, is left alone.
  const ScHandle service(::OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS));
  if (service.handle == nullptr) return;
  SERVICE_STATUS status{};
  // A failed query skips the stop and goes straight to deletion.
  if (::QueryServiceStatus(service.handle, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ::ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
    // After a 5 s grace period the service's process is killed by the id from its extended status,
    // if it has one.
    if (!WaitForState(service.handle, SERVICE_STOPPED, 5000)) {
      SERVICE_STATUS_PROCESS process{};
      DWORD needed = 0;
      if (::QueryServiceStatusEx(service.handle, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                 sizeof(process), &needed) &&
          process.dwProcessId != 0) {
        const HANDLE handle = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.dwProcessId);
        if (handle != nullptr) {
          ::TerminateProcess(handle, 1);
          ::WaitForSingleObject(handle, 5000);
          ::CloseHandle(handle);
        }
      }
      // The result is ignored; deletion is requested either way.
      WaitForState(service.handle, SERVICE_STOPPED, 5000);
    }
  }
  ::DeleteService(service.handle);
}

// Stops and deletes the service, and waits until the manager has let go of
// it: until then a new service of the name fails with 1072 (marked for
// deletion).
void StopAndDelete(SC_HANDLE manager, const std::string& name) {
  StopAndMarkDeleted(manager, name);
  const DWORD start = ::GetTickCount();
  for (;;) {
    {
      // The handle is closed at the end of this block, before sleeping, because an open handle
      // itself keeps the manager from dropping the service.
      const ScHandle service(::OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS));
      if (service.handle == nullptr && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
    }
    // Gives up silently, so a later CreateService may still fail.
    if (::GetTickCount() - start > DeletionTimeout) return;
    ::Sleep(20);
  }
}

// Registry path under HKEY_LOCAL_MACHINE tied to a legacy-mode fake's pipe name.
std::string LegacyKey(const std::string& pipeName) { return "System\\CurrentControlSet\\Services\\Pipes\\" + pipeName; }

// For example "/build/fake.exe" becomes "Z:\build\fake.exe"; a path that is already a drive path
// only has its slashes turned around.
std::string FakeExecutable() {
  std::string path = VM_FAKE_SERVICE_EXE;
  // The build tree's path is a host path; Wine shows the host's root as Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string FakePipeName(const std::string& prefix, int index) {
  // An out-of-range index yields the bare prefix; with prefix "T", index 2 gives "TIMAP".
  return index >= 0 && index < KindCount ? prefix + Kinds[index].pipeSuffix : prefix;
}

std::string FakeServiceName(const std::string& prefix, int index) {
  // Index 5 has a fixed name that ignores the prefix, since its table suffixes are empty.
  if (index == 5) return "VelmoraWebMail";
  return index >= 0 && index < KindCount ? prefix + Kinds[index].serviceSuffix : std::string();
}

std::string FakeWindowClass(int index) { return index >= 0 && index < KindCount ? Kinds[index].windowClass : ""; }

std::string FakeWindowCaption(int index) { return index >= 0 && index < KindCount ? Kinds[index].caption : ""; }

FakeServiceSet::FakeServiceSet(std::string prefix) : prefix_(std::move(prefix)) {
  // Runs first so leftovers from an earlier crashed run cannot make CreateService fail.
  RemoveLeftovers(prefix_);
  char temp[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH, temp);
  // For example "<temp>vmfakes-1234-1\", distinct per process id and counter value.
  folder_ = std::string(temp) + "vmfakes-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++g_counter) + "\\";
  ::CreateDirectoryA(folder_.c_str(), nullptr);
}

FakeServiceSet::~FakeServiceSet() {
  // Takes entries down in reverse order of adding; log files are deleted only once every fake is
  // down.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    TakeDown(*it);
  for (const Entry& entry : entries_)
    ::DeleteFileA(entry.logPath.c_str());
  ::RemoveDirectoryA(folder_.c_str());
}

void FakeServiceSet::RemoveLeftovers(const std::string& prefix) {
  const ScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  // Covers all six kinds, whether or not they were added; the registry key is deleted even when
  // the manager cannot be opened.
  for (int index = 0; index < KindCount; ++index) {
    if (manager.handle != nullptr) StopAndDelete(manager.handle, FakeServiceName(prefix, index));
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, LegacyKey(FakePipeName(prefix, index)).c_str());
  }
}

bool FakeServiceSet::Add(const FakeSetup& setup) {
  error_.clear();
  // Only one fake per kind index; error_ holds the reason whenever Add returns false.
  if (Find(setup.index) != nullptr) {
    error_ = "a fake of this kind exists already";
    return false;
  }
  Entry entry;
  entry.index = setup.index;
  entry.mode = setup.mode;
  // For example folder + "fake2.log"; any old file is deleted so stale records are not counted.
  entry.logPath = folder_ + "fake" + std::to_string(setup.index) + ".log";
  ::DeleteFileA(entry.logPath.c_str());

  std::string arguments = " --pipe " + Quote(FakePipeName(prefix_, setup.index)) + " --log " + Quote(entry.logPath) +
                          " --parent " + std::to_string(::GetCurrentProcessId());
  if (!setup.reply.empty()) arguments += " --reply " + ToHex(setup.reply);
  if (setup.silent) arguments += " --silent 1";
  if (setup.window)
    arguments +=
        " --class " + Quote(FakeWindowClass(setup.index)) + " --caption " + Quote(FakeWindowCaption(setup.index));
  if (setup.mode == FakeMode::Legacy) arguments += " --legacy 1";

  bool ok = true;
  // StoppedService registers the service without starting it, then falls through to also launch
  // the executable as a plain process.
  if (setup.mode == FakeMode::Service || setup.mode == FakeMode::StoppedService) {
    const ScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::string name = FakeServiceName(prefix_, setup.index);
    const std::string commandLine = Quote(FakeExecutable()) + " --service " + Quote(name) + arguments;
    // When the manager cannot be opened, the error reported is the one that OpenSCManager left
    // behind.
    const ScHandle service(manager.handle == nullptr
                               ? nullptr
                               : ::CreateServiceA(manager.handle, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                                  commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (service.handle == nullptr) {
      error_ = "CreateService " + name + " failed: " + std::to_string(::GetLastError());
      return false;
    }
    // Recorded before the start attempt so TakeDown deletes the registration if starting fails.
    entry.serviceName = name;
    if (setup.mode == FakeMode::Service) {
      if (!::StartServiceA(service.handle, 0, nullptr)) {
        error_ = "StartService " + name + " failed: " + std::to_string(::GetLastError());
        ok = false;
      } else if (!WaitForState(service.handle, SERVICE_RUNNING, SetupTimeout)) {
        error_ = "service " + name + " did not reach the running state";
        ok = false;
      }
    }
  }
  // Every mode except Service launches the executable directly.
  if (ok && setup.mode != FakeMode::Service) ok = StartProcess(entry, Quote(FakeExecutable()) + arguments);

  // The entry is stored even on failure so TakeDown can undo partial work, such as a created
  // service or a spawned process, before it is dropped.
  entries_.push_back(entry);
  if (!ok) {
    TakeDown(entries_.back());
    entries_.pop_back();
  }
  return ok;
}

// Uses default setups; stops at the first failure, leaving the earlier fakes in place.
bool FakeServiceSet::AddRunning(std::initializer_list<int> indexes) {
  for (const int index : indexes) {
    FakeSetup setup;
    setup.index = index;
    if (!Add(setup)) return false;
  }
  return true;
}

bool FakeServiceSet::StartProcess(Entry& entry, const std::string& commandLine) {
  const std::string eventName =
      "vmfake-ready-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++g_counter);
  // Manual-reset and unnamed elsewhere; the child receives the name through --ready.
  const HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  std::string line = commandLine + " --ready " + eventName;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessA may modify the command-line buffer, hence a writable std::string rather than a
  // literal.
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    error_ = "CreateProcess failed: " + std::to_string(::GetLastError());
    ::CloseHandle(ready);
    return false;
  }
  ::CloseHandle(info.hThread);
  // Stored before waiting so that on failure the caller's TakeDown still kills the process.
  entry.process = info.hProcess;
  const HANDLE waits[2] = {ready, info.hProcess};
  const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, SetupTimeout);
  ::CloseHandle(ready);
  // Only the ready event counts as success; an early process exit, a timeout or a failed wait all
  // fail.
  if (woke != WAIT_OBJECT_0) {
    error_ = "the fake process did not come up";
    return false;
  }
  return true;
}

// Clears serviceName and process once handled, so a second call does nothing for them; the legacy
// key delete is simply repeated.
void FakeServiceSet::TakeDown(Entry& entry) {
  if (!entry.serviceName.empty()) {
    const ScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager.handle != nullptr) StopAndDelete(manager.handle, entry.serviceName);
    entry.serviceName.clear();
  }
  if (entry.process != nullptr) {
    ::TerminateProcess(entry.process, 0);
    ::WaitForSingleObject(entry.process, 5000);
    ::CloseHandle(entry.process);
    entry.process = nullptr;
  }
  if (entry.mode == FakeMode::Legacy)
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, LegacyKey(FakePipeName(prefix_, entry.index)).c_str());
}

// Does nothing when no entry has the index.
void FakeServiceSet::Remove(int index) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->index != index) continue;
    TakeDown(*it);
    ::DeleteFileA(it->logPath.c_str());
    entries_.erase(it);
    return;
  }
}

// The pointer stays valid only until entries_ next changes.
const FakeServiceSet::Entry* FakeServiceSet::Find(int index) const {
  for (const Entry& entry : entries_)
    if (entry.index == index) return &entry;
  return nullptr;
}

std::string FakeServiceSet::LogPath(int index) const {
  const Entry* entry = Find(index);
  return entry != nullptr ? entry->logPath : std::string();
}

std::vector<LogRecord> FakeServiceSet::Records(int index) const {
  const Entry* entry = Find(index);
  return entry != nullptr ? ReadLog(entry->logPath) : std::vector<LogRecord>();
}

bool FakeServiceSet::WaitForRecords(int index, std::size_t count, DWORD timeoutMs) const {
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Re-reads the whole log on each 5 ms poll; an unknown index always reads as empty.
    if (Records(index).size() >= count) return true;
    if (::GetTickCount() - start > timeoutMs) return false;
    ::Sleep(5);
  }
}

}  // namespace fake
