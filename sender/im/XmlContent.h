#pragma once
// Checks of what the instant-message store writes without escaping: element
// and attribute names, and the raw text a client adds to an element, judged
// as a namespace-aware reader judges them (XML 1.0 with XML Namespaces 1.0,
// as libexpat applies them: the store's readers parse it so). Pure.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sender {

// A name as the store writes it: an ASCII letter or "_", then letters,
// digits, "_", "-" and "."; at most one ":", inside the name and followed
// by a letter or "_" (a prefix and a local name, as in "xml:lang").
bool IsXmlAsciiName(std::u16string_view name);

// The namespace bindings in scope at a point of a document; "xml" is always
// bound to its fixed name.
class XmlNamespaces {
 public:
  // An attribute of an element: its name and its value as a reader sees it
  // (references replaced, literal tab, CR and LF as blanks). The values of
  // declarations ("xmlns", "xmlns:p") are the only ones read.
  struct Attribute {
    std::string_view name;
    std::string_view value;
  };

  XmlNamespaces();

  // Opens an element with its declarations, which bind for it and its
  // content. False, with nothing opened, when a declaration is refused (the
  // prefix "xmlns"; "xml" to another name, or another prefix or the default
  // to the "xml" or "xmlns" name; a prefix given the empty name; a name
  // holding a blank or "}", which the readers use to join a name to its
  // namespace), when the element's or an attribute's prefix is bound by
  // none, or when two attributes share namespace and local name. The names
  // are taken as well-formed and distinct.
  bool Open(std::string_view element, const std::vector<Attribute>& attributes);

  // Closes the innermost element open.
  void Close();

 private:
  std::unordered_map<std::string, std::vector<std::string>> bound_;  // prefix: names, innermost last
  std::vector<std::vector<std::string>> declared_;                   // each open element's prefixes
};

// Whether the UTF-8 text is well-formed XML content inside one element
// ("<r>" + text + "</r>" a well-formed document, with namespaces) whose
// bindings scope gives: valid UTF-8 of characters XML allows; balanced
// elements with names, distinct attributes and quoted values; references to
// the five predefined entities or to allowed characters; comments, CDATA
// sections and processing instructions (not "xml", targets without ":");
// no "]]>" in character data, no declaration; names of a prefix and a local
// name at most, every prefix bound and every declaration allowed
// (XmlNamespaces). Names take their characters beyond ASCII as the store's
// readers take them (XmlNameChars.h). Linear, with the open elements kept on
// a list rather than the call stack. The scope is left as it was.
bool IsWellFormedContent(std::string_view text, XmlNamespaces& scope);
bool IsWellFormedContent(std::string_view text);

}  // namespace sender
