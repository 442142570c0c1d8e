// The message texts that the readers and writers raise. "%s" stands for the file name as
// the caller passed it, "%x" for a number in upper-case hexadecimal.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

inline constexpr char kMsgFileNotFound[] = "File %s is not found.";
inline constexpr char kMsgNotCompoundFile[] = "File %s is not valid file (compound storage)";
inline constexpr char kMsgStreamNotDefined[] = "Stream is not defined";
inline constexpr char kMsgInvalidTnefSignature[] = "Invalid TNEF signature";
inline constexpr char kMsgInvalidMessageFile[] = "Invalid message file";
inline constexpr char kMsgInvalidSequence[] = "Invalid sequence";
inline constexpr char kMsgInvalidPropertyKind[] = "Invalid property kind (%x)";
inline constexpr char kMsgInvalidAttribute[] = "Invalid attribute";

// The text with its first "%s" replaced by `file_name`.
std::string FormatFileMessage(const char* text, const std::string& file_name);
// The text with its first "%x" replaced by `value` in upper-case hexadecimal.
std::string FormatHexMessage(const char* text, uint32_t value);

}  // namespace kx
