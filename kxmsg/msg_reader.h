// TKXMSGFile: reads Outlook .msg compound files into the property tree.
#pragma once

#include <cstddef>
#include <string_view>

#include "codepage/KXMsgCP.h"
#include "kxmsg/message.h"

namespace kx {

namespace cfb {
class Storage;
}

class TKXMSGFile : public TKXMessage {
 public:
  const char* ClassName() const override { return "TKXMSGFile"; }

  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

  // Walks one open storage into `list`, recursively. `depth` is how far `storage` lies
  // below the root; storages deeper than limits::kMaxStorageDepth are listed, not walked.
  void ReadStorage(cfb::Storage& storage, TMSGProperties& list, int depth = 0);

  // Fired by the EML writer in place of the default conversion; reading never fires it.
  TKXMSGConvertCodepage OnConvertCodepage;
};

// True when the storage holds one of the element names that mark an OLE object.
bool HoldsOleObject(const cfb::Storage& storage);
// A standalone compound file holding a copy of the storage, into `stream` (position 0).
void CopyStorageToStream(cfb::Storage& storage, TMemoryStream& stream);

// The bytes one property-stream entry takes, its 8-byte head included, judged from the
// bytes that start at its head. A result above entry.size() means the stream cuts it.
size_t PropertyEntrySize(std::string_view entry);

}  // namespace kx
