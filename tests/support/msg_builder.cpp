/*
 * Collects a tree of storages in memory and writes it out as a compound file. The Add calls only
 * record streams, property entries and children; WriteTo then walks the tree recursively and
 * creates them. The property stream is put together at that point, so its header counts include
 * recipients and attachments added after other properties. Most Add calls return the same storage
 * for chaining, while those that create a child return the child.
 */
#include "tests/support/msg_builder.h"

#include <cstdio>

#include "platform/cfb/cfb.h"
#include "platform/stream.h"

namespace kx::test {

namespace {

// Widens unit by unit, which is right only for ASCII input.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string IndexedName(std::string_view prefix, int index) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(index));
  return Widen(prefix) + Widen(digits);
}

void WriteStream(cfb::Storage& storage, const std::u16string& name, const std::string& bytes) {
  std::unique_ptr<cfb::Stream> stream = storage.CreateStream(name);
  // An empty value still leaves a stream of length zero in the storage, because CreateStream has
  // already run.
  if (!bytes.empty()) stream->Write(bytes.data(), bytes.size());
}

}  // namespace

std::u16string ValueStreamName(uint32_t tag) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", tag);
  return u"__substg1.0_" + Widen(digits);
}

std::string EntryBytes(uint16_t stored_type, uint16_t property_id, std::string_view value,
                       uint32_t flags) {
  return Le16(stored_type) + Le16(property_id) + Le32(flags) + std::string(value);
}

std::string FixedEntry(uint16_t stored_type, uint16_t property_id, uint64_t value_field,
                       uint32_t flags) {
  return EntryBytes(stored_type, property_id, Le64(value_field), flags);
}

MsgStorage::~MsgStorage() = default;

MsgStorage& MsgStorage::AddValue(uint32_t tag, std::string bytes) {
  // The size has to be taken before the next line moves the bytes away.
  ListVariable(tag, bytes.size());
  streams_.push_back({ValueStreamName(tag), std::move(bytes)});
  return *this;
}

MsgStorage& MsgStorage::AddString(uint16_t property_id, std::string_view text) {
  // The tag holds the identifier in its high half and the type in its low half: 0x0037 gives
  // 0x0037001E.
  return AddValue(static_cast<uint32_t>(property_id) << 16 | 0x001E, std::string(text));
}

MsgStorage& MsgStorage::AddUnicode(uint16_t property_id, std::u16string_view text) {
  return AddValue(static_cast<uint32_t>(property_id) << 16 | 0x001F, Utf16Bytes(text));
}

MsgStorage& MsgStorage::AddBinary(uint16_t property_id, std::string bytes) {
  return AddValue(static_cast<uint32_t>(property_id) << 16 | 0x0102, std::move(bytes));
}

MsgStorage& MsgStorage::AddStream(std::u16string name, std::string bytes) {
  streams_.push_back({std::move(name), std::move(bytes)});
  return *this;
}

MsgStorage& MsgStorage::AddFixed(uint16_t stored_type, uint16_t property_id, uint64_t value_field,
                                 uint32_t flags) {
  entries_ += FixedEntry(stored_type, property_id, value_field, flags);
  return *this;
}

MsgStorage& MsgStorage::AddInt32(uint16_t property_id, int32_t value) {
  // The cast to unsigned stops sign extension into the upper half of the 64-bit field: -1 is
  // stored as FF FF FF FF 00 00 00 00.
  return AddFixed(0x0003, property_id, static_cast<uint32_t>(value));
}

MsgStorage& MsgStorage::AddBool(uint16_t property_id, bool value) {
  return AddFixed(0x000B, property_id, value ? 1 : 0);
}

MsgStorage& MsgStorage::AddFileTime(uint16_t property_id, uint64_t file_time) {
  return AddFixed(0x0040, property_id, file_time);
}

MsgStorage& MsgStorage::AddEntryBytes(std::string_view bytes) {
  entries_ += bytes;
  return *this;
}

MsgStorage& MsgStorage::SetHeader(std::string header) {
  // A separate flag lets an empty string count as an override, which leaves the stream with no
  // header at all.
  has_header_override_ = true;
  header_override_ = std::move(header);
  return *this;
}

MsgStorage& MsgStorage::SetPropertyStream(bool present) {
  property_stream_ = present ? 1 : 0;
  return *this;
}

MsgStorage& MsgStorage::SetListVariableEntries(bool on) {
  list_variable_entries_ = on;
  return *this;
}

void MsgStorage::ListVariable(uint32_t tag, size_t stream_size) {
  // The setting is read when a value is added, so switching it on later adds no entries for
  // earlier values.
  if (!list_variable_entries_) return;
  const auto type = static_cast<uint16_t>(tag & 0xFFFF);
  auto size = static_cast<uint32_t>(stream_size);
  // The size Outlook records counts the terminator of a string.
  if (type == 0x001E) size += 1;
  // Only the listed size grows, not the stream: u"Hello" is stored as 10 bytes and listed as 12.
  if (type == 0x001F) size += 2;
  entries_ += EntryBytes(type, static_cast<uint16_t>(tag >> 16), Le32(size) + Le32(0));
}

