/*
 * Reads the setting-names file and writes the text it ships with. Parse splits a file image into
 * lines and keeps each one ParseSettingLine accepts as a lower-case name, an id and a value kind.
 * FindSettingName resolves a command in one of two ways: by its leading number, preferring rows
 * that carry the asking class's prefix, or by its exact lower-case name. SettingConstantsText
 * works in the other direction: it walks the four field tables in SettingClasses order and writes
 * one line per row, prefixed the way lookup by number expects.
 */
#include "api/automation/SettingNames.h"

#include <span>

#include "core/config/SettingTables.h"
#include "core/util/Numbers.h"
#include "core/util/Text.h"

namespace api::automation {

std::vector<std::string> NamesFileCandidates(std::string_view root) {
  std::string base(root);
  if (!base.empty() && base.back() != '\\') base += '\\';
  const std::string file(NamesFileName);
  // For root "C:\Srv" the candidates are C:\Srv\API\Include\APIConst.inc, then
  // C:\Srv\..\API\APIConst.inc, then C:\Srv\APIConst.inc; an empty root gets no separator and
  // yields relative paths.
  return {base + "API\\Include\\" + file, base + "..\\API\\" + file, base + file};
}

bool IsFullFolderPath(std::string_view root) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (root.size() >= 3 && letter(root[0]) && root[1] == ':' && root[2] == '\\') return true;
  // A UNC root needs exactly two leading backslashes, so "\\\x" is refused, and a bare "\\" fails
  // the length test.
  return root.size() >= 3 && root[0] == '\\' && root[1] == '\\' && root[2] != '\\';
}

bool ParseSettingLine(std::string_view raw, SettingName& out) {
  // Both markers are tested on the raw text, and the "//" may stand anywhere, even before the "=".
  if (raw.find('=') == std::string_view::npos || raw.find("//") == std::string_view::npos) return false;
  const std::string line = core::LowerCase(raw);
  std::string name = core::CutTo(core::GetDelimitedWord(line, 0, '='), MaxNameLength);
  // An empty name would make every empty command mean this row.
  if (name.empty()) return false;
  // When the value text holds a '$' anywhere, it is read by HexToInt instead of TextToInt.
  const std::string value = core::GetDelimitedWord(core::GetDelimitedWord(line, 1, '='), 0, ';');
  out.name = std::move(name);
  out.id =
      value.find('$') != std::string::npos ? static_cast<std::int32_t>(core::HexToInt(value)) : core::TextToInt(value);
  // The whole lowered line, comment included, is searched for " string" and then " date", so any
  // other word such as "boolean" gives Integer.
  out.kind = line.find(" string") != std::string::npos ? ValueKind::Text
             : line.find(" date") != std::string::npos ? ValueKind::Date
                                                       : ValueKind::Integer;
  return true;
}

SettingNameTable SettingNameTable::Parse(std::string_view image) {
  SettingNameTable table;
  std::size_t start = 0;
  while (start < image.size()) {
    // Either CR or LF ends a line, so a CRLF pair leaves an empty piece between them, which the
    // end > start test skips.
    std::size_t end = image.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = image.size();
    SettingName row;
    if (end > start && ParseSettingLine(image.substr(start, end - start), row)) table.rows_.push_back(std::move(row));
    // At the last line end equals size, so start becomes size + 1 and the loop stops.
    start = end + 1;
  }
  return table;
}

namespace {

struct SettingClass {
  core::SettingFamily family;
  std::string_view prefix;  // with its "_"
};
// This order sets the order of the sections in SettingConstantsText.
constexpr SettingClass SettingClasses[] = {{core::SettingFamily::Config, "config_"},
                                           {core::SettingFamily::Domain, "domain_"},
                                           {core::SettingFamily::Account, "account_"},
                                           {core::SettingFamily::RemoteAccount, "remote_"}};

bool HasClassPrefix(std::string_view name) {
  for (const SettingClass& c : SettingClasses)
    if (name.starts_with(c.prefix)) return true;
  return false;
}

// The prefix of the names of one class's rows, as the shipped file writes them.
std::string_view ClassPrefix(core::SettingFamily family) {
  for (const SettingClass& c : SettingClasses)
    if (c.family == family) return c.prefix;
  return {};
}

}  // namespace

