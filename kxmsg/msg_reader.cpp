// The .msg reader: walks the compound file storage by storage and mirrors it in the
// property tree. Each storage becomes a container node, each value stream one property,
// each property stream one container holding its fixed-size entries. Nothing is resolved
// further: named-property streams stay binary, header bytes stay raw, 8-bit strings stay
// as stored.

#include "kxmsg/msg_reader.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/category.h"
#include "kxmsg/limits.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"

namespace kx {

namespace {

constexpr uint32_t kNamedPropertyMapTag = 0x00010000;
constexpr uint32_t kRecipientTag = 0x0C000000;
constexpr uint32_t kAttachmentTag = 0x37000000;
constexpr uint32_t kAttachDataObjectTag = 0x3701000D;
constexpr uint32_t kCompressedRtfTag = 0x10090102;

constexpr std::u16string_view kPropertiesStream = u"__properties_version1.0";
constexpr std::u16string_view kSidePropsStream = u"Olk10SideProps_0001";

// Streams whose bytes are the attachment's object data itself.
constexpr std::array<std::u16string_view, 3> kObjectDataStreams = {u"\u0001Ole10Native",
                                                                   u"Workbook", u"WordDocument"};

// Element names by which an attachment-data storage shows that it holds an OLE object
// rather than an embedded message.
constexpr std::array<std::u16string_view, 7> kOleMarkers = {u"\u0001Ole",
                                                            u"\u0001CompObj",
                                                            u"\u0001Ole10Native",
                                                            u"\u0002OlePres000",
                                                            u"\u0003MailStream",
                                                            u"\u0005SummaryInformation",
                                                            u"\u0005DocumentSummaryInformation"};

bool Contains(const std::u16string& name, std::u16string_view word) {
  return name.find(word) != std::u16string::npos;
}

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// A name "ends in eight hex digits" when its last eight characters (all of it, when it is
// shorter) are hex digits; that is how "__substg1.0_0037001F" names its tag. An empty name
// has no digits and does not count.
bool ParseHexSuffix(const std::u16string& name, uint32_t& tag, std::u16string& digits) {
  if (name.empty()) return false;
  const size_t start = name.size() > 8 ? name.size() - 8 : 0;
  uint32_t value = 0;
  for (size_t i = start; i < name.size(); ++i) {
    const int digit = HexDigitValue(name[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  tag = value;
  digits = name.substr(start);
  return true;
}

bool IsObjectDataStream(const std::u16string& name) {
  for (std::u16string_view candidate : kObjectDataStreams) {
    if (name == candidate) return true;
  }
  return false;
}

template <class Open>
auto TryOpen(Open&& open) -> decltype(open()) {
  try {
    return open();
  } catch (const Exception&) {
    // An element that cannot be opened is skipped; the walk goes on with the next one.
    return nullptr;
  }
}

// The container of a property stream, of a class picked by where the stream sits. The
// header size belongs to the kind of object the storage is, so it is decided by the
// storage's own node rather than by what its siblings happened to show before: an
// attachment's property stream keeps its 8-byte header even when its embedded message was
// enumerated first.
TMSGProperty* AddPropertyStreamContainer(TMSGProperties& list) {
  const TMSGProperty* parent = list.ParentProperty();
  if (parent == nullptr) return list.AddItemOf<TMSGPropertyTopLevel>();
  if (parent->TagID() == kAttachDataObjectTag) return list.AddItemOf<TMSGPropertyEmbeddedMessage>();
  if (parent->Category() == mpcRecipient) return list.AddItemOf<TMSGPropertyRecipient>();
  if (parent->Category() == mpcAttachment) return list.AddItemOf<TMSGPropertyAttachment>();
  return list.AddItem();
}

// Stored types that Outlook writes into property streams: the MAPI types, single and
// multi-valued.
bool IsMapiStoredType(uint16_t type) {
  static constexpr std::array<uint16_t, 28> kTypes = {
      0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x000A, 0x000B, 0x000D,
      0x0014, 0x001E, 0x001F, 0x0040, 0x0048, 0x0102, 0x1002, 0x1003, 0x1004, 0x1005,
      0x1006, 0x1007, 0x1014, 0x101E, 0x101F, 0x1040, 0x1048, 0x1102};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// Outlook and the published layout give every entry 16 bytes, variable-length types too
// (their value field holds the size of the value stream). The entry table this reader
// follows gives those types 8 bytes, which is how our own writer lays them out; read that
// way, an Outlook stream turns every entry after the first string into garbage. So a
// stream is read in 16-byte steps when it has that shape: its entries fill it in whole
// 16-byte steps and every head names a MAPI type and a non-zero identifier. Anything else
// is read with the entry sizes of the table.
bool HasSixteenByteEntries(std::string_view entries) {
  if (entries.size() % 16 != 0) return false;
  bool needs_sixteen = false;
  for (size_t at = 0; at < entries.size(); at += 16) {
    const auto* head = reinterpret_cast<const unsigned char*>(entries.data() + at);
    const uint16_t stored_type = static_cast<uint16_t>(head[0] | head[1] << 8);
    const uint16_t property_id = static_cast<uint16_t>(head[2] | head[3] << 8);
    if (!IsMapiStoredType(stored_type) || property_id == 0) return false;
    if (PropertyEntrySize(entries.substr(at)) != 16) needs_sixteen = true;
  }
  // When every entry is 16 bytes by the table as well, both readings agree.
  return needs_sixteen;
}

// Fills a property-stream container from the stream bytes: the header verbatim, then one
// sub-property per entry.
void ReadPropertyStream(std::string_view bytes, TMSGProperty& container) {
  if (bytes.empty()) return;
  size_t header_size = 0;
  if (auto* with_header = dynamic_cast<TMSGPropertyWithHeader*>(&container)) {
    header_size = with_header->HeaderSize();
    // A stream shorter than its header still leaves a header of the full size, so that
    // whatever writes it back keeps the entries where they belong.
    std::string header(bytes.substr(0, header_size));
    header.resize(header_size, '\0');
    with_header->SetHeader(std::move(header));
  }
  if (bytes.size() <= header_size) return;

  const bool sixteen = HasSixteenByteEntries(bytes.substr(header_size));
  size_t position = header_size;
  TMSGProperties& entries = container.SubProperties();
  // Every entry takes at least its 8-byte head, so this loop ends within size / 8 rounds.
  while (position < bytes.size()) {
    const std::string_view rest = bytes.substr(position);
    const size_t entry_size = sixteen ? 16 : PropertyEntrySize(rest);
    // An entry that the stream cuts short is dropped; nothing follows it.
    if (entry_size > rest.size()) break;

    // In 16-byte steps an entry is decoded from its own bytes only, so a type whose table
    // row reads more than its value field cannot reach into the next entry.
    TMemoryView view(sixteen ? rest.substr(0, 16) : bytes);
    view.SetPosition(sixteen ? 0 : static_cast<int64_t>(position));
    const uint16_t stored_type = view.ReadU16();
    const uint16_t property_id = view.ReadU16();
    const uint32_t flags = view.ReadU32();
    TMSGProperty* entry = entries.AddItem();
    try {
      entry->ReadFixedValue(view, property_id, stored_type);
    } catch (const Exception&) {
      // One entry that does not decode keeps what it got; the others still count.
    }
    entry->SetReserved1(flags);
    position += entry_size;
  }
}

}  // namespace

bool HoldsOleObject(const cfb::Storage& storage) {
  for (const cfb::ElementInfo& element : storage.EnumElements()) {
    for (std::u16string_view marker : kOleMarkers) {
      if (element.name == marker) return true;
    }
  }
  return false;
}

void CopyStorageToStream(cfb::Storage& storage, TMemoryStream& stream) {
  std::unique_ptr<cfb::CompoundFile> copy = cfb::CompoundFile::CreateMemory();
  storage.CopyTo(copy->Root());
  copy->Commit();
  stream.WriteBytes(copy->Bytes());
  stream.SetPosition(0);
}

void TKXMSGFile::LoadFromFile(const std::string& file_name) {
  TKXMessage::LoadFromFile(file_name);
  if (!cfb::CompoundFile::IsCompoundFile(file_name)) {
    throw Exception(FormatFileMessage(kMsgNotCompoundFile, file_name));
  }
  // The compound file reads the whole file into memory once; everything after works on
  // those bytes.
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenFile(file_name);
  LoadCompoundFile(*file);
}

void TKXMSGFile::LoadFromStream(TStream& stream) {
  TKXMessage::LoadFromStream(stream);
  // The compound file is read from the stream's position to its end. A memory stream is
  // copied straight from its bytes; any other one is read in one call.
  std::string bytes;
  if (const char* data = stream.Data()) {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    if (position < size) bytes.assign(data + position, static_cast<size_t>(size - position));
    stream.SetPosition(size);
  } else {
    bytes = stream.ReadRest();
  }
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenMemory(std::move(bytes));
  LoadCompoundFile(*file);
}

void TKXMSGFile::LoadCompoundFile(cfb::CompoundFile& file) {
  // A directory entry takes 128 bytes; a few more elements than that leave room for files
  // whose directory is cut short.
  const uint64_t input_size = file.Bytes().size();
  struct Allowance {
    TKXMSGFile& reader;
    ~Allowance() {
      reader.bytes_left_ = UINT64_MAX;
      reader.elements_left_ = UINT64_MAX;
    }
  } restore{*this};
  bytes_left_ = input_size;
  elements_left_ = input_size / limits::kBytesPerElement + limits::kElementSlack;
  ReadStorage(file.Root(), Properties());
}

bool TKXMSGFile::TakeElement() {
  if (elements_left_ == 0) return false;
  --elements_left_;
  return true;
}

bool TKXMSGFile::TakeBytes(uint64_t count) {
  if (count > bytes_left_) return false;
  bytes_left_ -= count;
  return true;
}

bool TKXMSGFile::TakeCopyAllowance(cfb::Storage& storage) {
  // The same walk as Storage::CopyTo: every element enumerated, storages opened by name.
  std::vector<std::unique_ptr<cfb::Storage>> owned;
  std::vector<cfb::Storage*> pending{&storage};
  while (!pending.empty()) {
    cfb::Storage* current = pending.back();
    pending.pop_back();
    for (const cfb::ElementInfo& element : current->EnumElements()) {
      if (!TakeElement()) return false;
      if (element.type == cfb::ElementType::kStream) {
        if (!TakeBytes(element.size)) return false;
      } else {
        owned.push_back(current->OpenStorage(element.name));
        pending.push_back(owned.back().get());
      }
    }
  }
  return true;
}

void TKXMSGFile::ReadStorage(cfb::Storage& storage, TMSGProperties& list, int depth) {
  // The compound-file layer lists each name once per element type, so a damaged directory
  // that repeats a name cannot make a walk read the same element twice.
  for (const cfb::ElementInfo& element : storage.EnumElements()) {
    const std::u16string& name = element.name;
    if (!TakeElement()) return;
    uint32_t hex_tag = 0;
    std::u16string hex_digits;
    const bool has_hex_suffix = ParseHexSuffix(name, hex_tag, hex_digits);

    if (element.type == cfb::ElementType::kStorage) {
      std::unique_ptr<cfb::Storage> sub = TryOpen([&] { return storage.OpenStorage(name); });
      if (!sub) continue;
      TMSGProperty* node = list.AddItem();
      std::u16string node_name = name;
      if (Contains(name, u"nameid_version")) {
        node->SetTagID(kNamedPropertyMapTag);
      } else if (Contains(name, u"recip_version")) {
        node->SetTagID(kRecipientTag);
      } else if (Contains(name, u"attach_version")) {
        node->SetTagID(kAttachmentTag);
      } else if (has_hex_suffix) {
        node->SetTagID(hex_tag);
        node_name = hex_digits;
      }
      // Beyond the depth limit a storage is listed by its name and left unread.
      if (depth + 1 > limits::kMaxStorageDepth) {
        node->SetValue(Variant::FromText(std::move(node_name)));
        continue;
      }
      if (node->TagID() == kAttachDataObjectTag && HoldsOleObject(*sub)) {
        // An OLE object is kept whole, as the bytes of a compound file of its own, so that
        // it can be saved and opened by the program that made it.
        if (!TakeCopyAllowance(*sub)) continue;
        TMemoryStream copy;
        CopyStorageToStream(*sub, copy);
        node->ReadValue(copy, copy.Size());
        continue;
      }
      node->SetValue(Variant::FromText(std::move(node_name)));
      ReadStorage(*sub, node->SubProperties(), depth + 1);
      continue;
    }

    if (element.type != cfb::ElementType::kStream) continue;

    if (has_hex_suffix) {
      TMSGProperty* node = hex_tag == kCompressedRtfTag
                               ? list.AddItemOf<TMSGPropertyCompressedRTF>()
                               : list.AddItem();
      node->SetTagID(hex_tag);
      std::unique_ptr<cfb::Stream> stream = TryOpen([&] { return storage.OpenStream(name); });
      if (!stream) continue;
      stream->Seek(0);
      const auto size = static_cast<uint32_t>(stream->Size());
      if (size == 0 || !TakeBytes(size)) continue;
      // The value is read straight from the compound file's bytes in one call.
      cfb::StreamAdapter adapter(*stream);
      adapter.SetPosition(0);
      node->ReadValue(adapter, size);
      continue;
    }

    if (name == kPropertiesStream) {
      TMSGProperty* node = AddPropertyStreamContainer(list);
      node->SetTagID(0);
      node->SetValue(Variant::FromText(name));
      std::unique_ptr<cfb::Stream> stream = TryOpen([&] { return storage.OpenStream(name); });
      if (!stream || !TakeBytes(stream->Size())) continue;
      const std::string bytes = stream->ReadAll();
      ReadPropertyStream(bytes, *node);
      continue;
    }

    if (name == kSidePropsStream) continue;

    if (IsObjectDataStream(name)) {
      std::unique_ptr<cfb::Stream> stream = TryOpen([&] { return storage.OpenStream(name); });
      if (!stream) continue;
      stream->Seek(0);
      const auto size = static_cast<uint32_t>(stream->Size());
      if (size == 0 || !TakeBytes(size)) continue;
      // The first such stream of an attachment-data storage becomes that storage's value;
      // any further one stands beside it with the same tag.
      TMSGProperty* parent = list.ParentProperty();
      TMSGProperty* target =
          (parent != nullptr && parent->TagID() == kAttachDataObjectTag && parent->ValueSize() == 0)
              ? parent
              : list.AddItem();
      target->SetTagID(kAttachDataObjectTag);
      cfb::StreamAdapter adapter(*stream);
      adapter.SetPosition(0);
      target->ReadValue(adapter, size);
      continue;
    }
    // Any other stream carries nothing the tree keeps.
  }
}

}  // namespace kx
