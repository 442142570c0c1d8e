// What the command reads: the list of input files (directories walked on request), the
// format of each file (asked for, or judged from its first bytes) and the reader for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/message.h"

namespace kx::cli {

enum class MessageFormat { kMsg, kTnef, kEml };

// "msg", "tnef", "eml".
const char* FormatName(MessageFormat format);
// The format named by `name` ("msg", "tnef", "eml"); nothing for any other name.
std::optional<MessageFormat> ParseFormatName(std::string_view name);
// Judged from the first bytes: the compound-file signature D0 CF 11 E0 A1 B1 1A E1 is an
// .msg file, the TNEF signature 78 9F 3E 22 a TNEF stream, anything else MIME text.
MessageFormat DetectFormat(std::string_view head);
// The same for a file: its first eight bytes (an unreadable file counts as MIME text; its
// reader then reports why it cannot be read).
MessageFormat DetectFileFormat(const std::string& path);

// A new reader component for the format.
std::unique_ptr<TKXMessage> MakeReader(MessageFormat format);

struct InputFile {
  std::string path;
  // Set when the argument could not be expanded (a directory without -r, a walk error);
  // the file then counts as failed with this text.
  std::string error;
};

// Expands the arguments in order. A directory is walked when `recursive` is set (regular
// files only, symbolic links to directories not followed, sorted by path); without it the
// directory is reported as an error entry.
std::vector<InputFile> ExpandInputs(const std::vector<std::string>& arguments, bool recursive);

// Prints "lodrix: FILE: message" to stderr.
void ReportFailure(const std::string& file, const std::string& message);

}  // namespace kx::cli
