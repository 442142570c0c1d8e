#include "cli/loading.h"

#include <exception>
#include <new>

namespace kx::cli {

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

LoadedFile LoadInput(const InputFile& input, const std::optional<MessageFormat>& forced) {
  LoadedFile loaded;
  loaded.path = input.path;
  if (!input.error.empty()) {
    loaded.format = forced.value_or(MessageFormat::kEml);
    loaded.error = input.error;
    return loaded;
  }
  // Detected once here, so that the format reported is the one the file was read as.
  loaded.format = forced ? *forced : DetectFileFormat(input.path);
  try {
    loaded.reader = LoadMessageFile(input.path, loaded.format);
  } catch (...) {
    loaded.error = CurrentExceptionText();
  }
  return loaded;
}

}  // namespace kx::cli