const SettingName* SettingNameTable::FindSettingName(std::string_view command, core::SettingFamily family) const {
  // Anything past MaxCommandLength is dropped before either kind of match.
  command = command.substr(0, MaxCommandLength);
  if (command.empty()) return nullptr;
  if (command.front() >= '0' && command.front() <= '9') {
    // For "12" asked by a domain, a domain_ row with id 12 returns at once; otherwise the first
    // unprefixed row with id 12 is returned. A config_ row with id 12 is never returned.
    const std::int32_t id = core::TextToInt(command);
    const std::string_view own = ClassPrefix(family);
    const SettingName* classless = nullptr;
    for (const SettingName& row : rows_) {
      if (row.id != id) continue;
      if (row.name.starts_with(own)) return &row;
      if (classless == nullptr && !HasClassPrefix(row.name)) classless = &row;
    }
    return classless;
  }
  // Rows were lowered when parsed, so lowering the command makes the match case-insensitive.
  const std::string name = core::LowerCase(command);
  for (const SettingName& row : rows_)
    if (row.name == name) return &row;
  return nullptr;
}

namespace {

// "MaxMessageSize" -> "max_message_size", "DomainMBLimit" -> "domain_mb_limit".
std::string SnakeCase(std::string_view name) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // An underscore goes before an upper-case letter that follows a lower-case letter or a digit,
    // or that ends an acronym. In DomainMBLimit the 'L' follows 'B' and precedes 'i', so it gets
    // one, while 'B', followed by 'L', does not.
    if (upper(c) && i > 0 &&
        (lowerOrDigit(name[i - 1]) || (upper(name[i - 1]) && i + 1 < name.size() && lowerOrDigit(name[i + 1]) &&
                                       !(name[i + 1] >= '0' && name[i + 1] <= '9'))))
      out += '_';
    out += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string_view KindWord(core::SettingFamily family, const core::FieldDef& row) {
  // An Alias row takes its word from the field its id names in the same family; if that field is
  // not found, the word is "integer".
  const core::FieldDef* field = row.kind == core::FieldKind::Alias ? core::FindSettingField(family, row.id) : &row;
  if (field == nullptr) return "integer";
  if (core::IsTextKind(field->kind) || field->kind == core::FieldKind::Block ||
      field->kind == core::FieldKind::ConfigFolder || field->kind == core::FieldKind::FixedText)
    return "string";
  if (field->kind == core::FieldKind::Date) return "date";
  return field->kind == core::FieldKind::Bool ? "boolean" : "integer";
}

}  // namespace

std::string SettingConstantsText() {
  std::string text =
      "// Setting names for GetProperty and SetProperty of the automation objects.\r\n"
      "// config_ names belong to the API object, domain_ to domains, account_ to\r\n"
      "// accounts and remote_ to remote accounts. Generated from the setting tables.\r\n";
  for (const SettingClass& c : SettingClasses) {
    for (const core::FieldDef& row : core::FieldTable(c.family)) {
      // Rows with a negative id or no name cannot be looked up and are left out.
      if (row.id < 0 || row.name.empty()) continue;
      std::string name = SnakeCase(row.name);
      // "DomainName" in the domain table is domain_name, not domain_domain_name.
      const std::string own(c.prefix);
      if (!name.starts_with(own)) name = own + name;
      // An integer config field MaxMessageSize with id 5 gives "config_max_message_size = 5; //
      // integer".
      text += name + " = " + std::to_string(row.id) + "; // " + std::string(KindWord(c.family, row)) + "\r\n";
    }
  }
  return text;
}

}  // namespace api::automation
