/*
 * Assembles TNEF streams as plain byte strings from two accumulators that hand themselves back for
 * chaining. A property block grows a body and a counter side by side, and its count goes in front
 * of the body when the bytes are requested. The stream builder starts with signature and key, then
 * appends records through one common writer, so finished blocks travel as the data of a record.
 * Name headers must be requested before the property they belong to, because they wait in the
 * block until the next property begins.
 */
#include "tests/support/tnef_builder.h"

#include <bit>

namespace kx::test {

namespace {

// Yields 0 to 3 zero bytes: length 5 gives 3, and the outer modulo turns the 4 that length 8 would
// give into 0.
std::string Padding(size_t length) { return std::string((4 - length % 4) % 4, '\0'); }

}  // namespace

std::string TnefDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second, uint16_t day_of_week) {
  return Le16(year) + Le16(month) + Le16(day) + Le16(hour) + Le16(minute) + Le16(second) +
         Le16(day_of_week);
}

uint16_t TnefChecksum(std::string_view data) {
  uint32_t sum = 0;
  // The cast keeps bytes above 0x7F positive where char is signed: 0xFF must add 255, not subtract
  // 1.
  for (char c : data) sum += static_cast<uint8_t>(c);
  return static_cast<uint16_t>(sum);
}

std::string SampleGuid(uint8_t seed) {
  std::string guid;
  for (int i = 0; i < 16; ++i) guid += static_cast<char>(seed + i);
  return guid;
}

// --- TnefPropertyBlock --------------------------------------------------------------

void TnefPropertyBlock::Begin(uint32_t tag) {
  // A waiting name header belongs between the tag and the value. It is cleared at once so that the
  // following property does not inherit it.
  body_ += Le32(tag);
  body_ += pending_name_;
  pending_name_.clear();
  ++count_;
}

TnefPropertyBlock& TnefPropertyBlock::Fixed(uint32_t tag, std::string_view value) {
  Begin(tag);
  body_ += value;
  body_ += Padding(value.size());
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::Double(uint32_t tag, double value) {
  // Copies the bit pattern; a numeric conversion would drop the fraction.
  return Fixed(tag, Le64(std::bit_cast<uint64_t>(value)));
}

TnefPropertyBlock& TnefPropertyBlock::Float(uint32_t tag, float value) {
  return Fixed(tag, Le32(std::bit_cast<uint32_t>(value)));
}

TnefPropertyBlock& TnefPropertyBlock::Object(uint32_t tag, std::string_view iid,
                                             std::string_view bytes) {
  Begin(tag);
  body_ += Le32(1);
  // One length covers identifier and data together, without padding: 16 and 5 bytes give 21,
  // followed by 3 zeros.
  body_ += Le32(static_cast<uint32_t>(iid.size() + bytes.size()));
  body_ += iid;
  body_ += bytes;
  body_ += Padding(iid.size() + bytes.size());
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::Values(uint32_t tag, const std::vector<std::string>& values) {
  // Counts as one property however many values follow; an empty list still writes the tag and a
  // value count of 0.
  Begin(tag);
  body_ += Le32(static_cast<uint32_t>(values.size()));
  for (const std::string& value : values) {
    body_ += Le32(static_cast<uint32_t>(value.size()));
    body_ += value;
    body_ += Padding(value.size());
  }
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::FixedValues(uint32_t tag,
                                                  const std::vector<std::string>& values) {
  Begin(tag);
  body_ += Le32(static_cast<uint32_t>(values.size()));
  for (const std::string& value : values) {
    body_ += value;
    body_ += Padding(value.size());
  }
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::WithNumericName(uint32_t id, std::string_view guid) {
  return WithNameKind(0, Le32(id), guid);
}

TnefPropertyBlock& TnefPropertyBlock::WithStringName(std::u16string_view name,
                                                     std::string_view guid) {
  const std::string bytes = Utf16Cstr(name);
  // The length is in bytes, not characters, and leaves out the padding behind the name.
  return WithNameKind(1, Le32(static_cast<uint32_t>(bytes.size())) + bytes + Padding(bytes.size()),
                      guid);
}

TnefPropertyBlock& TnefPropertyBlock::WithNameKind(uint32_t kind, std::string_view rest,
                                                   std::string_view guid) {
  // Replaces a name that is still waiting. Without a later property the header never reaches the
  // output.
  pending_name_ = std::string(guid) + Le32(kind) + std::string(rest);
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::Raw(std::string_view bytes) {
  body_ += bytes;
  return *this;
}

TnefPropertyBlock& TnefPropertyBlock::SetCount(uint32_t count) {
  // A separate flag lets a test force the count to 0 as well.
  count_set_ = true;
  forced_count_ = count;
  return *this;
}

std::string TnefPropertyBlock::Bytes() const {
  return Le32(count_set_ ? forced_count_ : static_cast<uint32_t>(count_)) + body_;
}

// --- TnefBuilder --------------------------------------------------------------------

TnefBuilder::TnefBuilder() : bytes_(Le32(tnef::kSignature) + Le16(0x0001)) {}

TnefBuilder& TnefBuilder::Signature(uint32_t signature) {
  // Overwrites the first four bytes in place, so it may be called before or after records are
  // added.
  bytes_.replace(0, 4, Le32(signature));
  return *this;
}

TnefBuilder& TnefBuilder::Version(uint32_t value) {
  return Record(1, tnef::kAttTnefVersion, Le32(value));
}

TnefBuilder& TnefBuilder::Record(uint8_t level, uint32_t attribute, std::string_view data) {
  return RecordWithLength(level, attribute, static_cast<uint32_t>(data.size()), data);
}

TnefBuilder& TnefBuilder::RecordWithLength(uint8_t level, uint32_t attribute, uint32_t length,
                                           std::string_view data, bool checksum) {
  bytes_ += static_cast<char>(level);
  bytes_ += Le32(attribute);
  bytes_ += Le32(length);
  bytes_ += data;
  // Summed over the bytes really present, even when the stated length differs; without a checksum
  // the two bytes are absent.
  if (checksum) bytes_ += Le16(TnefChecksum(data));
  return *this;
}

TnefBuilder& TnefBuilder::RecipientTable(const std::vector<TnefPropertyBlock>& rows) {
  // The table has its own row count, and each row then brings its property count.
  std::string data = Le32(static_cast<uint32_t>(rows.size()));
  for (const TnefPropertyBlock& row : rows) data += row.Bytes();
  return Message(tnef::kAttRecipTable, data);
}

TnefBuilder& TnefBuilder::SimpleAttachment(std::string_view title, std::string_view data) {
  Attachment(tnef::kAttAttachRendData, std::string(14, '\0'));
  Attachment(tnef::kAttAttachTitle, Cstr(title));
  return Attachment(tnef::kAttAttachData, data);
}

TnefBuilder& TnefBuilder::Raw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace kx::test
