/*
 * Sends alias and mailbox clash checks to the database library when the settings pick database
 * storage and it is loaded, treats them as clash-free when database storage is picked but not
 * loaded, and otherwise walks each domain's account file. The file walk goes through WalkAccounts,
 * which hands the visitor a copy of each record and stops at the first one it flags. Group files
 * come from one process-wide cache, keyed by lower-cased path and parsed again when the file's
 * time or size changes. The file also splits addresses, applies default.ini, sums mailbox message
 * files and decides whether a folder may be deleted.
 */
#include "core/lists/AccountLists.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "core/accounts/AccountHooks.h"
#include "core/accounts/AccountStore.h"
#include "core/config/ConfigFiles.h"
#include "core/config/ConfigStore.h"
#include "core/db/DbInterface.h"
#include "core/db/DbLibrary.h"
#include "core/domains/DomainBindings.h"
#include "core/domains/DomainTable.h"
#include "core/lists/Defaults.h"
#include "core/mime/HeaderText.h"
#include "core/platform/Files.h"
#include "core/util/PathText.h"
#include "core/util/Text.h"

namespace core {
namespace {

constexpr std::uint8_t DatabaseStorageMode = 2;
constexpr FieldRef MailboxCheckOff = ConfigField("FullAddressLogin");

enum class Mode { Files, Database, Nowhere };

Mode StorageMode() {
  // Any storage byte other than 2 means the account files.
  if (GetU8(Settings().data(), cfg::StorageMode) != DatabaseStorageMode) return Mode::Files;
  // Database storage picked but the library not loaded gives Nowhere, which the callers treat as
  // no clash.
  return IsDBLoaded() ? Mode::Database : Mode::Nowhere;
}

class CachedGroupFiles final : public GroupFiles {
 public:
  // The time and size are taken before the file is read. If the file changes in between, the
  // stored version is the older one, so the next call sees a difference and parses it again.
  Parsed Read(std::string_view name) override {
    const std::string path = ConfigFilePath(name);
    const FileVersion version = GetFileTimeSize(path);
    std::lock_guard<std::mutex> guard(mutex_);
    // Lower-casing the key lets paths that differ only in case share one entry; the first lookup
    // creates an empty entry.
    Entry& entry = files_[LowerCase(path)];
    if (entry.parsed != nullptr && entry.version == version) return entry.parsed;
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines)) {
      // On a failed read the entry is cleared, so an old parse is never served for a file that can
      // no longer be read.
      entry = Entry{};
      return nullptr;
    }
    entry.version = version;
    entry.parsed = ParseGroupFile(lines);
    return entry.parsed;
  }

 private:
  // A file is parsed again only when its full last-write time or size changed.
  struct Entry {
    FileVersion version;
    Parsed parsed;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> files_;
};

// Guards g_domainAdminRights, which ApplyDefaultsIni writes and DomainAdminRights reads.
std::mutex g_rightsMutex;
std::string g_domainAdminRights;

// Walks a domain's accounts; false when its account file exists but could
// not be walked (the callers count that as a conflict).
template <typename Visit>
bool WalkAccounts(const std::string& domain, Visit visit) {
  std::string folder;
  // A domain with no folder, or with no users.cfg, counts as walked with no accounts.
  if (!DomainFolder(domain, folder)) return true;
  if (!FileExists(folder + "users.cfg")) return true;
  std::vector<std::uint8_t> block(AccountEnumerationSize);
  if (!InitUsers(domain, block.data(), "", 0, 0)) return false;
  AccountRecordBytes record{};
  // NextUser returns 0 while it yields a record; only the record's leading bytes are copied out
  // for the visitor.
  while (NextUser(block.data()) == 0) {
    std::copy(block.begin(), block.begin() + AccountRecordSize, record.begin());
    // The visitor returns true to stop early; DoneUsers still runs after the loop.
    if (visit(record)) break;
  }
  DoneUsers(block.data());
  return true;
}

// Gives the full, lower-case, backslash-only form with a trailing backslash, such as "c:/Mail/Box"
// to "c:\mail\box\". When GetFullPathNameA fails or needs a larger buffer, the path is used as
// given.
std::string FullLower(const std::string& path) {
  char buffer[MAX_PATH * 2] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  std::string full = length > 0 && length < sizeof buffer ? std::string(buffer, length) : path;
  full = LowerCase(full);
  for (char& c : full)
    c = c == '/' ? '\\' : c;
  if (!full.empty() && full.back() != '\\') full += '\\';
  return full;
}

}  // namespace

