// Writes whatever the readers make of arbitrary bytes as an .msg file, in full and in the
// reduced mode, and reads the result back. The input goes to the reader its first bytes
// name (a compound file, a TNEF stream, else MIME text). Any kx::Exception is a clean
// failure; a crash, a sanitizer report, a hang or runaway memory is a finding, and so is a
// written file that the MSG reader cannot open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

std::unique_ptr<kx::TKXMessage> ReaderFor(std::string_view head) {
  static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  static constexpr std::string_view kTnef("\x78\x9F\x3E\x22", 4);
  if (head.substr(0, kCompoundFile.size()) == kCompoundFile) {
    return std::make_unique<kx::TKXMSGFile>();
  }
  if (head.substr(0, kTnef.size()) == kTnef) return std::make_unique<kx::TKXTNEFFile>();
  return std::make_unique<kx::TKXEMLFile>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<kx::TKXMessage> reader = ReaderFor(input);
  kx::TMemoryView view(input);
  try {
    reader->LoadFromStream(view);
  } catch (const kx::Exception&) {
    // What was read before the failure is still a tree to write.
  }
  for (const bool all : {true, false}) {
    kx::TMemoryStream written;
    try {
      reader->Properties().SaveToMsgStream(written, all);
    } catch (const kx::Exception&) {
      continue;  // a value that cannot be converted stops the write cleanly
    }
    kx::TKXMSGFile again;
    kx::TMemoryView back(written.Bytes());
    try {
      again.LoadFromStream(back);
    } catch (const kx::Exception&) {
      std::abort();  // what we write must read
    }
    for (const auto& node : again.Properties()) (void)node->GetValueText();
  }
  return 0;
}
