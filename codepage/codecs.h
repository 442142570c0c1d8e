// Small text codecs shared by the readers, writers and accessors: quoted-printable,
// Q-words, base64, HTML/XML escaping, HTML entities and Internet mail dates.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace kx {

std::string DecodeQuotedPrintable(std::string_view text);
std::string DecodeQEncoding(std::string_view text);
// Base64 with a CR LF after the group holding input byte 70, 140, 210, ...
std::string EncodeBase64(std::string_view data);
std::string DecodeBase64(std::string_view text);
// Base64 as MIME writes it: lines of 76 characters, each ending in CR LF (the last one
// too), appended to `out` with one allocation. Empty data appends nothing.
void AppendBase64Lines(std::string_view data, std::string& out);
// Quoted-printable of RFC 2045 for text: every line break of the input (CR LF, CR or LF) is
// a hard line break, CR LF; longer lines get soft breaks so that none exceeds 76
// characters; "=", bytes outside printable ASCII, a blank before a line break and the "F"
// of a line starting "From " are escaped. With `end_with_break`, a text that does not end
// in a line break ends in a soft one, so the output always ends in CR LF.
std::string EncodeQuotedPrintable(std::string_view text, bool end_with_break = false);

// The decoders for MIME bodies, which read what was sent as mail clients read it.
// Quoted-printable: a soft line break vanishes, an "=" that starts no escape stays as
// written, and every blank and line end stays as sent.
std::string DecodeQuotedPrintableBody(std::string_view text);
// Base64: characters outside the alphabet (line breaks, stray marks) are skipped, a last
// group cut short still gives its whole bytes, and the text ends at its padding.
std::string DecodeBase64Body(std::string_view text);
// uuencoded data: the lines after "begin <mode> <name>" up to "end" (without a begin line,
// every line is taken as data). `name`, when given, receives the name of the begin line.
std::string DecodeUuencode(std::string_view text, std::string* name = nullptr);
std::string EscapeHtmlText(std::string_view text, bool html_breaks);
void DecodeHtmlEntities(std::u16string& text);

std::string ZeroPad(int number, int width);
// "GMT", or "+hhmm" / "-hhmm" for the current zone of the process.
std::string TimeZoneText();
// "Fri, 4 Dec 2026 09:05:03 +0100".
std::string FormatMailDate(TDateTime value);
// The same date with the zone given as minutes east of Greenwich, "+hhmm" or "-hhmm"
// ("+0000" on Greenwich): the form RFC 5322 asks for, with the offset of the date itself.
std::string FormatMailDateInZone(TDateTime value, int offset_minutes);
// 1..12 for "Jan".."Dec" (exact case), else 0.
int MonthFromName(std::string_view name);
// Reads the date of a "Date:" header ("Tue, 1 Jan 2002 10:20:30 +0100", also without the
// weekday or the seconds, with full month names, two-digit years, zone names and
// comments) and gives the instant it names as local time by the zone rules of that
// instant. 0 for a text that is no date; EConvertError for fields that form no valid date
// or time (31 February, hour 24).
TDateTime ParseMailDate(std::string_view text);

}  // namespace kx
