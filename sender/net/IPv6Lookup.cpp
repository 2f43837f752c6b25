/*
 * Keeps the process-wide IPv6 settings behind a reader/writer lock and binds getaddrinfo and
 * freeaddrinfo once per process, from ws2_32.dll or else from wship6.dll in the system folder. A
 * hook can replace the look-up half of that pair. LookupIPv6Address reads the settings, asks the
 * first configured DNS server for an AAAA record and returns the first answer as text.
 * IPv6Functions returns an empty pair until LoadIPv6Functions has succeeded.
 */
#include "sender/net/IPv6Lookup.h"

#include <atomic>
#include <mutex>

#include "core/platform/Handles.h"
#include "core/platform/LibraryBinder.h"
#include "core/util/NetText.h"
#include "core/util/Text.h"
#include "sender/net/DnsQuery.h"

namespace sender {

namespace {

// Seconds each AAAA query may wait for its server before LookupIPv6Address gives up with an empty
// answer.
constexpr std::uint32_t LookupTimeoutSeconds = 5;

SRWLOCK g_settingsLock = SRWLOCK_INIT;
IPv6Settings g_settings;

std::mutex g_bindLock;
std::atomic<GetAddrInfoFunction> g_getAddrInfo{nullptr};
std::atomic<FreeAddrInfoFunction> g_freeAddrInfo{nullptr};
std::atomic<GetAddrInfoFunction> g_getAddrInfoHook{nullptr};

struct AddressInfoEntries {
  GetAddrInfoFunction getAddrInfo = nullptr;
  FreeAddrInfoFunction freeAddrInfo = nullptr;
};

// Both or neither: a look-up without its release would leak every answer.
bool BindAddressInfo(HMODULE module, AddressInfoEntries& entries) {
  core::EntryBinder binder(module);
  binder.Required("getaddrinfo", entries.getAddrInfo);
  binder.Required("freeaddrinfo", entries.freeAddrInfo);
  return binder.complete();
}

}  // namespace

void SetIPv6Settings(bool enabled, std::string_view dnsServers) {
  core::ExclusiveSrwGuard guard(g_settingsLock);
  g_settings.enabled = enabled;
  g_settings.dnsServers.assign(dnsServers);
}

IPv6Settings GetIPv6Settings() {
  core::SharedSrwGuard guard(g_settingsLock);
  return g_settings;
}

bool LoadIPv6Functions() {
  // Double-checked binding: after the first success the unlocked test answers every call, and the
  // test repeated under g_bindLock stops two first callers from both binding.
  if (g_getAddrInfo.load() != nullptr) return true;
  std::lock_guard<std::mutex> lock(g_bindLock);
  if (g_getAddrInfo.load() != nullptr) return true;
  // The library links ws2_32.dll, which has both on every supported system.
  AddressInfoEntries entries;
  HMODULE module = ::GetModuleHandleA("ws2_32.dll");
  if (module == nullptr || !BindAddressInfo(module, entries)) {
    // The older systems' helper, by full path only: a bare name would
    // search the current folder first.
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    core::UniqueModule helper(::LoadLibraryA((std::string(folder, length) + "\\wship6.dll").c_str()));
    if (!helper || !BindAddressInfo(helper.get(), entries)) return false;
    helper.release();  // kept loaded for the life of the process
  }
  // The release is stored before the look-up, so a thread that sees a non-null g_getAddrInfo, as
  // IPv6Functions tests it, also sees its freeAddrInfo.
  g_freeAddrInfo.store(entries.freeAddrInfo);
  g_getAddrInfo.store(entries.getAddrInfo);
  return true;
}

AddressInfoFunctions IPv6Functions() {
  AddressInfoFunctions functions;
  functions.getAddrInfo = g_getAddrInfo.load();
  if (functions.getAddrInfo == nullptr) return functions;
  // The hook only takes effect once the real pair is bound, and it replaces only the look-up; the
  // release stays the bound one.
  if (const GetAddrInfoFunction hook = g_getAddrInfoHook.load()) functions.getAddrInfo = hook;
  functions.freeAddrInfo = g_freeAddrInfo.load();
  return functions;
}

void SetGetAddrInfoHook(GetAddrInfoFunction hook) { g_getAddrInfoHook.store(hook); }

std::string LookupIPv6Address(std::string_view hostName) {
  // The text is copied under the shared lock, so a concurrent SetIPv6Settings cannot change it
  // while it is parsed.
  const std::string servers = GetIPv6Settings().dnsServers;
  if (servers.empty()) return {};
  std::string address, serverName;
  std::uint16_t port = 53;
  // Only the first ';'-separated server is asked, and an item without its own port keeps the
  // default 53.
  core::ParseHostPort(core::GetDelimitedItem(servers, 0, ';'), 53, address, port, serverName);
  DnsQuery query;
  query.SetTimeout(LookupTimeoutSeconds);
  query.SetServer(address, port, serverName);
  // No reply, a non-zero response code or a reply without AAAA records all give the empty string,
  // the same answer as having no servers configured.
  if (!query.QueryAAAA(core::CutTo(hostName, core::ShortTextLength)) || query.Header().responseCode != 0 ||
      query.Result().aaaa.empty()) {
    return {};
  }
  return core::IPv6AddressToText(query.GetAAAAAnswer(0));
}

}  // namespace sender
