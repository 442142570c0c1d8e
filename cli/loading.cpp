/*
 * Turns an input entry into a loaded message or an error text. The format is settled first, forced
 * or detected, and then passed to the library's loader, whose exceptions end up as text in the
 * result.
 */
#include "cli/loading.h"

#include <exception>
#include <new>

namespace kx::cli {

// Call it only inside a catch handler: it rethrows the current exception to sort it by type, and
// with none active the bare throw ends the process. bad_alloc comes first because it is also a
// std::exception.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

const char* FormatNameOrNull(const std::optional<MessageFormat>& format) {
  return format ? FormatName(*format) : nullptr;
}

LoadedFile LoadInput(const InputFile& input, const std::optional<MessageFormat>& forced) {
  LoadedFile loaded;
  loaded.path = input.path;
  if (!input.error.empty()) {
    loaded.format = forced.value_or(MessageFormat::kEml);
    loaded.error = input.error;
    return loaded;
  }
  // Detected once here, so that the format reported is the one the file was read as.
  const FormatDetection detected = forced ? FormatDetection(*forced) : DetectFileFormat(input.path);
  if (!detected.IsMessage()) {
    loaded.format = std::nullopt;
    loaded.error = detected.ErrorText(input.path);
    return loaded;
  }
  loaded.format = detected.Format();
  try {
    loaded.reader = LoadMessageFile(input.path, loaded.format);
  } catch (...) {
    loaded.error = CurrentExceptionText();
  }
  return loaded;
}

}  // namespace kx::cli
