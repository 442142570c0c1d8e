// What the MSG reader, the MSG writer and the shaping of trees for the writer share about
// the entries of property streams and the storages of OLE objects, and what tests check of
// them one by one. Not installed: callers read files through TKXMSGFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kxmsg/property.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace kx {

namespace cfb {
class Storage;
}  // namespace cfb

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
