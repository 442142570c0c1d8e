// Feeds arbitrary bytes to the .msg reader as a compound file held in a stream. Any
// kx::Exception is a clean failure; anything else (a crash, a sanitizer report, a hang or
// runaway memory) is a finding.
#include <cstddef>
#include <cstdint>

#include "kxmsg/msg_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TMemoryView input(data, size);
  kx::TKXMSGFile reader;
  try {
    reader.LoadFromStream(input);
  } catch (const kx::Exception&) {
    // Damaged input may fail the load; what was read so far stays usable.
  }
  for (const auto& node : reader.Properties()) (void)node->GetValueText();
  return 0;
}
