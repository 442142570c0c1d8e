// Feeds arbitrary bytes to the .eml reader through a stream. Any kx::Exception is a clean
// failure; anything else (a crash, a sanitizer report, a hang or runaway memory) is a
// finding. An odd first byte also assigns a conversion hook, so that the hook's paths
// (encoded words and bodies) are taken too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kxmsg/eml_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TMemoryView input(data, size);
  kx::TKXEMLFile reader;
  if (size > 0 && (data[0] & 1) != 0) {
    reader.OnConvertCodepage = [](const void*, const std::string& charset, std::string& value) {
      // Lengthens the text, and brings in "=" and "?" as a careless hook might.
      if (charset.size() % 2 == 0) value = "=" + value + "?";
    };
  }
  try {
    reader.LoadFromStream(input);
  } catch (const kx::Exception&) {
    // Damaged input may fail the load; what was read so far stays usable.
  }
  const kx::TMSGProperties& root = reader.Properties();
  (void)root.GetAttachmentCount();
  for (const auto& node : root) {
    (void)node->GetValueText();
    for (const auto& sub : node->SubProperties()) (void)sub->GetValueText();
  }
  return 0;
}
