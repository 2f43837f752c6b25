/*
 * Builds the default connection texts. The folder of the module holding this code leads, through
 * path.cfg and ConfigFolderOf, to mail.db. Under Wine that path becomes a host path, and one text
 * is built for each of two SQLite ODBC driver names.
 */
#include "backend/Location.h"

#include <windows.h>

#include <fstream>

#include "backend/RecordText.h"
#include "core/platform/LibraryBinder.h"

namespace backend {

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives empty text, because gcount is then zero.
  std::string text(65536, '\0');  // path.cfg is a handful of lines; more is not one
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

}  // namespace

std::string InstallFolder() {
  HMODULE self = nullptr;
  char path[MAX_PATH + 1] = {};
  // Taking this function's address finds the DLL itself rather than the host executable, and the
  // unchanged refcount needs no FreeLibrary.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&InstallFolder), &self)) {
    return std::string();
  }
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  // A length of MAX_PATH means the name was cut short, so it is treated as a failure.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folder(path, length);
  // The trailing backslash is kept; with no backslash, npos + 1 is zero and the whole string is
  // erased.
  folder.erase(folder.find_last_of('\\') + 1);
  return folder;
}

std::string DriverPath(const std::string& windowsPath) {
  // Only Wine's kernel32 has it; on Windows the path goes as it stands.
  using UnixName = char*(CDECL*)(const WCHAR*);
  UnixName toUnix = nullptr;
  if (const HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
    core::EntryBinder binder(kernel);
    binder.Optional("wine_get_unix_file_name", toUnix);
  }
  if (toUnix == nullptr) return windowsPath;
  const int wide = MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
  if (wide <= 0) return windowsPath;
  std::wstring name(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, name.data(), wide);
  char* unixName = toUnix(name.c_str());
  if (unixName == nullptr) return windowsPath;
  std::string result(unixName);
  // The Wine name is freed from the process heap once it has been copied.
  HeapFree(GetProcessHeap(), 0, unixName);
  return result;
}

std::vector<std::string> DefaultConnectionTexts() {
  const std::string install = InstallFolder();
  if (install.empty()) return {};
  const std::string config = ConfigFolderOf(install, SplitLines(ReadSmallFile(install + "path.cfg")));
  const std::string database = DriverPath(config + "mail.db");
  return {"Driver={SQLite3};Database=" + database, "Driver={SQLite3 ODBC Driver};Database=" + database};
}

}  // namespace backend