// One function-local instance, so every caller shares the same cache.
GroupFiles& ConfigGroupFiles() {
  static CachedGroupFiles files;
  return files;
}

void InstallListHooks() { SetAccountGroupTest(GroupTestOver(ConfigGroupFiles())); }

// True when no account of the domain has an alias list that the new aliases match. False on a
// clash, on an account file that cannot be walked, or on any exception.
bool CheckNewAlias(std::string_view domainName, std::string_view aliases) {
  try {
    switch (StorageMode()) {
      case Mode::Database:
        return DbCheckNewAlias(std::string(domainName).c_str(), std::string(aliases).c_str());
      case Mode::Nowhere:
        return true;
      case Mode::Files:
        break;
    }
    const ListMatcher matcher(aliases, GroupTestOver(ConfigGroupFiles()));
    bool conflict = false;
    // The walk stops at the first matching record, which leaves conflict true.
    if (!WalkAccounts(LowerCase(domainName), [&](const AccountRecordBytes& record) {
          conflict = matcher.Matches(FieldText(record.data(), account::AliasList));
          return conflict;
        }))
      return false;
    return !conflict;
  } catch (...) {
    return false;
  }
}

// True means a clash: another domain's account with the same mailbox name (case ignored) and the
// same password, or such an account in this domain whose alias list the given aliases do not
// match. Returns false without looking when the setting turns the check off or the password is
// empty.
bool CheckForMailbox(std::string_view mailbox, std::string_view password, std::string_view aliases, int domainIndex) {
  try {
    if (GetU8(Settings().data(), MailboxCheckOff) != 0 || password.empty()) return false;
    const std::string name = DomainListGetName(domainIndex);
    switch (StorageMode()) {
      case Mode::Database:
        return DbCheckForMailbox(std::string(mailbox).c_str(), std::string(password).c_str(),
                                 std::string(aliases).c_str(), UsesDomainBinding(), name.c_str());
      case Mode::Nowhere:
        return false;
      case Mode::Files:
        break;
    }
    // An empty binding means the domain is unbound, so every domain, its own included, is
    // searched.
    const std::string binding = ReadDomainBind(domainIndex);
    const bool bound = !binding.empty();
    const ListMatcher self(aliases, GroupTestOver(ConfigGroupFiles()));
    const int count = static_cast<int>(CountDomains());
    for (int l = 0; l < count; ++l) {
      // A bound domain shares mailbox names only with the other domains on
      // its addresses; an unbound one with every domain.
      if (bound && (l == domainIndex || !MatchStringLists(ReadDomainBind(l), binding))) continue;
      bool conflict = false;
      const bool walked = WalkAccounts(DomainListGetName(l), [&](const AccountRecordBytes& record) {
        if (!SameText(FieldText(record.data(), account::MailboxName), mailbox)) return false;
        if (FieldText(record.data(), account::Password) != password) return false;
        conflict = l != domainIndex || !self.Matches(FieldText(record.data(), account::AliasList));
        return conflict;
      });
      // An account file that cannot be walked counts as a clash, as does any exception below.
      if (conflict || !walked) return true;
    }
    return false;
  } catch (...) {
    return true;
  }
}

// Splits at the first '@' of the extracted address. With no '@', the whole address becomes the
// alias and the domain is the first in the domain list.
void SplitEmailAddress(std::string_view address, std::string& alias, std::string& domain) {
  const std::string bare = ExtractEmailAddress(address, true);
  const std::size_t at = bare.find('@');
  if (at != std::string::npos) {
    alias = bare.substr(0, at);
    domain = bare.substr(at + 1);
  } else {
    alias = bare;
    domain = DomainListGetName(0);
  }
}

