/*
 * Expands system variables in a message file through a MessageFileEnvironment, which reads each
 * header, body form, attachment list, clock value and locale text lazily and caches it for one
 * expansion. ApplySystemVariables writes the expanded lines to a new temporary file and swaps it
 * over the message only when expansion succeeded. Two process-wide atomic hooks can be set at any
 * time: an attachment-names source and a clock, where null means empty names and the system's
 * local time. Date texts come from the user's default locale through one shared WindowsDateLocale.
 * InstallVariableHooks registers ApplySystemVariables as the hook.
 */
#include "core/variables/SystemVariables.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/config/ConfigStore.h"
#include "core/config/SettingsRecord.h"
#include "core/messages/MailboxFiles.h"
#include "core/mime/MailDate.h"
#include "core/mime/MessageFiles.h"
#include "core/mime/MessageHeaders.h"
#include "core/platform/Handles.h"
#include "core/platform/System.h"
#include "core/util/Text.h"

namespace core {
namespace {

// The temporary folder may lie on another volume; the message is replaced
// in one step, so a failed move leaves it as it was.
constexpr DWORD ReplaceFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

// Loaded on each use, so a source set later also applies to environments that already exist.
std::atomic<AttachmentNamesSource> g_attachmentNames{nullptr};
std::atomic<VariableClock> g_clock{nullptr};

// LocalTime carries no weekday, so one is computed here. Fields are narrowed to WORD without a
// range check.
SYSTEMTIME ToSystemTime(const LocalTime& t) {
  SYSTEMTIME s{};
  s.wYear = static_cast<WORD>(t.year);
  s.wMonth = static_cast<WORD>(t.month);
  s.wDayOfWeek = static_cast<WORD>(DayOfWeek(t.year, t.month, t.day));
  s.wDay = static_cast<WORD>(t.day);
  s.wHour = static_cast<WORD>(t.hour);
  s.wMinute = static_cast<WORD>(t.minute);
  s.wSecond = static_cast<WORD>(t.second);
  s.wMilliseconds = static_cast<WORD>(t.millisecond);
  return s;
}

// A text of the locale API: asked for its size first, so any length fits.
template <typename Call>
std::string LocaleCall(Call call) {
  // The first call, with no buffer, returns the size including the terminating zero. For example,
  // a 10-character text gives 11, the buffer holds 11, and got - 1 keeps the 10 characters.
  const int size = call(nullptr, 0);
  if (size <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(size));
  const int got = call(buffer.data(), size);
  // A failing second call (got 0) gives an empty text rather than a truncated one.
  return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got - 1)) : std::string();
}

class WindowsDateLocale final : public DateLocale {
 public:
  // Both date patterns go to GetDateFormatA; every other pattern goes to GetTimeFormatA, and only
  // ShortTime drops the seconds.
  std::string Format(Pattern pattern, const LocalTime& time) override {
    const SYSTEMTIME s = ToSystemTime(time);
    if (pattern == Pattern::ShortDate || pattern == Pattern::LongDate) {
      const DWORD flags = pattern == Pattern::ShortDate ? DATE_SHORTDATE : DATE_LONGDATE;
      return LocaleCall(
          [&](char* b, int n) { return ::GetDateFormatA(LOCALE_USER_DEFAULT, flags, &s, nullptr, b, n); });
    }
    const DWORD flags = pattern == Pattern::ShortTime ? TIME_NOSECONDS : 0;
    return LocaleCall([&](char* b, int n) { return ::GetTimeFormatA(LOCALE_USER_DEFAULT, flags, &s, nullptr, b, n); });
  }
  std::string DayName(int dayOfWeek, bool full) override {
    if (dayOfWeek < 0 || dayOfWeek > 6) return {};
    // The locale counts from Monday (1) to Sunday (7).
    const LCTYPE first = full ? LOCALE_SDAYNAME1 : LOCALE_SABBREVDAYNAME1;
    // The locale's day-name constants are consecutive. For example, dayOfWeek 0 maps to (0+6)%7 =
    // 6, the seventh name (Sunday), and 1 maps to 0 (Monday).
    return Info(first + static_cast<LCTYPE>((dayOfWeek + 6) % 7));
  }
  std::string MonthName(int month, bool full) override {
    if (month < 1 || month > 12) return {};
    // Month 3 adds offset 2 to the first month-name constant, selecting the third name.
    return Info((full ? LOCALE_SMONTHNAME1 : LOCALE_SABBREVMONTHNAME1) + static_cast<LCTYPE>(month - 1));
  }
  std::string DateSeparator() override { return Info(LOCALE_SDATE); }
  std::string TimeSeparator() override { return Info(LOCALE_STIME); }
  std::string Designator(bool afternoon) override { return Info(afternoon ? LOCALE_S2359 : LOCALE_S1159); }

