// Extraction of the HTML that an HTML-encapsulated RTF body carries.
#pragma once

#include <string>

namespace kx {

// The HTML of an encapsulated RTF body, or "" when the body is not encapsulated. Raises
// EConvertError for a "\'" escape without two hexadecimal digits.
std::string RtfToHtml(const std::string& rtf);
// `pos` is 1-based, as in the filter's own description.
bool MatchControlWord(const std::string& s, const std::string& keyword, bool skip_digits,
                      bool need_digit, size_t& pos);
bool SkipDestination(const std::string& s, const std::string& keyword, size_t& pos);

}  // namespace kx
