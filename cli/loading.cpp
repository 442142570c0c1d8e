#include "cli/loading.h"

#include <exception>
#include <new>

namespace kx::cli {

MessageFormat ResolveFormat(const std::string& path, const std::optional<MessageFormat>& forced) {
  return forced ? *forced : DetectFileFormat(path);
}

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
  loaded.format = ResolveFormat(input.path, forced);
  try {
    std::unique_ptr<TKXMessage> reader = MakeReader(loaded.format);
    reader->LoadFromFile(input.path);
    loaded.reader = std::move(reader);
  } catch (...) {
    loaded.error = CurrentExceptionText();
  }
  return loaded;
}

}  // namespace kx::cli
