// TKXMSGFile: reads Outlook .msg compound files into the property tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codepage/KXMsgCP.h"
#include "kxmsg/message.h"

namespace kx {

namespace cfb {
class CompoundFile;
class Storage;
}  // namespace cfb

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

 private:
  // A sound compound file holds no more stream bytes than the file has, and no more
  // elements than its directory has room for; a damaged one can make many entries share
  // one sector chain. A load reads at most that much, so such a file cannot make it
  // allocate beyond what the input could hold.
  void LoadCompoundFile(cfb::CompoundFile& file);
  bool TakeElement();
  bool TakeBytes(uint64_t count);
  // Takes the allowance for a copy of the storage, walking it as the copy will; false (with
  // nothing copied) when the copy would pass the allowance.
  bool TakeCopyAllowance(cfb::Storage& storage);

  uint64_t bytes_left_ = UINT64_MAX;
  uint64_t elements_left_ = UINT64_MAX;
};

// True when the storage holds one of the element names that mark an OLE object.
bool HoldsOleObject(const cfb::Storage& storage);
// A standalone compound file holding a copy of the storage, into `stream` (position 0).
void CopyStorageToStream(cfb::Storage& storage, TMemoryStream& stream);

// The bytes one property-stream entry takes, its 8-byte head included, judged from the
// bytes that start at its head. A result above entry.size() means the stream cuts it.
size_t PropertyEntrySize(std::string_view entry);

}  // namespace kx
