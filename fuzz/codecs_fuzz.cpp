// Runs every text codec over arbitrary bytes: quoted-printable and Q-words, base64 both
// ways, the UTF-8 codec, HTML escaping and entity decoding, the mail date parser, the RTF
// de-encapsulation and the charset conversion. EConvertError from the date parser and the
// RTF filter is a clean failure; a crash, a sanitizer report, a hang, a broken round trip
// or a difference from the decoders written out rule by rule is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/rtf_html.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "tests/support/naive_entities.h"
#include "tests/support/reference_codecs.h"

using kx::test::NaiveDecodeHtmlEntities;
using kx::test::ReferenceDecodeBase64;
using kx::test::ReferenceDecodeQuoted;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Quoted-printable and base64 agree with the rules read literally.
  if (kx::DecodeQuotedPrintable(input) != ReferenceDecodeQuoted(input, false)) __builtin_trap();
  if (kx::DecodeQEncoding(input) != ReferenceDecodeQuoted(input, true)) __builtin_trap();
  if (kx::DecodeBase64(input) != ReferenceDecodeBase64(input)) __builtin_trap();
  // Data that must come back unchanged.
  if (kx::DecodeBase64(kx::EncodeBase64(input)) != input) __builtin_trap();

  // UTF-8: the input as bytes, and the input as UTF-16 units that must come back.
  const std::u16string decoded = kx::DecodeUtf8Text(input);
  std::string in_place = input;
  if (kx::DecodeUtf8ToAnsi(in_place) != (!decoded.empty() || input.empty())) __builtin_trap();
  if (!decoded.empty() && in_place != kx::NarrowAnsi(decoded)) __builtin_trap();
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  if (kx::DecodeUtf8Text(kx::EncodeUtf8Text(units)) != units) __builtin_trap();

  (void)kx::EscapeHtmlText(input, true);
  (void)kx::EscapeHtmlText(input, false);

  // Entities, on the bytes widened one to one (the texts that matter are ASCII) and on
  // the raw units; small texts are checked against the literal decoder.
  for (std::u16string text : {kx::WidenAnsi(input), units}) {
    std::u16string expected;
    const bool compare = text.size() <= 256;
    if (compare) {
      expected = text;
      NaiveDecodeHtmlEntities(expected);
    }
    kx::DecodeHtmlEntities(text);
    if (compare && text != expected) __builtin_trap();
  }

  try {
    const kx::TDateTime value = kx::ParseMailDate(input);
    (void)kx::FormatMailDate(value);
  } catch (const kx::EConvertError&) {
  }

  try {
    (void)kx::RtfToHtml(input);
  } catch (const kx::EConvertError&) {
  }
  try {
    (void)kx::RtfToHtml("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html >}" + input);
  } catch (const kx::EConvertError&) {
  }

  // Charset conversion under a registry name chosen by the first byte, what follows as the
  // value; then under names outside the registry.
  if (size > 0) {
    const std::string name = kx::MsgCodePages[data[0] % kx::kMsgCodePageCount].Name;
    // The platform conversions restart iconv after every byte it refuses; a short value
    // keeps the run rate up for everything else.
    const std::string rest = input.substr(1, 512);
    for (bool encode : {false, true}) {
      std::u16string value = kx::WidenAnsi(rest);
      kx::ConvertCharset(name, encode, value);
    }
    std::string value = rest;
    kx::DefaultConvertFromCodepage(nullptr, name, value);
    value = rest;
    kx::DefaultConvertToCodepage(nullptr, name, value);
    for (const char* other : {"x-koi8-r", "X-1251", "koi8-u-x", "windows-9999"}) {
      std::u16string wide = kx::WidenAnsi(rest);
      kx::ConvertCharset(other, false, wide);
    }
    (void)kx::CharsetToCodePage(rest);
    (void)kx::CyrillicTableOf(rest);
  }
  return 0;
}
