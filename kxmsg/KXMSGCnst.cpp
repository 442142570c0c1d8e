/*
 * Fills message templates: both formatters hand their placeholder and its replacement to one
 * helper.
 */
#include "kxmsg/KXMSGCnst.h"

#include <cstdio>

namespace kx {

namespace {

std::string ReplaceFirst(const char* text, const char* placeholder, const std::string& with) {
  std::string out = text;
  size_t at = out.find(placeholder);
  // Both placeholders are 2 characters long; without a match the text stays unchanged.
  if (at != std::string::npos) out.replace(at, 2, with);
  return out;
}

}  // namespace

std::string FormatFileMessage(const char* text, const std::string& file_name) {
  return ReplaceFirst(text, "%s", file_name);
}

std::string FormatHexMessage(const char* text, uint32_t value) {
  // 32 bits need at most 8 digits plus the terminator.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", value);
  return ReplaceFirst(text, "%x", hex);
}

}  // namespace kx
