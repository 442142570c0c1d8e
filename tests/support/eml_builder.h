// Builds .eml texts in code and shows what the EML reader made of them:
//
//   std::string text = Crlf("Subject: Hi\n\nBody\n");
//   TKXEMLFile reader;
//   LoadEml(reader, text);
//   EXPECT_EQ(DumpTree(reader.Properties()), "...");
//
//   MimeText mime("b1");
//   mime.Part({"Content-Type: text/plain"}, "Hello");
//   std::string multipart = mime.Build();   // "--b1", headers, blank line, body, ..., "--b1--"
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/property.h"

namespace kx::test {

// The text with every LF turned into CR LF (texts in tests are written with "\n").
std::string Crlf(std::string_view text);

// Loads an .eml text through LoadFromStream over a memory view.
void LoadEml(TKXEMLFile& reader, std::string_view text);

// One line per node, children indented by two blanks:
//   <tag in hex> <ValueSize> <value>
// where a byte string is shown as b"...", a UTF-16 string as u"..." (C-style escapes for
// CR, LF, TAB, quotes and backslashes; other bytes below 0x20 or above 0x7E as \xHH, UTF-16
// units above 0x7E as \uHHHH), an integer as i:<n>, a date as d:<yyyy-mm-dd hh:nn:ss> and
// an empty value as "-".
std::string DumpTree(const TMSGProperties& list);
// The same for one node and its children.
std::string DumpNode(const TMSGProperty& node);

// The tags of the list's own items, in order.
std::vector<uint32_t> Tags(const TMSGProperties& list);

// A multipart body: opening lines "--" + boundary, each part's header lines, an empty
// line, the body; then the closing line "--" + boundary + "--" (unless left out).
class MimeText {
 public:
  explicit MimeText(std::string boundary) : boundary_(std::move(boundary)) {}
  MimeText& Preamble(std::string text);
  MimeText& Part(std::initializer_list<std::string> headers, std::string body);
  // Adds text as it stands (for nested multiparts written by hand).
  MimeText& Raw(std::string text);
  MimeText& Unclosed();
  // The text with "\n" line ends (pass it through Crlf for CR LF).
  std::string Build() const;

 private:
  std::string boundary_;
  std::string preamble_;
  std::vector<std::string> pieces_;
  bool closed_ = true;
};

}  // namespace kx::test