 private:
  static std::string Info(LCTYPE type) {
    return LocaleCall([&](char* b, int n) { return ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, b, n); });
  }
};

// The initializer order matches the fields ToSystemTime reads: year through millisecond.
LocalTime SystemNow() {
  SYSTEMTIME s{};
  ::GetLocalTime(&s);
  return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

// A message file as the variables see it. What the message says is read
// once per run: the header block on first use, each header and body form
// from it or the file once.
class MessageFileEnvironment final : public VariableEnvironment {
 public:
  // The context is held by reference, so the environment must not outlive it. The message form is
  // derived once from the file name.
  explicit MessageFileEnvironment(const MessageContext& context)
      : context_(context), form_(MessageFormOf(context.messageFile)) {}

  const MessageContext& Context() override { return context_; }

  std::string Header(std::string_view name) override {
    // Trimming and lowering the name lets " Subject" and "subject" share one cache entry. The
    // lookup itself still uses the name as given.
    const std::string key = LowerCase(Trim(name));
    const auto cached = headers_.find(key);
    if (cached != headers_.end()) return cached->second;
    MemorySource source(HeaderBlockText());
    LineReader reader(source);
    // Whatever the read returns, including an empty text for an absent header, is cached, so each
    // key is parsed once.
    return headers_[key] = ReadMessageHeader(reader, name);
  }

  const std::string& HeaderBlockText() {
    // An empty block from a file that failed to open is cached too, so the open is not retried.
    if (!headerBlock_) headerBlock_ = ReadHeaderBlock();
    return *headerBlock_;
  }
  std::string HeaderBlock() override { return HeaderBlockText(); }

  std::string Body(std::string_view wantedType) override {
    const std::string key(wantedType);
    const auto cached = bodies_.find(key);
    if (cached != bodies_.end()) return cached->second;
    std::string text;
    std::int32_t lineIndex = 0;
    // The cache key is the wanted type exactly as given, without case folding, so differently
    // cased types are read separately.
    ReadMessageBody(context_.messageFile, text, 0, wantedType, lineIndex, form_);
    return bodies_[key] = text;
  }

  std::string AttachmentNames() override {
    const AttachmentNamesSource source = g_attachmentNames.load();
    if (source == nullptr) return {};
    // A cleared source answers empty even after a result was cached. Otherwise the source is
    // called once per environment.
    if (!attachmentNames_) attachmentNames_ = source(context_.messageFile);
    return *attachmentNames_;
  }

  LocalTime Now() override {
    const VariableClock clock = g_clock.load();
    // Not cached: each call reads the clock again, so two uses in one expansion can differ.
    return clock != nullptr ? clock() : SystemNow();
  }

  DateLocale& Dates() override { return SystemDateLocale(); }

  std::string RunCommand(const std::string& commandLine) override { return RunCommandVariable(commandLine); }

  std::unique_ptr<ByteSource> OpenFile(const std::string& name) override {
    auto file = std::make_unique<FileSource>();
    // A file that cannot be opened reaches the caller as null.
    if (!file->Open(name)) return nullptr;
    return file;
  }

 private:
  // The lines up to the first empty one, each with CRLF; in a ".tmp" file
  // unstuffed and ended by the end mark, in an ".imap" file after its header.
  std::string ReadHeaderBlock() const {
    std::string block;
    FileSource file;
    if (!file.Open(context_.messageFile)) return block;
    LineReader reader(file);
    // A stored file begins with a fixed-size header of its own, which is skipped before the
    // message lines.
    if (form_ == MessageForm::StoredFile) reader.SkipBytes(StoredFileHeaderBytes);
    std::string_view line;
    // Stops at the first empty line, which separates the headers from the body, or at end of
    // input.
    while (reader.ReadLineView(line) && !line.empty()) {
      if (form_ == MessageForm::Stuffed) {
        if (line == ".") break;
        // A lone "." ends a stuffed message, and one leading dot is removed, so "..x" becomes
        // ".x".
        if (line[0] == '.') line.remove_prefix(1);
      }
      block.append(line);
      block += "\r\n";
    }
    return block;
  }

  const MessageContext& context_;
  const MessageForm form_;
  std::optional<std::string> headerBlock_;
  std::optional<std::string> attachmentNames_;
  std::map<std::string, std::string> headers_;
  std::map<std::string, std::string> bodies_;
};

}  // namespace

