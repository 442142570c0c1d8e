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
  MessageFormat format = MessageFormat::kEml;
  std::unique_ptr<TKXMessage> reader;  // null when loading failed
  std::string error;                   // the library's text when it failed

  bool ok() const { return reader != nullptr; }
};

// Loads the file through the library's LoadMessageFile, with the format asked for on the
// command line or the one the file's content shows. An input entry that already carries an
// error is returned failed without reading.
LoadedFile LoadInput(const InputFile& input, const std::optional<MessageFormat>& forced);

// The text of any exception, for "lodrix: FILE: message".
std::string CurrentExceptionText();

}  // namespace kx::cli