void ApplyDefaultsIni(bool isAccount, std::uint8_t* record, bool globalOnly, std::string_view folder) {
  // With no folder given, default.ini is looked for in the parent of the config folder.
  std::string base = folder.empty() ? ConfigFolder() + "..\\" : std::string(folder);
  if (!base.empty() && base.back() != '\\') base += '\\';
  std::vector<std::string> lines;
  const bool read = ReadTextLines(base + "default.ini", lines);
  // In globalOnly mode only the shared domain-admin rights are set (empty when the file is
  // unreadable), and the record is left untouched.
  if (globalOnly) {
    std::lock_guard<std::mutex> guard(g_rightsMutex);
    g_domainAdminRights = read ? DomainAdminRightsOf(lines) : std::string();
    return;
  }
  // An unreadable file still goes through ApplyDefaultLines, with no lines.
  if (record != nullptr) ApplyDefaultLines(isAccount, record, read ? lines : std::vector<std::string>{});
}

std::string DomainAdminRights() {
  std::lock_guard<std::mutex> guard(g_rightsMutex);
  return g_domainAdminRights;
}

void WriteMailboxDomainFile(const AccountRecordBytes& record, std::string_view text) {
  const std::string folder = GetMailboxPath(FieldText(record.data(), account::MailboxPath), false, {});
  const std::string file = folder + "domain.dat";
  // An existing domain.dat is never overwritten; the text is cut to 95 characters and ends in
  // CRLF.
  if (FileExists(file)) return;
  ForceDirectory(folder);
  const std::string line = CutTo(text, 95) + "\r\n";
  WriteFileAtomic(file, line.data(), line.size());
}

// Adds to the caller's size and count and only ever lowers oldest, so the caller sets their
// starting values. Only names that contain ".imap" or ".tmp" anywhere are counted.
void GetMailboxSize(const std::string& folder, std::uint64_t& size, std::uint32_t& count, std::uint32_t& oldest) {
  // An explicit stack of folders instead of recursion; each popped folder is listed with "*".
  std::vector<std::string> pending{NormalizePath(folder, true, false)};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAA entry{};
    const UniqueFindHandle search(::FindFirstFileA((current + "*").c_str(), &entry));
    if (!search) continue;
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      // Links are counted as nothing and never entered.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        pending.push_back(current + name + "\\");
        continue;
      }
      if (name.find(".imap") == std::string::npos && name.find(".tmp") == std::string::npos) continue;
      // The two 32-bit halves form the 64-bit file size.
      size += static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
      ++count;
      FILETIME local{};
      WORD date = 0, time = 0;
      if (::FileTimeToLocalFileTime(&entry.ftLastWriteTime, &local) && ::FileTimeToDosDateTime(&local, &date, &time)) {
        // The DOS date goes in the high 16 bits and the time in the low 16, so a smaller number is
        // an earlier time. A file whose time cannot be converted leaves oldest as it is.
        const std::uint32_t stamp = static_cast<std::uint32_t>(date) << 16 | time;
        if (stamp < oldest) oldest = stamp;
      }
    } while (::FindNextFileA(search.get(), &entry));
  }
}

bool IsDeletableMailboxFolder(const std::string& folder) {
  if (!IsDeletableFolder(folder)) return false;
  const std::string target = FullLower(folder);
  for (const std::string& kept : {RootFolder(), ConfigFolder(), MailRootFolder()}) {
    if (kept.empty()) continue;
    // At or above a folder of ours: that folder would go with it.
    const std::string protectedFolder = FullLower(kept);
    // Both sides end in a backslash, so "c:\mail\" protects "c:\mail\root\" but not
    // "c:\mailroot\".
    if (protectedFolder.compare(0, target.size(), target) == 0) return false;
  }
  return true;
}

}  // namespace core
