// Builds .msg compound files in code, with our own compound-file writer: a property stream
// with its header and entries, value streams "__substg1.0_XXXXXXXX", recipient and
// attachment storages, the named-property storage, embedded messages and OLE objects.
//
//   kx::test::MsgBuilder msg;
//   msg.AddUnicode(0x0037, u"Hello").AddInt32(0x0E07, 1);
//   auto& attachment = msg.AddAttachment();
//   attachment.AddString(0x3707, "a.txt").AddBinary(0x3701, "data");
//   attachment.AddEmbeddedMessage().AddString(0x001A, "IPM.Note");
//   std::string bytes = msg.Build();
//
// Entries are written as this builder is told: AddFixed & co. give 16-byte entries, and the
// value streams add no entry of their own unless SetListVariableEntries(true) asks for the
// 16-byte entries Outlook writes for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kxmsg/msg_layout.h"
#include "tests/support/le_bytes.h"

namespace kx::cfb {
class Storage;
}

namespace kx::test {

// Flags of an entry: readable and writable, as Outlook marks most properties.
using msg_layout::kEntryFlagsReadWrite;

// "__substg1.0_" and the tag in eight upper-case hex digits.
std::u16string ValueStreamName(uint32_t tag);
// An entry head (stored type, identifier, flags) followed by raw value bytes.
std::string EntryBytes(uint16_t stored_type, uint16_t property_id, std::string_view value,
                       uint32_t flags = kEntryFlagsReadWrite);
// A 16-byte entry whose value field is the 64-bit little-endian `value_field`.
std::string FixedEntry(uint16_t stored_type, uint16_t property_id, uint64_t value_field,
                       uint32_t flags = kEntryFlagsReadWrite);

// One storage of the file being built. Children are owned; references to them stay valid.
class MsgStorage {
 public:
  enum class Kind {
    kMessage,          // root: property stream with a 32-byte header
    kEmbeddedMessage,  // "__substg1.0_3701000D" of an attachment: 24-byte header
    kRecipient,        // "__recip_version1.0_#XXXXXXXX": 8-byte header
    kAttachment,       // "__attach_version1.0_#XXXXXXXX": 8-byte header
    kPlain,            // anything else: no property stream unless entries are added
  };

  MsgStorage(std::u16string name, Kind kind) : name_(std::move(name)), kind_(kind) {}
  MsgStorage(const MsgStorage&) = delete;
  MsgStorage& operator=(const MsgStorage&) = delete;
  virtual ~MsgStorage();

  const std::u16string& Name() const { return name_; }
  Kind GetKind() const { return kind_; }

  // --- Value streams -------------------------------------------------------------------
  // A stream "__substg1.0_XXXXXXXX" holding exactly `bytes`.
  MsgStorage& AddValue(uint32_t tag, std::string bytes);
  MsgStorage& AddString(uint16_t property_id, std::string_view text);      // 0x001E
  MsgStorage& AddUnicode(uint16_t property_id, std::u16string_view text);  // 0x001F
  MsgStorage& AddBinary(uint16_t property_id, std::string bytes);          // 0x0102
  // Any stream by name (object data, markers, streams the reader skips, ...).
  MsgStorage& AddStream(std::u16string name, std::string bytes);

  // --- Property stream -----------------------------------------------------------------
  MsgStorage& AddFixed(uint16_t stored_type, uint16_t property_id, uint64_t value_field,
                       uint32_t flags = kEntryFlagsReadWrite);
  MsgStorage& AddInt32(uint16_t property_id, int32_t value);
  MsgStorage& AddBool(uint16_t property_id, bool value);
  MsgStorage& AddFileTime(uint16_t property_id, uint64_t file_time);
  // Raw bytes appended to the property stream after what is there (entries of any shape,
  // a truncated tail, ...).
  MsgStorage& AddEntryBytes(std::string_view bytes);
  // Replaces the generated header (recipient and attachment counts for messages, zeros
  // otherwise) with these bytes.
  MsgStorage& SetHeader(std::string header);
  // Writes a property stream even when it would have no entries (it always has for
  // messages, recipients and attachments) or none at all.
  MsgStorage& SetPropertyStream(bool present);
  // With true, every value stream added from then on also gets the 16-byte entry that
  // Outlook writes for variable-length properties (stored type, identifier, flags, size).
  MsgStorage& SetListVariableEntries(bool on);

  // --- Child storages ------------------------------------------------------------------
  MsgStorage& AddRecipient();
  MsgStorage& AddAttachment();
  // The attachment-data storage "__substg1.0_3701000D" holding an embedded message; call
  // it on an attachment. Adds the attachment method 5 (embedded message) to the attachment.
  MsgStorage& AddEmbeddedMessage();
  // The attachment-data storage holding an OLE object: "\1Ole", "\1CompObj" and
  // "\1Ole10Native" with `native_data`. Adds the attachment method 6 (OLE).
  MsgStorage& AddOleObject(std::string native_data);
  // "__nameid_version1.0" with its GUID, entry and string streams.
  MsgStorage& AddNameIdStorage(std::string guids = {}, std::string entries = {},
                               std::string strings = {});
  MsgStorage& AddStorage(std::u16string name, Kind kind = Kind::kPlain);

  int RecipientCount() const { return recipient_count_; }
  int AttachmentCount() const { return attachment_count_; }

  // Writes this storage's streams and children into `storage`.
  void WriteTo(cfb::Storage& storage) const;

 private:
  struct StreamSpec {
    std::u16string name;
    std::string bytes;
  };
  std::string PropertyStreamBytes() const;
  bool WantsPropertyStream() const;
  void ListVariable(uint32_t tag, size_t stream_size);

  std::u16string name_;
  Kind kind_;
  std::vector<StreamSpec> streams_;
  std::vector<std::unique_ptr<MsgStorage>> children_;
  std::string entries_;
  bool has_header_override_ = false;
  std::string header_override_;
  int property_stream_ = -1;  // -1: by kind, 0: none, 1: always
  bool list_variable_entries_ = false;
  int recipient_count_ = 0;
  int attachment_count_ = 0;
};

// The root of an .msg file.
class MsgBuilder : public MsgStorage {
 public:
  MsgBuilder() : MsgStorage(u"Root Entry", Kind::kMessage) {}
  // The compound-file bytes.
  std::string Build() const;
  // Writes the compound file to a path (replacing a file there).
  void WriteFile(const std::string& path) const;
};

// A standalone compound file with the given streams at its root (an OLE object's file).
std::string BuildCompoundFile(const std::vector<std::pair<std::u16string, std::string>>& streams);

}  // namespace kx::test
