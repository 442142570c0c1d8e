#include "kxmsg/report_common.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "codepage/KXMsgCP.h"
#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/reports.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {

namespace report {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendHex(std::u16string& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
}

// "&#" + decimal + ";": a character the report's encoding lacks.
void AppendReference(std::u16string& out, char32_t c) {
  out += u"&#";
  out += Ascii(std::to_string(static_cast<uint32_t>(c)));
  out += u';';
}

// The visible form of a character no XML 1.0 document may hold.
void AppendVisible(std::u16string& out, char32_t c) {
  if (c < 0x20) {
    out += u'%';
    AppendHex(out, c, 2);
  } else {
    out += u"%u";
    AppendHex(out, c, 4);
  }
}

// Controls that neither XML 1.0 nor HTML allow as characters: C0 except tab, line feed and
// carriage return (form feed is allowed in HTML, not in XML; the reports treat both alike).
bool IsForbiddenControl(char32_t c) { return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; }

void AppendUnits(std::u16string& out, std::u16string_view text, size_t pos, size_t length) {
  out.append(text.data() + pos, length);
}

}  // namespace

Encoding::Encoding()
    : code_page_(SystemAnsiCodePage()),
      utf8_(code_page_ == kCodePageUtf8),
      charset_(CodePageToCharset(static_cast<int32_t>(code_page_))) {}

bool Encoding::Holds(char32_t c) const {
  if (utf8_ || c < 0x80) return true;
  auto ask = [this](std::u16string_view units) { return WidenAnsi(NarrowAnsi(units)) == units; };
  if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                              static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
    return ask(std::u16string_view(pair, 2));
  }
  if (bmp_holds_.empty()) bmp_holds_.assign(0x10000, 0);
  int8_t& known = bmp_holds_[c];
  if (known == 0) {
    const char16_t unit = static_cast<char16_t>(c);
    known = ask(std::u16string_view(&unit, 1)) ? 1 : -1;
  }
  return known > 0;
}

std::string Encoding::Encode(std::u16string_view text) const {
  return utf8_ ? Utf16ToUtf8(text) : NarrowAnsi(text);
}

void AppendMarkup(std::u16string& out, std::u16string_view text, Markup markup,
                  const Encoding& encoding) {
  if (markup == Markup::kPlain) {
    out.append(text);
    return;
  }
  const size_t n = text.size();
  out.reserve(out.size() + n + n / 16);
  // In a character-data section: how many "]" were just written literally, so that "]]>"
  // can be cut in two sections.
  int closing_brackets = 0;
  for (size_t i = 0; i < n;) {
    const char16_t unit = text[i];
    char32_t c = unit;
    size_t length = 1;
    bool unpaired = false;
    if (IsHighSurrogate(unit)) {
      if (i + 1 < n && IsLowSurrogate(text[i + 1])) {
        c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
        length = 2;
      } else {
        unpaired = true;
      }
    } else if (IsLowSurrogate(unit)) {
      unpaired = true;
    }
    const bool noncharacter = unpaired || c == 0xFFFE || c == 0xFFFF;

    switch (markup) {
      case Markup::kPlain:
        break;
      case Markup::kHtml:
      case Markup::kHtmlAttribute:
      case Markup::kXml: {
        const bool html = markup == Markup::kHtml;
        if (noncharacter || IsForbiddenControl(c)) {
          AppendVisible(out, c);
        } else if (c == u'&') {
          out += u"&amp;";
        } else if (c == u'<') {
          out += u"&lt;";
        } else if (c == u'>') {
          out += u"&gt;";
        } else if (c == u'"') {
          out += u"&quot;";
        } else if (c == u'\'' && !html) {
          out += u"&apos;";
        } else if (html && (c == u'\r' || c == u'\n')) {
          // Every line end is a line break of the page, whichever convention the text used.
          out += u"<br>";
          if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++length;
        } else if (!encoding.Holds(c)) {
          AppendReference(out, c);
        } else {
          AppendUnits(out, text, i, length);
        }
        break;
      }
      case Markup::kCdata:
        if (noncharacter || IsForbiddenControl(c)) {
          AppendVisible(out, c);
          closing_brackets = 0;
        } else if (!encoding.Holds(c)) {
          // References are markup, which the section does not know: close it for them.
          out += u"]]>";
          AppendReference(out, c);
          out += u"<![CDATA[";
          closing_brackets = 0;
        } else {
          if (c == u'>' && closing_brackets >= 2) out += u"]]><![CDATA[";
          closing_brackets = c == u']' ? closing_brackets + 1 : 0;
          AppendUnits(out, text, i, length);
        }
        break;
    }
    i += length;
  }
}

