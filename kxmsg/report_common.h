// What the text, HTML and XML reports share: the 8-bit encoding they are written in, the
// escaping of message text for each kind of output, a buffered line writer, and the small
// pieces every report writes (tags, category names, the date). Private to kxmsg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/property.h"
#include "platform/stream.h"

namespace kx::report {

// How text taken from the message is written into a report.
enum class Markup : uint8_t {
  kPlain,       // the text report: as it is
  kHtml,        // HTML element content: markup characters escaped, line ends as <br>
  kXml,         // XML element content: markup characters and apostrophes escaped
  kCdata,       // inside <![CDATA[ ... ]]>: only what would end the section or the document
  kHtmlAttribute,  // a quoted HTML attribute value: markup characters escaped, lines kept
};

// The encoding of a report: the library's 8-bit text encoding, declared by the name the
// code page registry gives it ("utf-8" by default).
class Encoding {
 public:
  Encoding();

  const std::string& Charset() const { return charset_; }
  // True when the encoding has the character, so it can be written as it is; others go
  // out as character references where the output has them.
  bool Holds(char32_t c) const;
  // The report text in this encoding. Unpaired surrogates become U+FFFD (UTF-8); characters
  // the code page lacks become '?' (Markup kPlain only; the other forms never pass them).
  std::string Encode(std::u16string_view text) const;

 private:
  uint32_t code_page_;
  bool utf8_;
  std::string charset_;
  // Which characters of the Basic Multilingual Plane a code page other than UTF-8 holds,
  // learnt as they are met: 0 not yet asked, 1 held, -1 not held.
  mutable std::vector<int8_t> bmp_holds_;
};

// Appends `text` to `out` in the form `markup` asks for. Characters that no XML or HTML
// document may hold (controls other than tab and line ends, unpaired surrogates, U+FFFE
// and U+FFFF) become visible: "%1B" for a control, as the report has always shown them,
// "%uDC80" for the others.
void AppendMarkup(std::u16string& out, std::u16string_view text, Markup markup,
                  const Encoding& encoding);
std::u16string Escaped(std::u16string_view text, Markup markup, const Encoding& encoding);

// ASCII text (literals, numbers, names) as UTF-16.
std::u16string Ascii(std::string_view text);
// "0x" and eight upper-case hexadecimal digits.
std::u16string TagText(uint32_t tag);
// "mpcGeneral", "mpcEnvelope", ...
std::u16string CategoryText(const TMSGProperty& property);
// The "Sent" date of the reports, empty for a message without one (0) or with a date no
// calendar holds.
std::u16string SentDate(TDateTime value);

// Writes the report line by line, each line followed by CR LF, through a buffer so that a
// large report does not reach the stream a few bytes at a time.
class LineWriter {
 public:
  LineWriter(TStream& stream, const Encoding& encoding) : stream_(stream), encoding_(encoding) {}
  ~LineWriter() = default;
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void Line(std::u16string_view text);
  void Flush();

 private:
  TStream& stream_;
  const Encoding& encoding_;
  std::string buffer_;
};

// Runs `write` with a line writer on the stream. What was written before an error stays in
// the stream, as the lines would have been had they been written one by one.
template <class WriteLines>
void WriteReport(TStream& stream, WriteLines&& write_lines);

template <class WriteLines>
void WriteReport(TStream& stream, WriteLines&& write_lines) {
  const Encoding encoding;
  LineWriter writer(stream, encoding);
  try {
    write_lines(writer, encoding);
  } catch (...) {
    try {
      writer.Flush();
    } catch (...) {  // the first error is the one to report
    }
    throw;
  }
  writer.Flush();
}

}  // namespace kx::report
