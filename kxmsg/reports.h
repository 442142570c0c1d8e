// The text, HTML and XML reports of a message: the formats txt, html and xml of the output
// registry (kxmsg/output_format.h), written by WriteTextReport, WriteHtmlReport and
// WriteXmlReport (kxmsg/output_writers.h).
//
// The reports are written in the library's 8-bit text encoding (SystemAnsiCodePage, UTF-8
// by default) and declare it by its registry charset name. Everything taken from the
// message is escaped for the kind of output, so no subject, name or value can add markup.
#pragma once

#include <string>

#include "kxmsg/property.h"
#include "platform/datetime.h"

namespace kx {

// The charset name the HTML and XML reports declare: the code page registry's name of the
// library's 8-bit text encoding ("utf-8", "Windows-1252", ...).
std::string ReportCharset();

// The date as the reports write it, "dddd, mmmm dd, yyyy hh:nn:ss am/pm" (for example
// "Friday, December 04, 2026 09:05:03 am"): day and month names of the locale that the
// environment names for LC_TIME when the system has that locale, English otherwise. Empty
// for a value outside the years 1 to 9999.
std::u16string FormatReportDate(TDateTime value);

}  // namespace kx
