// Feeds arbitrary bytes to the TNEF reader. A load may fail with one of our exceptions;
// anything else (a crash, a sanitizer report, a hang, a huge allocation) is a finding.
#include <cstddef>
#include <cstdint>

#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TMemoryView view(data, size);
  kx::TKXTNEFFile reader;
  try {
    reader.LoadFromStream(view);
  } catch (const kx::Exception&) {
  }
  // Touch what was read, as callers do.
  for (const auto& node : reader.Properties()) {
    (void)node->GetValueText();
    for (const auto& sub : node->SubProperties()) (void)sub->GetValueText();
  }
  return 0;
}
