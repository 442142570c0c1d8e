// Loading one input file with the reader of its format, every failure caught.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/input.h"
#include "kxmsg/message.h"

namespace kx::cli {

struct LoadedFile {
  std::string path;
  // The format it was read as; none when its content is no message.
  std::optional<MessageFormat> format = MessageFormat::kEml;
  std::unique_ptr<TKXMessage> reader;  // null when loading failed
  std::string error;                   // the library's text when it failed

  bool ok() const { return reader != nullptr; }
};

// Loads the file through the library's LoadMessageFile, with the format asked for on the
// command line or the one the file's content shows. An input entry that already carries an
// error is returned failed without reading, and so is a file whose content is no message
// (with the detection's text: "File a.pdf is a PDF document, not a mail message").
LoadedFile LoadInput(const InputFile& input, const std::optional<MessageFormat>& forced);

// FormatName of the format, or null (JSON null in the reports) for content that is no
// message.
const char* FormatNameOrNull(const std::optional<MessageFormat>& format);

// The text of any exception, for "lodrix: FILE: message".
std::string CurrentExceptionText();

}  // namespace kx::cli