MsgStorage& MsgStorage::AddRecipient() {
  // Numbering starts at 0, so the first recipient's name ends in 00000000. Recipients and
  // attachments count separately, and storages made through AddStorage count as neither.
  children_.push_back(std::make_unique<MsgStorage>(
      IndexedName("__recip_version1.0_#", recipient_count_++), Kind::kRecipient));
  return *children_.back();
}

MsgStorage& MsgStorage::AddAttachment() {
  children_.push_back(std::make_unique<MsgStorage>(
      IndexedName("__attach_version1.0_#", attachment_count_++), Kind::kAttachment));
  return *children_.back();
}

MsgStorage& MsgStorage::AddEmbeddedMessage() {
  // The method entry goes to this storage, but the returned reference is the new child, so chained
  // calls fill the embedded message.
  AddInt32(0x3705, 5);
  return AddStorage(ValueStreamName(0x3701000D), Kind::kEmbeddedMessage);
}

MsgStorage& MsgStorage::AddOleObject(std::string native_data) {
  AddInt32(0x3705, 6);
  MsgStorage& object = AddStorage(ValueStreamName(0x3701000D), Kind::kPlain);
  object.AddStream(u"\u0001Ole", std::string(20, '\0'));
  object.AddStream(u"\u0001CompObj", std::string(16, '\x01'));
  // The data follows its own length as a 32-bit number: "abc" is stored as 03 00 00 00 61 62 63.
  object.AddStream(u"\u0001Ole10Native",
                   Le32(static_cast<uint32_t>(native_data.size())) + native_data);
  return object;
}

MsgStorage& MsgStorage::AddNameIdStorage(std::string guids, std::string entries,
                                         std::string strings) {
  // The new storage starts with entry listing off whatever its parent uses, so these three streams
  // bring no property stream with them. They are created even when their arguments are empty.
  MsgStorage& nameid = AddStorage(u"__nameid_version1.0", Kind::kPlain);
  nameid.AddValue(0x00020102, std::move(guids));
  nameid.AddValue(0x00030102, std::move(entries));
  nameid.AddValue(0x00040102, std::move(strings));
  return nameid;
}

MsgStorage& MsgStorage::AddStorage(std::u16string name, Kind kind) {
  children_.push_back(std::make_unique<MsgStorage>(std::move(name), kind));
  return *children_.back();
}

bool MsgStorage::WantsPropertyStream() const {
  // An explicit choice beats everything below: SetPropertyStream(false) leaves the stream out even
  // if entries were recorded.
  if (property_stream_ >= 0) return property_stream_ == 1;
  return kind_ != Kind::kPlain || !entries_.empty() || has_header_override_;
}

std::string MsgStorage::PropertyStreamBytes() const {
  std::string header;
  if (has_header_override_) {
    header = header_override_;
  } else {
    // Child numbers start at 0, so the next free id equals the count. With two recipients and one
    // attachment the four numbers are 2, 1, 2, 1, making 24 bytes, or 32 at top level.
    switch (kind_) {
      case Kind::kMessage:
      case Kind::kEmbeddedMessage:
        // Reserved, next recipient id, next attachment id, recipient count, attachment
        // count, and (top level only) eight more reserved bytes.
        header = std::string(8, '\0') + Le32(static_cast<uint32_t>(recipient_count_)) +
                 Le32(static_cast<uint32_t>(attachment_count_)) +
                 Le32(static_cast<uint32_t>(recipient_count_)) +
                 Le32(static_cast<uint32_t>(attachment_count_));
        if (kind_ == Kind::kMessage) header += std::string(8, '\0');
        break;
      case Kind::kRecipient:
      case Kind::kAttachment:
        header = std::string(8, '\0');
        break;
      case Kind::kPlain:
        break;
    }
  }
  return header + entries_;
}

// Changes nothing in the tree, so the same storage can be written again after further additions.
void MsgStorage::WriteTo(cfb::Storage& storage) const {
  if (WantsPropertyStream()) {
    WriteStream(storage, u"__properties_version1.0", PropertyStreamBytes());
  }
  for (const StreamSpec& stream : streams_) WriteStream(storage, stream.name, stream.bytes);
  for (const auto& child : children_) {
    std::unique_ptr<cfb::Storage> sub = storage.CreateStorage(child->name_);
    child->WriteTo(*sub);
  }
}

std::string MsgBuilder::Build() const {
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::CreateMemory();
  WriteTo(file->Root());
  // Commit has to follow the last write and come before the bytes are fetched.
  file->Commit();
  return file->Bytes();
}

void MsgBuilder::WriteFile(const std::string& path) const {
  // The bytes are built before the target is opened, so a failure in Build leaves an existing file
  // as it was.
  const std::string bytes = Build();
  TFileStream file(path, FileMode::kCreate);
  file.WriteBytes(bytes);
}

// Writes just the named streams, with no property stream or header added.
std::string BuildCompoundFile(const std::vector<std::pair<std::u16string, std::string>>& streams) {
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::CreateMemory();
  for (const auto& [name, bytes] : streams) WriteStream(file->Root(), name, bytes);
  file->Commit();
  return file->Bytes();
}

}  // namespace kx::test
