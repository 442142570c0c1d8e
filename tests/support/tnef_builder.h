// Builds TNEF streams in code, for tests that need a precise byte layout:
//
//   TnefPropertyBlock props;
//   props.String(0x0037001E, "Hello").Int32(0x0E080003, 42);
//   props.WithStringName(u"Keywords").Unicode(0x8005001F, u"red");
//   std::string bytes = TnefBuilder()
//                           .Version()
//                           .Message(tnef::kAttSubject, Cstr("Hello"))
//                           .MessageProps(props)
//                           .Attachment(tnef::kAttAttachRendData, std::string(14, '\0'))
//                           .Attachment(tnef::kAttAttachData, "file bytes")
//                           .Bytes();
//
// Records get correct checksums unless a test asks otherwise; property values are laid
// out as the format has them (lengths before variable values, padding to 4 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/tags_internal.h"
#include "tests/support/le_bytes.h"

namespace kx::test {

// The attributes by name, as the reader knows them.
namespace tnef = ::kx::tnef;

// A TNEF date record: seven 16-bit fields.
std::string TnefDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                     uint16_t minute = 0, uint16_t second = 0, uint16_t day_of_week = 0);
// The record checksum: the sum of the data bytes modulo 65536.
uint16_t TnefChecksum(std::string_view data);
// 16 distinct bytes, for property-set GUIDs and interface identifiers.
std::string SampleGuid(uint8_t seed = 0x10);

// One property block: a property count, then the properties. Used for attMsgProps,
// attAttachment and each row of a recipient table.
class TnefPropertyBlock {
 public:
  // A fixed-width value: `value` is written as given, then padded to 4 bytes.
  TnefPropertyBlock& Fixed(uint32_t tag, std::string_view value);
  TnefPropertyBlock& Int16(uint32_t tag, int16_t value) {
    return Fixed(tag, Le16(static_cast<uint16_t>(value)));
  }
  TnefPropertyBlock& Int32(uint32_t tag, int32_t value) {
    return Fixed(tag, Le32(static_cast<uint32_t>(value)));
  }
  TnefPropertyBlock& Bool(uint32_t tag, bool value) { return Fixed(tag, Le16(value ? 1 : 0)); }
  TnefPropertyBlock& Int64(uint32_t tag, int64_t value) {
    return Fixed(tag, Le64(static_cast<uint64_t>(value)));
  }
  TnefPropertyBlock& Double(uint32_t tag, double value);
  TnefPropertyBlock& Float(uint32_t tag, float value);

  // A variable value (types 0x001E, 0x001F, 0x0102): count 1, length, bytes, padding.
  TnefPropertyBlock& String(uint32_t tag, std::string_view bytes) {
    return Values(tag, {std::string(bytes)});
  }
  TnefPropertyBlock& Unicode(uint32_t tag, std::u16string_view text) {
    return Values(tag, {Utf16Cstr(text)});
  }
  // An object value (type 0x000D): the length counts the 16-byte interface identifier.
  TnefPropertyBlock& Object(uint32_t tag, std::string_view iid, std::string_view bytes);
  // Several variable values under one tag (a multi-valued tag, or a count above 1).
  TnefPropertyBlock& Values(uint32_t tag, const std::vector<std::string>& values);
  // Multi-valued fixed-width values: count, then each value padded to 4, no lengths.
  TnefPropertyBlock& FixedValues(uint32_t tag, const std::vector<std::string>& values);

  // The named-property header for the next property (identifiers 0x8000..0x8FFF).
  TnefPropertyBlock& WithNumericName(uint32_t id, std::string_view guid = SampleGuid());
  TnefPropertyBlock& WithStringName(std::u16string_view name, std::string_view guid = SampleGuid());
  // A header with any kind; kinds other than 0 and 1 are invalid. `rest` follows the kind.
  TnefPropertyBlock& WithNameKind(uint32_t kind, std::string_view rest = {},
                                  std::string_view guid = SampleGuid());

  // Bytes appended as they stand; they do not count as a property.
  TnefPropertyBlock& Raw(std::string_view bytes);
  // Writes `count` instead of the number of properties added.
  TnefPropertyBlock& SetCount(uint32_t count);

  int Count() const { return count_; }
  // The count followed by the properties.
  std::string Bytes() const;

 private:
  void Begin(uint32_t tag);

  std::string body_;
  std::string pending_name_;
  int count_ = 0;
  bool count_set_ = false;
  uint32_t forced_count_ = 0;
};

class TnefBuilder {
 public:
  // Signature and key.
  TnefBuilder();

  // Replaces the signature (for streams that must fail).
  TnefBuilder& Signature(uint32_t signature);
  // The version record (level 1) with the given 32-bit value.
  TnefBuilder& Version(uint32_t value = 0x00010000);
  // A record with its checksum; `length` defaults to the data size and may claim more.
  TnefBuilder& Record(uint8_t level, uint32_t attribute, std::string_view data);
  TnefBuilder& RecordWithLength(uint8_t level, uint32_t attribute, uint32_t length,
                                std::string_view data, bool checksum = true);
  TnefBuilder& Message(uint32_t attribute, std::string_view data) {
    return Record(1, attribute, data);
  }
  TnefBuilder& Attachment(uint32_t attribute, std::string_view data) {
    return Record(2, attribute, data);
  }
  TnefBuilder& MessageProps(const TnefPropertyBlock& block) {
    return Message(tnef::kAttMsgProps, block.Bytes());
  }
  TnefBuilder& AttachmentProps(const TnefPropertyBlock& block) {
    return Attachment(tnef::kAttAttachment, block.Bytes());
  }
  // attRecipTable with one row per block.
  TnefBuilder& RecipientTable(const std::vector<TnefPropertyBlock>& rows);
  // Starts an attachment the way writers do: attAttachRendData, then the title and data.
  TnefBuilder& SimpleAttachment(std::string_view title, std::string_view data);
  // Bytes appended as they stand.
  TnefBuilder& Raw(std::string_view bytes);

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace kx::test