DateLocale& SystemDateLocale() {
  // Built on first use and shared by every environment.
  static WindowsDateLocale locale;
  return locale;
}

void ExpandSystemVariables(const MessageContext& context, std::string_view line, bool& keep, std::string& out,
                           ByteSink* output) {
  // A new environment per call, so its caches last for this one line only.
  MessageFileEnvironment env(context);
  ExpandSystemVariables(env, line, keep, out, output);
}

std::string ExpandSystemVariablesText(const MessageContext& context, std::string_view line) {
  MessageFileEnvironment env(context);
  return ExpandSystemVariablesText(env, line);
}

bool ApplySystemVariables(MessageContext& context) {
  try {
    const std::string tempFolder = TempRootFolder();
    // Nothing is written to a relative folder: wherever the host runs.
    if (context.messageFile.empty() || !IsAbsolutePath(tempFolder)) return false;
    const std::string temporary = NewMessageFileName(tempFolder, ".tmp");
    if (temporary.empty()) return false;

    bool expanded = false;
    {
      FileSource message;
      if (!message.Open(context.messageFile)) return false;
      // CREATE_NEW fails if the name already exists, so no existing file is overwritten. Share
      // mode 0 keeps other openers out while writing.
      UniqueHandle target(
          ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!target) return false;
      try {
        MessageFileEnvironment env(context);
        FileSink sink(target.get());
        expanded = ExpandMessageLines(env, message, sink, MessageFormOf(context.messageFile) == MessageForm::Stuffed);
      } catch (...) {
        expanded = false;
      }
    }  // both files closed before the replace
    // Both handles were closed by the scope above; an open handle to either file would make the
    // replace fail.
    if (expanded && ::MoveFileExA(temporary.c_str(), context.messageFile.c_str(), ReplaceFlags)) return true;
    ::DeleteFileA(temporary.c_str());
    return false;
  } catch (...) {
    return false;
  }
}

std::string RunCommandVariable(const std::string& commandLine) {
  try {
    // "%%Exec cmd%%" hands over " cmd": the blanks in front name no program.
    const std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::uint32_t exitCode = 0;
    std::string output;
    // Runs hidden. The exit code is not checked, so the output is returned whatever the command's
    // result; only a failure to run yields empty.
    if (!ExecuteAndCapture(commandLine.substr(start), exitCode, SW_HIDE, output)) return {};
    return output;
  } catch (...) {
    return {};
  }
}

void SetAttachmentNamesSource(AttachmentNamesSource source) { g_attachmentNames.store(source); }

void SetVariableClock(VariableClock clock) { g_clock.store(clock); }

void InstallVariableHooks() { SetSystemVariablesHook(&ApplySystemVariables); }

}  // namespace core
