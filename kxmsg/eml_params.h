// Structured MIME header values: a leading token and "; name=value" parameters, as
// Content-Type and Content-Disposition carry them. Quoted strings, unquoted values,
// parameter names in any letter case and the extended values of RFC 2231 (a charset and
// percent-escapes, continuations split over numbered sections) are all read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct TMimeParameter {
  std::string name;     // lower-cased, without the "*" and section marks of RFC 2231
  std::string value;    // quotes and escapes undone, sections joined, %XX decoded
  std::string charset;  // the charset an extended value names; empty otherwise
  bool extended = false;
};

class TMimeHeaderValue {
 public:
  explicit TMimeHeaderValue(std::string_view text);

  // The value before the first ";", trimmed and lower-cased ("text/plain", "attachment").
  const std::string& Token() const { return token_; }
  // The parameter of that name (any letter case), or nullptr. An extended value is
  // preferred to a plain one of the same name; of two plain ones the first counts.
  const TMimeParameter* Find(std::string_view name) const;
  const std::vector<TMimeParameter>& Parameters() const { return parameters_; }

 private:
  std::string token_;
  std::vector<TMimeParameter> parameters_;
};

}  // namespace kx