std::u16string Escaped(std::u16string_view text, Markup markup, const Encoding& encoding) {
  std::u16string out;
  AppendMarkup(out, text, markup, encoding);
  return out;
}

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string TagText(uint32_t tag) {
  std::u16string out = u"0x";
  AppendHex(out, tag, 8);
  return out;
}

std::u16string CategoryText(const TMSGProperty& property) {
  return Ascii(CategoryName(property.Category()));
}

std::u16string SentDate(TDateTime value) {
  if (value == 0) return {};
  if (DecodeDateTime(value).year == 0) return {};
  return FormatReportDate(value);
}

void LineWriter::Line(std::u16string_view text) {
  constexpr size_t kFlushAt = 64 * 1024;
  buffer_ += encoding_.Encode(text);
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushAt) Flush();
}

void LineWriter::Flush() {
  if (buffer_.empty()) return;
  // Emptied first: a stream that fails is not given the same bytes again.
  std::string bytes;
  bytes.swap(buffer_);
  stream_.WriteBytes(bytes);
}

}  // namespace report

namespace {

constexpr std::array<const char*, 7> kEnglishDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kEnglishMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Day and month names of the locale that the process's environment names for LC_TIME
// (LC_ALL, else LC_TIME, else LANG), when the system has that locale; English otherwise.
// The environment rather than setlocale: a library cannot count on its host program having
// called setlocale, and the reports should not change with whether it did.
class DateNames {
 public:
  DateNames() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
      name = std::getenv(variable);
      if (name != nullptr && *name != '\0') break;
      name = nullptr;
    }
    if (name == nullptr) return;
    // The names' own encoding is the codeset of the same locale's LC_CTYPE.
    locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    const int32_t code_page = CharsetToCodePage(nl_langinfo_l(CODESET, locale_));
    if (code_page > 0 && IsConvertibleCodePage(static_cast<uint32_t>(code_page))) {
      code_page_ = static_cast<uint32_t>(code_page);
    }
  }
  ~DateNames() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  DateNames(const DateNames&) = delete;
  DateNames& operator=(const DateNames&) = delete;

  std::u16string Day(int day_of_week) const {  // 1 = Sunday
    return Name(static_cast<nl_item>(DAY_1 + day_of_week - 1), kEnglishDays[day_of_week - 1]);
  }
  std::u16string Month(int month) const {
    return Name(static_cast<nl_item>(MON_1 + month - 1), kEnglishMonths[month - 1]);
  }

 private:
  std::u16string Name(nl_item item, const char* english) const {
    if (locale_ != static_cast<locale_t>(nullptr)) {
      const std::string_view name = nl_langinfo_l(item, locale_);
      bool ascii = true;
      for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (!name.empty() && ascii) return report::Ascii(name);
      if (!name.empty() && code_page_ != 0) return WidenCodePage(name, code_page_);
    }
    return report::Ascii(english);
  }

  locale_t locale_ = static_cast<locale_t>(nullptr);
  uint32_t code_page_ = 0;  // of the locale's names; 0 when they cannot be read here
};

}  // namespace

std::string ReportCharset() {
  return CodePageToCharset(static_cast<int32_t>(SystemAnsiCodePage()));
}

std::u16string FormatReportDate(TDateTime value) {
  const DateFields f = DecodeDateTime(value);
  if (f.year == 0) return {};
  const DateNames names;
  // dddd, mmmm dd, yyyy hh:nn:ss am/pm
  const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  char tail[40];
  std::snprintf(tail, sizeof tail, " %02d, %04d %02d:%02d:%02d %s", f.day, f.year, hour12, f.minute,
                f.second, f.hour < 12 ? "am" : "pm");
  return names.Day(DayOfWeek(value)) + u", " + names.Month(f.month) + report::Ascii(tail);
}

}  // namespace kx
