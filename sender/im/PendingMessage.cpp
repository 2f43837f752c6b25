/*
 * Builds the stored element of an instant message in two phases: every check that can refuse it
 * runs first on the fields, then the element is assembled through XmlObject and serialized into
 * out. The checks judge what the element will actually hold: names as CutUnits cuts them, only the
 * attributes that are written, and the raw text inside the element's own namespace scope.
 */
#include "sender/im/PendingMessage.h"

#include <algorithm>

#include "sender/im/XmlContent.h"
#include "sender/im/XmlObject.h"
#include "sender/im/XmlText.h"

namespace sender {
namespace {

// A checked name: ASCII only, so one byte per unit.
std::string Narrow(std::u16string_view name) { return std::string(name.begin(), name.end()); }

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Fills width digits from the right over zeros: 7 at width 2 gives "07", 12345 at width 4 keeps
// only "2345", and zero or a negative value gives all zeros.
void PutDigits(std::string& out, int value, int width) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  out += digits;
}

}  // namespace

std::string FormatStamp(int year, int month, int day, int hour, int minute, int second) {
  std::string out;
  PutDigits(out, year, 4);
  PutDigits(out, month, 2);
  PutDigits(out, day, 2);
  out += 'T';
  PutDigits(out, hour, 2);
  out += ':';
  PutDigits(out, minute, 2);
  out += ':';
  PutDigits(out, second, 2);
  return out;
}

ImRefusal BuildPendingMessage(const ImFields& fields, std::string_view stamp, std::string& out) {
  // Cleared first so that every refusal leaves out empty.
  out.clear();
  const std::u16string_view tag = CutUnits(fields.tag);
  if (!tag.empty() && !IsXmlAsciiName(tag)) return ImRefusal::TagName;
  // Only names that will appear count, so an added "from" with an empty value beside a set from is
  // no duplicate.
  std::vector<std::u16string_view> written;
  const std::pair<std::u16string_view, const std::u16string*> own[] = {
      {u"from", &fields.from}, {u"to", &fields.to}, {u"type", &fields.type}};
  for (const auto& [name, value] : own) {
    if (!value->empty()) written.push_back(name);
  }
  for (const auto& [name, value] : fields.attributes) {
    const std::u16string_view cut = CutUnits(name);
    if (!IsXmlAsciiName(cut)) return ImRefusal::AttributeName;
    if (!value.empty()) written.push_back(cut);
  }
  std::sort(written.begin(), written.end());
  // For example an added "to" with a value while to is set gives two adjacent "to"s after sorting.
  if (std::adjacent_find(written.begin(), written.end()) != written.end()) return ImRefusal::DuplicateAttribute;
  // The element as a namespace-aware reader meets it: the added attributes
  // that are written (from, to and type neither declare nor use a prefix),
  // and inside it the raw text.
  const std::string tagName = tag.empty() ? std::string("message") : Narrow(tag);
  std::vector<std::string> names, values;
  for (const auto& [attribute, value] : fields.attributes) {
    if (value.empty()) continue;
    names.push_back(Narrow(CutUnits(attribute)));
    values.push_back(AttributeValueAsRead(value));
  }
  // Built only once names and values are complete, because the views point into their strings,
  // which could move while those vectors grew.
  std::vector<XmlNamespaces::Attribute> read;
  for (std::size_t i = 0; i < names.size(); ++i)
    read.push_back({names[i], values[i]});
  XmlNamespaces scope;
  // The scope stays open with the element's bindings so that the raw text below is judged inside
  // it.
  if (!scope.Open(tagName, read)) return ImRefusal::Namespace;
  std::string raw;
  if (!fields.raw.empty() && (!Utf16ToUtf8(fields.raw, raw) || !IsWellFormedContent(raw, scope)))
    return ImRefusal::RawText;

  XmlObject root;
  XmlObject& element = root.AddElement(tagName);
  element.AddAttribute("from", fields.from);
  element.AddAttribute("to", fields.to);
  element.AddAttribute("type", fields.type);
  for (const auto& [name, value] : fields.attributes)
    element.AddAttribute(Narrow(CutUnits(name)), value);
  if (!fields.subject.empty()) element.AddElement("subject", fields.subject);
  element.AddElement("body", fields.body);
  // The raw text follows the body and comes before the delay child.
  if (!raw.empty()) element.AddElement("").SetRawText(std::move(raw));
  XmlObject& delay = element.AddElement("x");
  delay.AddAttribute("from", fields.from);
  delay.AddAttribute("stamp", Widen(stamp));
  delay.AddAttribute("xmlns", u"jabber:x:delay");
  out = root.GetXML();
  return ImRefusal::None;
}

}  // namespace sender
