/*
 * Helpers shared by the exported functions: bounded reads of caller text, checks and zero-filled
 * writes of caller buffers, domain lookup, and the mail-folder checks behind deleting a domain.
 * FullFolderKey turns a folder into a lower-case full path ending in a backslash, so
 * MailFolderInUse and DeleteMailFolderInside can compare folders by prefix. RunAfterwards sends
 * the notices that a change recorded once the change is over.
 */
#include "api/ExportSupport.h"

#include <windows.h>

#include <cstring>

#include "core/accounts/AccountStore.h"
#include "core/auth/Authenticate.h"
#include "core/config/ConfigStore.h"
#include "core/control/ServiceControl.h"
#include "core/db/DbLibrary.h"
#include "core/domains/DomainTable.h"
#include "core/lists/AccountLists.h"
#include "core/platform/Files.h"
#include "core/util/Text.h"

namespace api {

std::string CallerText(const char* text, std::size_t max) {
  if (text == nullptr) return {};
  // Never read past max bytes: the caller's text may end there unterminated.
  return std::string(text, ::strnlen(text, max));
}

bool RecordUsable(const void* buffer, std::int32_t len, std::size_t size) {
  // A negative len never passes, and neither does a len below size: 100 for a size of 120 fails.
  return buffer != nullptr && len >= 0 && static_cast<std::size_t>(len) >= size;
}

std::int32_t PutText(const std::string& text, void* buffer, std::int32_t len) {
  // The whole buffer is zeroed first, so shorter text ends in zeros, but with len equal to the
  // size no terminator follows. Example: "ab" with len 5 gives a, b, 0, 0, 0 and answers 2.
  if (buffer == nullptr || len < 0 || static_cast<std::size_t>(len) < text.size()) return API_BAD_ARGUMENT;
  std::memset(buffer, 0, static_cast<std::size_t>(len));
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<std::int32_t>(text.size());
}

int DomainIndexOf(const std::string& name) { return core::DomainListFind(core::CutTo(name, CallerTextLength), true); }
int DomainIndexOf(const char* name) { return DomainIndexOf(CallerText(name)); }

bool DatabaseStorage() {
  // True only when the storage-mode setting equals 2 and the database library is loaded.
  return core::GetU8(core::Settings().data(), core::cfg::StorageMode) == 2 && core::IsDBLoaded();
}

std::string FullFolderKey(const std::string& folder) {
  char buffer[MAX_PATH * 2] = {};
  const DWORD length = ::GetFullPathNameA(folder.c_str(), sizeof buffer, buffer, nullptr);
  // Keeps the given text when the call fails (0) or the full path does not fit the buffer.
  std::string full = length > 0 && length < sizeof buffer ? std::string(buffer, length) : folder;
  full = core::LowerCase(full);
  for (char& c : full)
    c = c == '/' ? '\\' : c;
  // The trailing backslash makes prefixes match whole folders: "c:\mail\do\" is no prefix of
  // "c:\mail\dom\".
  if (!full.empty() && full.back() != '\\') full += '\\';
  return full;
}

bool MailFolderInUse(const std::string& folder, FolderUse use) {
  const std::string target = FullFolderKey(folder);
  const bool files = !DatabaseStorage();
  const int count = static_cast<int>(core::CountDomains());
  std::vector<std::uint8_t> block(core::AccountEnumerationSize);
  for (int i = 0; i < count; ++i) {
    const std::string domain = core::DomainListGetName(i);
    std::string domainFolder;
    if (files && (!core::DomainFolder(domain, domainFolder) || !core::FileExists(domainFolder + "users.cfg"))) continue;
    // A domain whose accounts cannot be listed counts as using the folder.
    if (!core::InitUsers(domain, block.data(), "", 0, 0)) return true;
    bool used = false;
    while (!used && core::NextUser(block.data()) == 0) {
      const std::string path = core::FieldText(block.data(), core::account::MailboxPath);
      if (block[0] != 0 || path.empty()) continue;
      const std::string other = FullFolderKey(core::GetMailboxPath(path, false, {}));
      // Inside means a mailbox at or under the target, such as "c:\mail\a\bob\" for "c:\mail\a\".
      // InsideOrAbove also counts a mailbox folder that holds the target.
      used = other.compare(0, target.size(), target) == 0 ||
             (use == FolderUse::InsideOrAbove && target.compare(0, other.size(), other) == 0);
    }
    core::DoneUsers(block.data());
    if (used) return true;
  }
  return false;
}

bool DeleteMailFolderInside(const std::string& folder) {
  const std::string mail = core::MailRootFolder();
  if (folder.empty() || mail.empty()) return false;
  const std::string target = FullFolderKey(folder);
  const std::string root = FullFolderKey(mail);
  // Only folders strictly below the mail root pass. The root itself fails the length test, and
  // "c:\mailx\" fails the prefix test against "c:\mail\".
  if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0) return false;
  const int count = static_cast<int>(core::DomainCount());
  for (int i = 0; i < count; ++i) {
    // A listed domain's own folder is never deleted. DeleteDomain unlists its domain before
    // calling, so that folder no longer matches here.
    if (FullFolderKey(mail + core::DomainListGetName(i) + "\\") == target) return false;
  }
  if (!core::IsDeletableFolder(folder) || !core::IsDeletableMailboxFolder(folder)) return false;
  return core::DeleteDirectory(folder, "*.*", true);
}

void RunAfterwards(const Afterwards& after) {
  if (after.notifyServices) UpdateConfigurationSession();
  if (after.pauseRefusal) core::PauseAfterRefusal();
  // Whatever the platform and whether or not the service runs.
  if (after.spamIndexNotice) core::SendServiceCommand(core::ServerSmtp, core::SpamIndexMessage, 0, false, 0);
}

}  // namespace api
