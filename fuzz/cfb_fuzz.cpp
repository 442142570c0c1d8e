// Opens arbitrary bytes as a compound file, walks every storage, reads every stream (whole
// and in pieces), and copies the whole tree into a new file that is written and read back.
// EStorageError is a clean failure; a crash, a sanitizer report, a hang or runaway memory
// is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cfb/cfb.h"
#include "platform/exception.h"

namespace {

// Reads everything reachable; elements that fail to open are skipped as a reader would.
void WalkAll(kx::cfb::CompoundFile& file) {
  std::vector<std::unique_ptr<kx::cfb::Storage>> pending;
  auto visit = [&](kx::cfb::Storage& storage) {
    (void)storage.Name();
    for (const kx::cfb::ElementInfo& element : storage.EnumElements()) {
      try {
        if (element.type == kx::cfb::ElementType::kStorage) {
          pending.push_back(storage.OpenStorage(element.name));
          continue;
        }
        auto stream = storage.OpenStream(element.name);
        std::string whole = stream->ReadAll();
        if (whole.size() > stream->Size()) __builtin_trap();
        if (const char* data = stream->ContiguousData()) {
          if (std::string(data, whole.size()) != whole) __builtin_trap();
        }
        stream->Seek(whole.size() / 3);
        char buffer[331];
        size_t total = whole.size() / 3;
        while (size_t got = stream->Read(buffer, sizeof buffer)) {
          if (whole.compare(total, got, buffer, got) != 0) __builtin_trap();
          total += got;
        }
        if (total != whole.size()) __builtin_trap();
      } catch (const kx::EStorageError&) {
      }
    }
  };
  visit(file.Root());
  while (!pending.empty()) {
    std::unique_ptr<kx::cfb::Storage> storage = std::move(pending.back());
    pending.pop_back();
    visit(*storage);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Read where the input lies, as a load from memory reads it: the sanitizer sees any read
  // past its last byte.
  std::unique_ptr<kx::cfb::CompoundFile> file;
  try {
    file = kx::cfb::CompoundFile::OpenView(
        std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const kx::EStorageError&) {
    return 0;
  }
  WalkAll(*file);
  try {
    auto copy = kx::cfb::CompoundFile::CreateMemory();
    file->Root().CopyTo(copy->Root());
    copy->Commit();
    auto reread = kx::cfb::CompoundFile::OpenMemory(copy->Bytes());
    WalkAll(*reread);
  } catch (const kx::EStorageError&) {
    // A damaged element stops the copy, as it would stop copying an embedded object.
  }
  return 0;
}
