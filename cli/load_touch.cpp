/*
 * Loads a message from memory and reads its main parts, adding up their sizes, and sets the heap
 * options that suit loading one file after another.
 */
#include "cli/load_touch.h"

#include <malloc.h>

#include "kxmsg/property.h"
#include "platform/stream.h"

namespace kx::cli {

size_t LoadAndTouch(TKXMessage& reader, std::string_view bytes) {
  TMemoryView view(bytes);
  reader.LoadFromStream(view);
  const TMSGProperties& root = reader.Properties();
  size_t touched = root.GetSubject().size() + root.GetSenderName().size() + root.GetBody().size() +
                   root.GetHTMLBody().size() + root.GetRTFBody().size();
  const int count = root.GetAttachmentCount();
  for (int i = 0; i < count; ++i) {
    // Saving an embedded message runs the MSG writer; this measures reading only.
    const TMSGProperty* container = root.GetAttachment(i);
    // A null container does not skip the attachment, which is still saved by its index.
    if (container != nullptr && container->HoldsEmbeddedMessage()) continue;
    TMemoryStream data;
    root.SaveAttachmentToStream(i, data);
    touched += static_cast<size_t>(data.Size());
  }
  return touched;
}

void KeepFreedMemoryForTheNextFile() {
  // Setting these thresholds also stops glibc from adjusting the mmap threshold by itself, so the
  // values stay as given.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace kx::cli
