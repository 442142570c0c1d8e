// TKXMSGFile: reads Outlook .msg compound files into the property tree.
#pragma once

#include <cstdint>
#include <string>

#include "../codepage/KXMsgCP.h"
#include "message.h"

namespace kx {

namespace cfb {
class CompoundFile;
class Storage;
}  // namespace cfb

class TKXMSGFile : public TKXMessage {
 public:
  TKXMSGFile() { RecordOrigin(); }
  const char* ClassName() const override { return "TKXMSGFile"; }

  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

  // Fired by the EML writer in place of the default conversion; reading never fires it.
  // The tree records the hook set when it is loaded.
  TKXMSGConvertCodepage OnConvertCodepage;

 protected:
  TreeOrigin OriginOfLoad() const override;

 private:
  // Where a storage lies: its name and the storage that holds it (none for the root).
  // Its text ("/__attach_version1.0_#00000000") is made only for a warning.
  struct StoragePath;

  // Walks one open storage into `list`, recursively. `depth` is how far `storage` lies
  // below the root; storages deeper than limits::kMaxStorageDepth are listed, not walked.
  void ReadStorage(cfb::Storage& storage, TMSGProperties& list, int depth = 0,
                   const StoragePath* path = nullptr);

  // A sound compound file holds no more stream bytes than the file has, and no more
  // elements than its directory has room for; a damaged one can make many entries share
  // one sector chain. A load reads at most that much, so such a file cannot make it
  // allocate beyond what the input could hold.
  void LoadCompoundFile(cfb::CompoundFile& file, uint64_t input_size);
  bool TakeElement();
  bool TakeBytes(uint64_t count);
  // Takes the allowance for a copy of the storage, walking it as the copy will; false (with
  // nothing copied) when the copy would pass the allowance.
  bool TakeCopyAllowance(cfb::Storage& storage);
  // Warns once per load that the allowance is used up.
  void TellAllowance(const std::string& where);

  uint64_t bytes_left_ = UINT64_MAX;
  uint64_t elements_left_ = UINT64_MAX;
  bool allowance_told_ = false;
};

}  // namespace kx
