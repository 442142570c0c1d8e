// The three message formats the library reads, told apart by their first bytes, and one
// call that loads a file of any of them. The command, the viewer and callers share it, so
// that a file is read the same way whoever opens it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message.h"

namespace kx {

// MessageFormat (msg, tnef, eml) is declared with the tree's origin (tree_origin.h).

// "msg", "tnef", "eml".
const char* FormatName(MessageFormat format);
// The format named by `name` ("msg", "tnef", "eml"); nothing for any other name.
std::optional<MessageFormat> ParseFormatName(std::string_view name);

// Judged from the first bytes: the compound-file signature D0 CF 11 E0 A1 B1 1A E1 is an
// .msg file, the TNEF signature 78 9F 3E 22 a TNEF stream, anything else (an empty or
// shorter text included) MIME text, which has no signature of its own.
MessageFormat DetectFormat(std::string_view first_bytes);
// The same for a file: its first eight bytes. A file that cannot be opened counts as MIME
// text; loading it then reports why it cannot be read.
MessageFormat DetectFileFormat(const std::string& path);

// A new, empty reader for the format: TKXMSGFile, TKXTNEFFile or TKXEMLFile.
std::unique_ptr<TKXMessage> MakeReader(MessageFormat format);

// Loads the file with the reader of `forced`, else of the format its content shows.
// Raises what the reader raises (kx::Exception and its kinds, std::bad_alloc).
std::unique_ptr<TKXMessage> LoadMessageFile(const std::string& path,
                                            std::optional<MessageFormat> forced = {});

}  // namespace kx
