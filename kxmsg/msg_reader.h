// TKXMSGFile: reads Outlook .msg compound files into the property tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codepage/KXMsgCP.h"
#include "kxmsg/message.h"
#include "platform/variant.h"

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
  // `path` names the storage in warnings ("" for the root, "/__attach_version1.0_#...").
  void ReadStorage(cfb::Storage& storage, TMSGProperties& list, int depth = 0,
                   const std::string& path = {});

  // Fired by the EML writer in place of the default conversion; reading never fires it.
  TKXMSGConvertCodepage OnConvertCodepage;

 private:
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

// True when the storage holds one of the element names that mark an OLE object.
bool HoldsOleObject(const cfb::Storage& storage);
// A standalone compound file holding a copy of the storage, into `stream` (position 0).
void CopyStorageToStream(cfb::Storage& storage, TMemoryStream& stream);

// The bytes one property-stream entry of the private entry table takes, its 8-byte head
// included, judged from the bytes that start at its head. A result above entry.size()
// means the stream cuts it.
size_t PropertyEntrySize(std::string_view entry);
// True for the stored codes the private entry table has a row for.
bool HasEntryTableRow(uint16_t stored_type);

// The MAPI types, single and multi-valued, that Outlook writes into property streams.
bool IsMapiStoredType(uint16_t type);
// Property types whose values an .msg file keeps in a value stream of their own (strings,
// binary, objects, GUIDs, every multi-valued type); their 16-byte entries state the size.
bool IsStreamedType(uint16_t type);
// Property types whose values sit in the 8-byte field of a 16-byte entry.
bool IsInlineType(uint16_t type);
// The value of an inline type's 8-byte entry field (its ValueSize into `value_size`).
Variant DecodeEntryField(uint16_t type, uint64_t field, int32_t* value_size);
// Decodes one 16-byte entry (head and field) into `entry`: TagID with the real MAPI type,
// Reserved1, EntryField, and either the value (inline types) or no value and the stated
// size as ValueSize (streamed types).
void ReadSixteenByteEntry(TMSGProperty& entry, std::string_view bytes);

// The size a 16-byte entry states for a value whose stream holds `stream_size` bytes, as
// Outlook states it: strings count their terminator (one byte, or two for UTF-16).
uint32_t StatedEntrySize(uint16_t type, uint64_t stream_size);
// True when a size read from an entry fits a value stream of `stream_size` bytes: as
// Outlook states it, or within a few bytes, as other writers state it.
bool StatedSizeFits(uint64_t stated, uint64_t stream_size);

}  // namespace kx
