/*
 * Reads a folder of SpamAssassin-style rule files into a rule table (`rules_`, indexed by name in
 * `index_`) and a settings record (`settings_`). `LoadSpamAssassinRules` holds `lock_`
 * exclusively, binds the pattern compiler and skips the load when the change key still matches.
 * Otherwise it clears the unit and feeds every non-comment line of each file to `ParseLine`.
 * `ParseLine` finds the line's keyword in the sorted `Directives` table and dispatches on its
 * `Step`, compiling pattern tests through `compiler_`. Handles are freed when a rule is redefined
 * or the unit is cleared. Each public member of the unit takes `lock_`, and the private helpers
 * assume it is already held.
 */
#include "core/antispam/RuleFiles.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "core/mime/LocaleCharsets.h"
#include "core/util/Numbers.h"
#include "core/util/Text.h"

namespace core {
namespace {

// Stored rule names are cut to this length, and `Find` relies on it to reject any longer name at
// once.
constexpr std::size_t NameLength = 32;
constexpr std::size_t DescriptionLength = 50;
// `FlagBase` is always set in the flags handed to `compiler_.Compile`; the other three bits are
// OR-ed on from the `i`, `m` and `s` modifiers and for multi-line rules.
constexpr std::int32_t FlagBase = 256;
constexpr std::int32_t FlagIgnoreCase = 1;
constexpr std::int32_t FlagMultiLine = 4;
constexpr std::int32_t FlagDotAll = 8;

// Tabs as blanks, runs of blanks as one, no character of code 32 or below
// at either end: the form every directive is split in.
std::string Collapse(std::string_view line) {
  // For example, the line "  score\t\tFOO   1.0 " becomes "score FOO 1.0": the ends are trimmed,
  // tabs turn into blanks and each blank after a blank is dropped.
  std::string out;
  out.reserve(line.size());
  for (char c : TrimView(line)) {
    if (c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

// The blank-separated piece index of a collapsed text: npos when there is none.
std::size_t PieceStart(std::string_view text, int index) {
  // Skips `index` blanks. In "score FOO 1.0", index 2 passes the blanks at 5 and 9 and returns 10,
  // while index 3 finds no further blank and gives npos. A piece that would start at the very end
  // also gives npos.
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) return std::string_view::npos;
    start = blank + 1;
  }
  return start < text.size() ? start : std::string_view::npos;
}

// Word index of a collapsed text, without characters of code 32 or below at
// either end, as every word of a directive is taken.
std::string_view Word(std::string_view text, int index) {
  const std::size_t start = PieceStart(text, index);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(' ', start);
  return TrimView(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Word index and everything after it: that word as Word gives it, then the
// rest of the text as it stands.
std::string WordsFrom(std::string_view text, int index) {
  // For "describe FOO Some long text" and index 2 this gives "Some long text". The appended rest
  // keeps its leading blank, so the words stay separated.
  const std::size_t start = PieceStart(text, index);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(' ', start);
  std::string words(Word(text, index));
  if (end != std::string_view::npos) words.append(text.substr(end));
  return words;
}

// Each word from index first on; a word of nothing but such characters is
// no word.
template <typename Each>
void ForEachWordAfter(std::string_view text, int first, Each each) {
  // Walks blank to blank until no blank is left; `start` becomes npos after the last word, which
  // ends the loop.
  std::size_t start = PieceStart(text, first);
  while (start != std::string_view::npos && start < text.size()) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view word =
        TrimView(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (!word.empty()) each(word);
    start = blank == std::string_view::npos ? blank : blank + 1;
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IntOne(std::string_view word) { return TextToInt(word) == 1; }

}  // namespace

// Only ASCII A–Z are lower-cased. On a mismatch after a star, the star absorbs one more character
// of `name` and matching resumes just after it. An empty mask matches only an empty name, and "*"
// matches anything.
bool WildcardMatch(std::string_view mask, std::string_view name) {
  // Iterative with one backtrack point: linear in practice, never recursive.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

bool SpamAssassinUnit::LoadSpamAssassinRules(RuleSource& source, std::string_view folderText, bool checkChanged,
                                             bool skipCustom) {
  std::string folder(folderText);
  // The trailing backslash lets `folder + name` form a path, and it makes the stored `keyFolder_`
  // comparable from one load to the next.
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');

  // The lock is held for the whole load, so a shared reader never sees a half-filled table.
  std::unique_lock hold(lock_);
  compiler_.Bind();
  // Taken before the files are read, so an edit during the load is seen by
  // the next one.
  const std::optional<RuleFileStamp> stamp = source.Stamp(folder + "local.cf");
  // Two loads that both find "local.cf" missing compare equal (nullopt == nullopt), so such a
  // folder counts as unchanged.
  const bool unchanged = checkChanged && haveKey_ && keyFolder_ == folder && keyStamp_ == stamp;
  if (!unchanged) {
    Clear();
    bool clean = true;
    // The order matters: later files redefine rules and override scores and settings of earlier
    // ones, and "local.cf" comes last. The masks run "1*.cf" through "9*.cf".
    for (char n = '1'; n <= '9'; ++n)
      clean &= LoadRuleFile(source, folder, std::string(1, n) + "*.cf");
    if (!skipCustom) clean &= LoadRuleFile(source, folder + "Custom\\", "*");
    clean &= LoadRuleFile(source, folder, "local.cf");
    // A load that met an I/O error is repeated next time.
    haveKey_ = clean;
    keyFolder_ = folder;
    keyStamp_ = stamp;
  }
  // Runs on every call, even when nothing was reloaded; once the values are filled it changes
  // nothing.
  ApplyDefaults();
  return true;
}

// Only an I/O error marks the load unclean; a file that could not be opened is skipped without
// touching the key.
bool SpamAssassinUnit::LoadRuleFile(RuleSource& source, const std::string& folder, const std::string& mask) {
  bool clean = true;
  for (const std::string& name : source.List(folder, mask)) {
    const RuleReadResult result = source.ReadLines(folder + name, [this](std::string_view raw) {
      const std::string_view line = TrimView(raw);
      // Blank lines and lines starting with '#' are dropped before parsing.
      if (line.empty() || line.front() == '#') return;
      ParseLine(line);
    });
    // The lines read so far stay; the other files still load.
    if (result == RuleReadResult::IoError) clean = false;
  }
  return clean;
}

// Feeds one line through the same parser as a file load, but leaves `ApplyDefaults` and the change
// key untouched.
void SpamAssassinUnit::ParseSpamAssassinLine(std::string_view line) {
  std::unique_lock hold(lock_);
  ParseLine(line);
}

namespace {

// How `ParseLine` handles a keyword; `Flag` and `Number` write through the member pointers of
// their row.
enum class Step : std::uint8_t {
  Rule,
  Address,
  Describe,
  Score,
  RequiredHits,
  Flag,
  Number,
  SubjectTag,
  OkLocales,
  DnsAvailable,
  ClearHeaders,
  AddHeader,
  RemoveHeader,
  ClearTrusted,
  Trusted,
  ClearReport,
  ReportContact,
  Report,
};

// One row per keyword, sorted for a binary search.
struct Directive {
  std::string_view keyword;
  Step step;
  std::uint8_t kind = 0;  // Rule: the rule kind; Address: the list kind
  std::uint8_t sub = 0;   // Rule: the URI list kind; Address: the direction (1 sender)
  bool remove = false;    // Address
  // Member pointers into `TSASettings`, so each boolean or integer keyword needs only a table row
  // and no code of its own.
  bool TSASettings::*flag = nullptr;
  std::int32_t TSASettings::*number = nullptr;
};

// Must stay sorted by keyword for `FindDirective`; the `static_assert` below fails the build if a
// row is added out of order.
constexpr Directive Directives[] = {
    {.keyword = "add_header", .step = Step::AddHeader},
    {.keyword = "all_spam_to", .step = Step::Address, .kind = 3, .sub = 0},
    {.keyword = "bayes_auto_learn", .step = Step::Flag, .flag = &TSASettings::BayesAutoLearn},
    {.keyword = "blacklist_from", .step = Step::Address, .kind = 0, .sub = 1},
    {.keyword = "blacklist_to", .step = Step::Address, .kind = 0, .sub = 0},
    {.keyword = "body", .step = Step::Rule, .kind = 2},
    {.keyword = "clear_headers", .step = Step::ClearHeaders},
    {.keyword = "clear_report_template", .step = Step::ClearReport},
    {.keyword = "clear_trusted_networks", .step = Step::ClearTrusted},
    {.keyword = "describe", .step = Step::Describe},
    {.keyword = "dns_available", .step = Step::DnsAvailable},
    {.keyword = "fold_headers", .step = Step::Flag, .flag = &TSASettings::FoldHeaders},
    {.keyword = "full", .step = Step::Rule, .kind = 0},
    {.keyword = "header", .step = Step::Rule, .kind = 1},
    {.keyword = "meta", .step = Step::Rule, .kind = 5},
    {.keyword = "more_spam_to", .step = Step::Address, .kind = 2, .sub = 0},
    {.keyword = "ok_locales", .step = Step::OkLocales},
    {.keyword = "rawbody", .step = Step::Rule, .kind = 4},
    {.keyword = "rbl_timeout", .step = Step::Number, .number = &TSASettings::RblTimeout},
    {.keyword = "remove_header", .step = Step::RemoveHeader},
    {.keyword = "report", .step = Step::Report},
    {.keyword = "report_contact", .step = Step::ReportContact},
    {.keyword = "report_safe", .step = Step::Number, .number = &TSASettings::ReportSafe},
    {.keyword = "required_hits", .step = Step::RequiredHits},
    {.keyword = "rewrite_subject", .step = Step::Flag, .flag = &TSASettings::RewriteSubject},
    {.keyword = "score", .step = Step::Score},
    {.keyword = "skip_rbl_check", .step = Step::Flag, .flag = &TSASettings::SkipRblCheck},
    {.keyword = "subject_tag", .step = Step::SubjectTag},
    {.keyword = "trusted_networks", .step = Step::Trusted},
    {.keyword = "unblacklist_from", .step = Step::Address, .kind = 0, .sub = 1, .remove = true},
    {.keyword = "unwhitelist_from", .step = Step::Address, .kind = 1, .sub = 1, .remove = true},
    {.keyword = "uri", .step = Step::Rule, .kind = 3},
    {.keyword = "uridnsbl", .step = Step::Rule, .kind = 5, .sub = 1},
    {.keyword = "urirhsbl", .step = Step::Rule, .kind = 5, .sub = 2},
    {.keyword = "urirhssub", .step = Step::Rule, .kind = 5, .sub = 3},
    {.keyword = "use_bayes", .step = Step::Flag, .flag = &TSASettings::UseBayes},
    {.keyword = "use_spf", .step = Step::Flag, .flag = &TSASettings::UseSpf},
    {.keyword = "use_surbl", .step = Step::Flag, .flag = &TSASettings::UseSurbl},
    {.keyword = "whitelist_from", .step = Step::Address, .kind = 1, .sub = 1},
    {.keyword = "whitelist_to", .step = Step::Address, .kind = 1, .sub = 0},
};
static_assert(std::ranges::is_sorted(Directives, {}, &Directive::keyword));

// Binary search followed by an exact compare, so matching is case-sensitive and a keyword like
// "Score" is ignored.
const Directive* FindDirective(std::string_view keyword) {
  const auto found = std::ranges::lower_bound(Directives, keyword, {}, &Directive::keyword);
  return found != std::end(Directives) && found->keyword == keyword ? found : nullptr;
}

}  // namespace

void SpamAssassinUnit::ParseLine(std::string_view raw) {
  // The keyword first: most lines of a rules folder hold keywords this reader
  // ignores, and those need no more work.
  const std::string_view trimmed = TrimView(raw);
  // The keyword runs up to the first blank or tab. An unknown keyword returns before the costlier
  // `Collapse`.
  const Directive* directive = FindDirective(TrimView(trimmed.substr(0, trimmed.find_first_of(" \t"))));
  if (directive == nullptr) return;

  const std::string line = Collapse(raw);
  // Word 1 is the rule name for rule, score and describe lines, and the value for most settings.
  // Word 2 on is the test or the score list.
  const std::string_view word1 = Word(line, 1).substr(0, ShortTextLength);
  const std::string rest = WordsFrom(line, 2);
  TSASettings& s = settings_;
  switch (directive->step) {
    case Step::Rule:
      // URI list rules (a non-zero `sub`) are ignored by the `Sender` variant.
      if (directive->sub != 0 && variant_ == RuleVariant::Sender) return;
      ParseRuleTest(directive->kind, word1, rest, directive->sub);
      return;
    case Step::Address:
      ParseAddressListDirective(line, directive->kind, directive->sub, directive->remove);
      return;
    case Step::Describe:
      SetRuleDescription(word1, line);
      return;
    case Step::Score:
      SetRuleScore(word1, rest);
      return;
    case Step::RequiredHits:
      s.RequiredHits = TextToFloat(word1);
      return;
    case Step::Flag:
      // Only a word that `TextToInt` reads as 1 sets the flag; every other word clears it.
      s.*(directive->flag) = IntOne(word1);
      return;
    case Step::Number:
      s.*(directive->number) = TextToInt(word1);
      return;
    case Step::SubjectTag:
      // Everything after the keyword, with its inner blanks kept.
      s.SubjectTag = WordsFrom(line, 1);
      return;
    case Step::OkLocales:
      ParseOkLocales(line);
      return;
    case Step::DnsAvailable:
      // Any word other than "no", including a missing word, sets it true.
      s.DnsAvailable = word1 != "no";
      return;
    case Step::ClearHeaders:
      s.AddHeaders.clear();
      return;
    case Step::AddHeader:
      ParseAddHeader(line, false);
      return;
    case Step::RemoveHeader:
      ParseAddHeader(line, true);
      return;
    case Step::ClearTrusted:
      s.TrustedNetworks.clear();
      return;
    case Step::Trusted:
      ParseTrustedNetworks(line);
      return;
    case Step::ClearReport:
      s.ReportTemplate.clear();
      return;
    case Step::ReportContact:
      s.ReportContact = std::string(word1);
      return;
    case Step::Report:
      AddReportLine(line);
      return;
  }
}

void SpamAssassinUnit::ParseRuleTest(std::uint8_t kind, std::string_view nameText, std::string test,
                                     std::uint8_t listKind) {
  // An empty name is rejected, since no score or describe line could ever reach it.
  if (nameText.empty()) return;  // nothing could ever refer to it
  // A redefinition reuses the existing slot, so the rule keeps its position and its index entry.
  int at = Find(nameText);
  const bool isNew = at < 0;
  if (isNew) {
    at = static_cast<int>(rules_.size());
    rules_.emplace_back();
    rules_.back().Name = CutTo(nameText, NameLength);
    // `emplace` never overwrites, so for names cut to the same 32 characters the index keeps the
    // first slot.
    index_.emplace(rules_.back().Name, at);
  }
  TSAFilter& rule = rules_[static_cast<std::size_t>(at)];
  if (!isNew) {
    // The old test goes entirely: a handle left here would leak, and an
    // invalid new test must not keep the old pattern under the new text.
    if (rule.Pattern != 0) compiler_.Free(rule.Pattern);
    rule.TestType = 0;
    rule.Pattern = 0;
    rule.PatternFlags = 0;
    rule.HeaderName.clear();
    rule.Argument.clear();
    rule.Negate = false;
    rule.ListName.clear();
    rule.ListKind = 0;
  }
  rule.Kind = kind;
  rule.Text = test;
  // Every definition resets the scores to 1.0, so a "score" line only counts if it follows the
  // rule.
  for (double& score : rule.Scores)
    score = 1.0;

  bool multiLine = false;
  constexpr std::string_view ifUnset = "[if-unset: ";
  // For "header SUBJ Subject =~ /foo/i [if-unset: none]", `test` holds "Subject =~ /foo/i
  // [if-unset: none]". This gives `HeaderName` "Subject", `Negate` false, `Argument` "none", and
  // the test is reduced to "/foo/i".
  if (kind == 1 && !StartsWith(test, "exists:") && !StartsWith(test, "eval:")) {
    const std::string_view header = Word(test, 0);
    rule.HeaderName = CutTo(header, ShortTextLength);
    multiLine = header == "MESSAGEID";
    const std::string_view op = Word(test, 1);
    // Any other operator leaves `Negate` false: it is the default for a new rule and is reset
    // above for an old one.
    if (op == "=~") rule.Negate = false;
    if (op == "!~") rule.Negate = true;
    const std::size_t unset = test.find(ifUnset);
    if (unset != std::string::npos) {
      const std::size_t from = unset + ifUnset.size();
      const std::size_t close = test.find(']', from);
      rule.Argument =
          CutTo(TrimView(std::string_view(test).substr(from, close == std::string::npos ? close : close - from)),
                ShortTextLength);
    }
    std::string rest = WordsFrom(test, 2);
    const std::size_t cut = rest.find(ifUnset);
    if (cut != std::string::npos) rest = Trim(std::string_view(rest).substr(0, cut));
    test = std::move(rest);
  }
  // URI rules are always compiled with the multi-line flag, as are MESSAGEID header rules.
  if (kind == 3) multiLine = true;

  bool valid = true;
  const std::string_view t = test;
  // For a URI list rule the test text is the list's name, cut to 32 characters.
  if (listKind != 0) {
    rule.ListKind = listKind;
    rule.ListName = CutTo(t, NameLength);
    rule.TestType = 3;
  } else if (t.empty()) {
    valid = false;
  } else if (StartsWith(t, "exists:")) {
    rule.TestType = 2;
    // "exists:X-Spam-Flag" gives `HeaderName` "X-Spam-Flag"; anything after a further ':' is
    // dropped.
    const std::string_view after = t.substr(7);
    rule.HeaderName = CutTo(after.substr(0, after.find(':')), ShortTextLength);
  } else if (StartsWith(t, "eval:")) {
    // "eval:check_foo(1,2)" gives `HeaderName` "check_foo" and `Argument` "1,2". Without
    // parentheses the whole text is the name and the argument stays empty.
    rule.TestType = 3;
    const std::string_view after = t.substr(5);
    const std::size_t open = after.find('(');
    const std::size_t close = after.rfind(')');
    rule.HeaderName = CutTo(after.substr(0, open), ShortTextLength);
    rule.Argument.clear();
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      rule.Argument = CutTo(after.substr(open + 1, close - open - 1), ShortTextLength);
  } else if (t.front() == '/' || StartsWith(t, "m{")) {
    const std::size_t openLength = t.front() == '/' ? 1 : 2;
    // The last delimiter closes the pattern, so "/a/b/i" gives pattern "a/b" and modifiers "i".
    const std::size_t close = t.rfind(t.front() == '/' ? '/' : '}');
    // "/abc" finds only its opening slash at position 0, below `openLength` 1, so it is invalid;
    // "m{abc" finds no '}' at all.
    if (close == std::string_view::npos || close < openLength) {
      valid = false;  // the only delimiter is the opening one
    } else {
      const std::string pattern = Trim(t.substr(openLength, close - openLength));
      const std::string_view modifiers = t.substr(close + 1);
      // Both delimiter forms are stored in the slash form, with the modifiers kept.
      rule.Text = "/" + pattern + "/" + std::string(modifiers);
      std::int32_t flags = FlagBase;
      if (modifiers.find('i') != std::string_view::npos) flags |= FlagIgnoreCase;
      if (modifiers.find('s') != std::string_view::npos) flags |= FlagDotAll;
      if (multiLine || modifiers.find('m') != std::string_view::npos) flags |= FlagMultiLine;
      rule.TestType = 1;
      rule.PatternFlags = flags;
      rule.Pattern = compiler_.Compile(pattern, flags);
      // The test counts as valid only if the compiler returned a non-zero handle.
      valid = rule.Pattern != 0;
    }
  } else {
    valid = false;
  }

  // A new rule without a usable test is dropped again, except kind 5 (meta and URI lists). A
  // redefined rule stays in place with `TestType` 0 and no pattern.
  if (isNew && kind != 5 && (!valid || rule.TestType == 0)) {
    const auto found = index_.find(rule.Name);
    // The entry is erased only if it points at this slot. A name cut to 32 characters may already
    // map to an earlier rule, whose entry must survive. `pop_back` is sound because the new rule
    // is always last.
    if (found != index_.end() && found->second == at) index_.erase(found);
    rules_.pop_back();
  }
}

// The transparent hash lets the lookup run on the view, and it yields the first slot stored under
// that name.
int SpamAssassinUnit::Find(std::string_view name) const {
  if (name.size() > NameLength) return -1;  // stored names are cut: a longer one never matches
  const auto found = index_.find(name);
  return found == index_.end() ? -1 : found->second;
}

// A score for an unknown rule is ignored. "score FOO 2.5" sets all four scores to 2.5, while
// "score FOO 1 2 3 4" sets them one by one. With no score, names starting "T_" get 0.01 and the
// rest get 1.0.
void SpamAssassinUnit::SetRuleScore(std::string_view name, std::string_view scores) {
  const int at = Find(name);
  if (at < 0) return;
  TSAFilter& rule = rules_[static_cast<std::size_t>(at)];
  rule.MultiScore = scores.find(' ') != std::string_view::npos;
  std::string_view first = Word(scores, 0);
  if (first.empty()) first = StartsWith(name, "T_") ? "0.01" : "1.0";
  rule.Scores[0] = TextToFloat(first);
  for (int i = 1; i < 4; ++i)
    rule.Scores[i] = rule.MultiScore ? TextToFloat(Word(scores, i)) : rule.Scores[0];
}

// The description is the text from word 2 on, trimmed and cut to 50 characters.
void SpamAssassinUnit::SetRuleDescription(std::string_view name, std::string_view line) {
  const int at = Find(name);
  if (at < 0) return;
  rules_[static_cast<std::size_t>(at)].Description = CutTo(TrimView(WordsFrom(line, 2)), DescriptionLength);
}

// For "add_header spam Flag _YESNO_": kind 0, name "Flag", text "_YESNO_". Kind words other than
// "spam" and "ham" mean 2. Removal only marks every matching entry, and a later add appends a
// fresh one.
void SpamAssassinUnit::ParseAddHeader(std::string_view line, bool remove) {
  const std::string_view kindWord = Word(line, 1);
  const std::uint8_t kind = kindWord == "spam" ? 0 : kindWord == "ham" ? 1 : 2;
  const std::string name(Word(line, 2));
  if (remove) {
    for (TSAAddHeader& entry : settings_.AddHeaders)
      if (entry.Kind == kind && entry.Name == name) entry.Removed = true;
    return;
  }
  settings_.AddHeaders.push_back({kind, name, WordsFrom(line, 3), false});
}

// Every word after the keyword is one address, lower-cased and cut. Adding allows duplicates;
// removing marks each equal entry of the same list and direction.
void SpamAssassinUnit::ParseAddressListDirective(std::string_view line, std::uint8_t listKind, std::uint8_t direction,
                                                 bool remove) {
  ForEachWordAfter(line, 1, [&](std::string_view word) {
    const std::string address = LowerCase(CutTo(word, ShortTextLength));
    if (!remove) {
      settings_.Addresses.push_back({listKind, direction, address, false});
      return;
    }
    for (TSAAddress& entry : settings_.Addresses)
      if (entry.ListKind == listKind && entry.Direction == direction && entry.Address == address) entry.Removed = true;
  });
}

void SpamAssassinUnit::ParseTrustedNetworks(std::string_view line) {
  ForEachWordAfter(line, 1, [&](std::string_view word) {
    std::string network(word);
    std::size_t dots = 0;
    for (char c : network)
      dots += c == '.' ? 1 : 0;
    const std::size_t slash = network.find('/');
    if (slash != std::string::npos && dots != 3) {
      network.resize(slash);
      network.push_back('.');
      ++dots;
    }
    if (!network.empty() && network.back() == '.' && dots >= 1 && dots <= 3) {
      network.push_back('*');
      for (std::size_t parts = dots; parts < 3; ++parts)
        network += ".*";
    }
    settings_.TrustedNetworks.push_back(std::move(network));
  });
}

void SpamAssassinUnit::AddReportLine(std::string_view line) {
  const std::string words = WordsFrom(line, 1);
  std::string_view text = TrimView(words);
  // A leading quote drops both the first and the last character, whichever the last one is; a lone
  // '"' leaves nothing.
  if (!text.empty() && text.front() == '"') text = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
  settings_.ReportTemplate.append(text);
  // Each report line ends with CRLF, and lines build up until "clear_report_template".
  settings_.ReportTemplate += "\r\n";
}

// Each "ok_locales" line replaces the list. "all" empties it and ignores the words after it. Every
// table row whose language equals a word adds its charsets, or one empty string when it lists
// none.
void SpamAssassinUnit::ParseOkLocales(std::string_view line) {
  settings_.Charsets.clear();
  bool done = false;
  ForEachWordAfter(line, 1, [&](std::string_view word) {
    if (done) return;
    const std::string code = LowerCase(word);
    if (code == "all") {
      settings_.Charsets.clear();
      done = true;
      return;
    }
    for (const LocaleCharsets& row : LocaleCharsetTable()) {
      if (row.language != code) continue;
      if (row.charsets.empty()) {
        settings_.Charsets.emplace_back();
      } else {
        ForEachWordAfter(row.charsets, 0,
                         [&](std::string_view name) { settings_.Charsets.push_back(LowerCase(name)); });
      }
    }
  });
}

void SpamAssassinUnit::ClearSpamAssassinRules() {
  std::unique_lock hold(lock_);
  Clear();
}

// Frees each compiled pattern before dropping the table. It also resets the server values from
// `SetServerValues`, which must therefore be handed over again after each load.
void SpamAssassinUnit::Clear() {
  for (const TSAFilter& rule : rules_)
    if (rule.Pattern != 0) compiler_.Free(rule.Pattern);
  rules_.clear();
  index_.clear();
  settings_ = TSASettings{};
  // Only the `Api` variant starts with Bayes and SURBL use switched on.
  const bool on = variant_ == RuleVariant::Api;
  settings_.UseBayes = on;
  settings_.UseSurbl = on;
}

void SpamAssassinUnit::Unload(bool processExit) {
  std::unique_lock hold(lock_);
  if (!processExit) {
    Clear();
    return;
  }
  // At process exit the handles are dropped without `Free`.
  rules_.clear();
  index_.clear();
  settings_ = TSASettings{};
}

void SpamAssassinUnit::ApplyDefaults() {
  // A zero or empty value takes its default, so an explicit "required_hits 0" also ends up as 3.0.
  if (settings_.RequiredHits == 0) settings_.RequiredHits = 3.0;
  if (settings_.SubjectTag.empty()) settings_.SubjectTag = "*****SPAM*****";
  if (settings_.RblTimeout == 0) settings_.RblTimeout = 15;
}

// Returns a copy under the shared lock, so the caller keeps a consistent table after the lock is
// released.
std::vector<TSAFilter> SpamAssassinUnit::Rules() const {
  std::shared_lock hold(lock_);
  return rules_;
}

void SpamAssassinUnit::SetServerValues(std::string hostName, std::string listText, std::uint8_t listByte) {
  std::unique_lock hold(lock_);
  settings_.HostName = std::move(hostName);
  settings_.ListText = std::move(listText);
  settings_.ListByte = listByte;
}

TSASettings SpamAssassinUnit::Settings() const {
  std::shared_lock hold(lock_);
  return settings_;
}

int SpamAssassinUnit::FindSpamAssassinRule(std::string_view name) const {
  std::shared_lock hold(lock_);
  return Find(name);
}

std::size_t SpamAssassinUnit::RuleCount() const {
  std::shared_lock hold(lock_);
  return rules_.size();
}

}  // namespace core
