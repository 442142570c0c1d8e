// TKXTNEFFile: the TNEF reader.
//
// The whole input is held in memory once and parsed from byte spans: a record's data is a
// span of its own, so nothing inside a record can read into the next one, and no length
// field ever makes us allocate more than the bytes that are there. Values are read by
// TMSGProperty::ReadValueTagged over a view on exactly the value's bytes.
#include "kxmsg/tnef_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/KXMSGTags.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader_internal.h"
#include "platform/buffer.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {

namespace {

constexpr uint32_t kTnefVersion = 0x00010000;

constexpr uint8_t kLevelMessage = 1;
constexpr uint8_t kLevelAttachment = 2;

// Attributes handled by their identifier (the low 16 bits). The high word names the
// attribute's type; some writers leave it 0, and a record still is what its identifier
// says: an attAttachRendData without its type word starts an attachment all the same
// rather than falling through to the map, where it would become a second data property.
constexpr uint16_t kAttMsgPropsId = tnef::AttributeId(tnef::kAttMsgProps);
constexpr uint16_t kAttRecipTableId = tnef::AttributeId(tnef::kAttRecipTable);
constexpr uint16_t kAttAttachRendDataId = tnef::AttributeId(tnef::kAttAttachRendData);
constexpr uint16_t kAttAttachTitleId = tnef::AttributeId(tnef::kAttAttachTitle);
constexpr uint16_t kAttAttachmentId = tnef::AttributeId(tnef::kAttAttachment);

// attPriority, by its identifier (the low 16 bits), as the map looks attributes up.
constexpr uint16_t kAttPriorityId = tnef::AttributeId(tnef::kAttPriority);

// Byte values from this size on are summed while they are copied out of a property block;
// smaller ones are summed with the bytes around them.
constexpr size_t kSummedValueMin = 256;

uint64_t PaddingFor(uint64_t length) { return length % 4 == 0 ? 0 : 4 - length % 4; }

// Types whose values carry a length of their own in a property block.
bool IsVariableType(uint16_t type) {
  return type == kTypeString8 || type == kTypeUnicode || type == kTypeBinary || type == kTypeObject;
}

// The width ReadValue reads for a fixed-width type; 0 for the types it does not read.
uint32_t FixedWidth(uint16_t type) {
  switch (type) {
    case kTypeShort:
    case kTypeBoolean:
      return 2;
    case kTypeLong:
    case kTypeFloat:
    case kTypeError:
      return 4;
    case kTypeDouble:
    case kTypeCurrency:
    case kTypeAppTime:
    case kTypeInt64:
    case kTypeSystemTime:
      return 8;
    case kTypeClsid:
      return 16;
    default:
      return 0;
  }
}

const TTnefAttributeMapping* FindMapping(uint32_t attribute) {
  for (const TTnefAttributeMapping& row : TnefAttributeMap) {
    if (tnef::AttributeId(row.Attribute) == tnef::AttributeId(attribute)) return &row;
  }
  return nullptr;
}

uint16_t LoadU16(std::string_view bytes, size_t at) {
  uint8_t b[2] = {};
  if (at < bytes.size()) std::memcpy(b, bytes.data() + at, std::min<size_t>(2, bytes.size() - at));
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// A TNEF date record: year, month, day, hour, minute, second and day of week, 16 bits
// each. The date-time it names, or 0 when its fields form no valid date and time.
TDateTime DecodeTnefDate(std::string_view data) {
  const int year = LoadU16(data, 0), month = LoadU16(data, 2), day = LoadU16(data, 4);
  const int hour = LoadU16(data, 6), minute = LoadU16(data, 8), second = LoadU16(data, 10);
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
    return 0;
  }
  // Before 1899-12-30 the day count is negative and the time of day counts away from zero.
  return date >= 0 ? date + time : date - time;
}

// TNEF priority (1 high, 2 normal, 3 low) on the importance scale (2 high, 1 normal, 0 low).
int32_t ImportanceOfTnefPriority(uint16_t priority) {
  switch (priority) {
    case 1:
      return 2;
    case 3:
      return 0;
    default:
      return 1;
  }
}

}  // namespace

// Reads little-endian numbers and spans from bytes held in memory. A read past the end
// yields what is there (missing high bytes are 0) and leaves the position at the end; the
// position never goes beyond the end.
class TKXTNEFFile::Cursor {
 public:
  Cursor(const char* data, size_t size) : data_(data), size_(size) {}
  explicit Cursor(std::string_view bytes) : Cursor(bytes.data(), bytes.size()) {}

  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = std::min(position, size_); }
  size_t Remaining() const { return size_ - position_; }
  bool AtEnd() const { return position_ >= size_; }

  uint8_t U8() { return Load<uint8_t>(); }
  uint16_t U16() { return Load<uint16_t>(); }
  uint32_t U32() { return Load<uint32_t>(); }

  void Skip(uint64_t count) {
    position_ += static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
  }
  void StepBack(size_t count) { position_ -= std::min(count, position_); }

  // The next `count` bytes, or as many as remain; the position moves past them.
  std::string_view Take(uint64_t count) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
    std::string_view span(data_ + position_, n);
    position_ += n;
    return span;
  }
  // Up to `count` bytes from the position, without moving.
  std::string_view Peek(uint64_t count) const {
    return {data_ + position_, static_cast<size_t>(std::min<uint64_t>(count, Remaining()))};
  }

 private:
  // Every length and tag of the stream goes through here: a whole number is one load, and
  // only a number cut by the end is put together byte by byte.
  template <class T>
  T Load() {
    static_assert(std::endian::native == std::endian::little, "numbers are stored little-endian");
    constexpr size_t kWidth = sizeof(T);
    T value = 0;
    if (Remaining() >= kWidth) {
      std::memcpy(&value, data_ + position_, kWidth);
      position_ += kWidth;
      return value;
    }
    for (size_t i = 0; position_ < size_; ++i, ++position_) {
      value =
          static_cast<T>(value | static_cast<T>(static_cast<uint8_t>(data_[position_])) << (8 * i));
    }
    return value;
  }

  const char* data_;
  size_t size_;
  size_t position_ = 0;
};

namespace {

struct Record {
  uint16_t Id() const { return static_cast<uint16_t>(attribute); }

  size_t offset = 0;  // of its level byte
  uint32_t attribute = 0;
  uint32_t length = 0;    // as the record states it
  std::string_view data;  // the bytes present: `length` of them unless the input ends first
  bool has_checksum = false;
  uint16_t checksum = 0;  // as stored: the sum of the data bytes, modulo 65536
};

// Reads the rest of a record whose level byte has been read.
template <class CursorT>
Record ReadRecordBody(CursorT& in) {
  Record record;
  record.offset = in.Position() - 1;
  record.attribute = in.U32();
  record.length = in.U32();
  record.data = in.Take(record.length);
  record.has_checksum = in.Remaining() >= 2;
  record.checksum = in.U16();
  return record;
}

// Every record's bytes are summed, attachments included, so this runs over nearly the
// whole stream: sixteen bytes per step where SSE2 is there (PSADBW sums eight bytes into
// one 64-bit lane), and only the low 16 bits of the sum are kept in the end.
uint16_t ChecksumOf(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const unsigned char* const end = p + data.size();
  uint64_t sum = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, b = zero;
  for (; end - p >= 32; p += 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    a = _mm_add_epi64(a, _mm_sad_epu8(x, zero));
    b = _mm_add_epi64(b, _mm_sad_epu8(y, zero));
  }
  a = _mm_add_epi64(a, b);
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
  sum = lanes[0] + lanes[1];
#endif
  for (; p < end; ++p) sum += *p;
  return static_cast<uint16_t>(sum);
}

// The bytes of a record's value copied out with the record's checksum taken on the way:
// each piece is summed while it sits in the cache for its copy, so an attachment is read
// from memory once rather than once for the sum and again for the copy.
std::string CopySummed(std::string_view data, uint16_t& sum) {
  constexpr size_t kPiece = 64 << 10;
  std::string bytes = ReserveBuffer<std::string>(data.size());
  uint32_t total = 0;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const std::string_view piece = data.substr(at, kPiece);
    total += ChecksumOf(piece);
    bytes.append(piece);
  }
  sum = static_cast<uint16_t>(total);
  return bytes;
}

std::string RecordPlace(const Record& record) {
  char text[64];
  std::snprintf(text, sizeof text, "offset %zu (attribute 0x%08X)", record.offset,
                record.attribute);
  return text;
}

// Warns of a record that the stream cuts short or whose checksum does not match its data;
// `sum` is the data's sum when the caller has taken it already.
void CheckRecord(const Record& record, LoadWarnings& warnings, const uint16_t* sum = nullptr) {
  if (record.data.size() < record.length) {
    warnings.Add(RecordPlace(record), "the stream ends inside the record (" +
                                          std::to_string(record.data.size()) + " of " +
                                          std::to_string(record.length) + " bytes)");
    return;
  }
  if (!record.has_checksum) {
    warnings.Add(RecordPlace(record), "the stream ends before the record's checksum");
    return;
  }
  const uint16_t data_sum = sum != nullptr ? *sum : ChecksumOf(record.data);
  if (data_sum != record.checksum) {
    char text[96];
    std::snprintf(text, sizeof text, "checksum 0x%04X does not match the data (0x%04X)",
                  record.checksum, data_sum);
    warnings.Add(RecordPlace(record), text);
  }
}

}  // namespace

// The sum of a property block record is taken in step with the reading: the bytes of each
// large value are summed while they are copied out (CopySummed), and the bytes between
// them (property headers, small values) as the reading passes them, so the block's data
// is read once for the sum rather than once more before the block is parsed.
class TKXTNEFFile::SummedBlock {
 public:
  explicit SummedBlock(const Record& record) : record_(record) {}

  const Record& Of() const { return record_; }

  // A copy of `span`, a part of the record's data after any span copied before.
  std::string CopyOut(std::string_view span) {
    const size_t at = static_cast<size_t>(span.data() - record_.data.data());
    sum_ += ChecksumOf(record_.data.substr(summed_to_, at - summed_to_));
    uint16_t span_sum = 0;
    std::string bytes = CopySummed(span, span_sum);
    sum_ += span_sum;
    summed_to_ = at + span.size();
    return bytes;
  }

  // The sum of the whole data: the spans copied out and every byte around them.
  uint16_t Sum() const {
    return static_cast<uint16_t>(sum_ + ChecksumOf(record_.data.substr(summed_to_)));
  }

 private:
  const Record& record_;
  size_t summed_to_ = 0;  // the bytes before this offset are in sum_
  uint32_t sum_ = 0;
};

namespace {

// Adds the node of a plain attribute (one that is neither a property block, a recipient
// table nor an attachment boundary) to `target`, and checks the record.
void AddAttributeValue(TMSGProperties& target, const Record& record, LoadWarnings& warnings) {
  const uint32_t tag = AttributeToTag(record.attribute);
  const TTnefAttributeMapping* mapping = FindMapping(record.attribute);
  const bool converted = mapping != nullptr &&
                         (PropertyTypeOf(tag) == kTypeSystemTime || record.Id() == kAttPriorityId);
  if (!converted && TMSGProperty::KeepsBytes(PropertyTypeOf(tag))) {
    // Attachment data and bodies: the bytes as they are, summed while they are copied.
    uint16_t sum = 0;
    std::string bytes = CopySummed(record.data, sum);
    CheckRecord(record, warnings, &sum);
    TMSGProperty* node = target.AddItem();
    node->SetTagID(tag);
    node->SetBytesValue(std::move(bytes), record.length);
    return;
  }
  CheckRecord(record, warnings);
  TMSGProperty* node = target.AddItem();
  if (mapping != nullptr && PropertyTypeOf(tag) == kTypeSystemTime) {
    // The stream carries a TNEF date record here, not a FILETIME.
    node->SetTagID(tag);
    node->SetValue(Variant::FromDate(DecodeTnefDate(record.data)));
    node->SetValueSize(8);
    return;
  }
  if (mapping != nullptr && record.Id() == kAttPriorityId) {
    node->SetTagID(tag);
    node->SetValue(Variant::FromInt(ImportanceOfTnefPriority(LoadU16(record.data, 0))));
    node->SetValueSize(4);
    return;
  }
  TMemoryView view(record.data);
  node->ReadValueTagged(tag, view, record.length);
}

}  // namespace

uint32_t AttributeToTag(uint32_t attribute) {
  const TTnefAttributeMapping* mapping = FindMapping(attribute);
  return mapping != nullptr ? mapping->Tag : attribute;
}

TreeOrigin TKXTNEFFile::OriginOfLoad() const {
  TreeOrigin origin;
  origin.format = MessageFormat::kTnef;
  origin.fallback_code_page = FallbackCodePage();
  return origin;
}

void TKXTNEFFile::LoadFromFile(const std::string& file_name) {
  TKXMessage::LoadFromFile(file_name);
  // One read of the whole file; the parse then works on the bytes in memory.
  const std::string bytes = ReadWholeFile(file_name);
  TMemoryView view(bytes);
  LoadFromStream(view);
}

void TKXTNEFFile::LoadFromStream(TStream& stream) {
  TKXMessage::LoadFromStream(stream);

  const int64_t start = stream.Position();
  std::string owned;
  const char* bytes = nullptr;
  size_t size = 0;
  if (stream.Data() != nullptr) {
    bytes = stream.Data() + start;
    size = static_cast<size_t>(stream.Remaining());
  } else {
    owned = stream.ReadRest();
    bytes = owned.data();
    size = owned.size();
  }
  Cursor in(bytes, size);
  // The caller's stream ends up where the parse stopped, whether it succeeds or not.
  struct PositionKeeper {
    TStream& stream;
    int64_t start;
    const Cursor& in;
    ~PositionKeeper() { stream.SetPosition(start + static_cast<int64_t>(in.Position())); }
  } keeper{stream, start, in};

  if (in.U32() != tnef::kSignature) throw Exception(kMsgInvalidTnefSignature);
  in.Skip(2);  // key

  const size_t message_start = in.Position();
  try {
    ReadMessageAttributes(in);
  } catch (const Exception& error) {
    // A damaged message section costs only itself: what it added stays, and the
    // attachment section is looked for from the start of the records again.
    Warn("offset " + std::to_string(message_start),
         std::string("the message attributes do not read: ") + error.what());
    in.SetPosition(message_start);
  }
  ReadAttachmentAttributes(in);
  // Mail programs that save the stream from a message often add a line end; that is
  // said, as is anything else after the records.
  if (!in.AtEnd()) {
    const std::string_view rest = in.Peek(in.Remaining());
    const bool line_ends = rest.find_first_not_of("\r\n") == std::string_view::npos;
    Warn("offset " + std::to_string(in.Position()),
         std::to_string(rest.size()) + (rest.size() == 1 ? " byte" : " bytes") +
             (line_ends ? " of line ends" : "") + " after the last record" +
             (rest.size() == 1 ? " is" : " are") + " not read");
  }
}

void TKXTNEFFile::ReadMessageAttributes(Cursor& in) {
  if (in.AtEnd() || in.U8() != kLevelMessage) throw Exception(kMsgInvalidMessageFile);
  // The version record. Only its first 32-bit value counts; a longer record is skipped
  // whole so that the next record is read from its real start.
  const Record version = ReadRecordBody(in);
  CheckRecord(version, MutableWarnings());
  uint32_t value = 0;
  for (size_t i = std::min<size_t>(4, version.data.size()); i-- > 0;) {
    value = (value << 8) | static_cast<uint8_t>(version.data[i]);
  }
  if (value != kTnefVersion) throw Exception(kMsgInvalidSequence);

  while (!in.AtEnd()) {
    if (in.U8() != kLevelMessage) {
      in.StepBack(1);
      break;
    }
    const Record record = ReadRecordBody(in);
    if (record.Id() == kAttMsgPropsId) {
      SummedBlock block(record);
      ReadPropertyBlock(block, Properties());
    } else if (record.Id() == kAttRecipTableId) {
      CheckRecord(record, MutableWarnings());
      ReadRecipientTable(record.data, RecordPlace(record));
    } else if (AttributeToTag(record.attribute) != kClientSubmitTimeTag) {
      AddAttributeValue(Properties(), record, MutableWarnings());
    } else {
      CheckRecord(record, MutableWarnings());
    }
  }
}

void TKXTNEFFile::ReadAttachmentAttributes(Cursor& in) {
  TMSGProperty* current = nullptr;
  auto start_attachment = [&] {
    current = Properties().AddItem();
    current->SetTagID(kTnefAttachmentTag);
  };
  while (in.Remaining() > 4) {
    if (in.U8() != kLevelAttachment) {
      in.StepBack(1);
      break;
    }
    const Record record = ReadRecordBody(in);
    switch (record.Id()) {
      case kAttAttachTitleId:
        CheckRecord(record, MutableWarnings());
        if (current != nullptr) {
          TMSGProperty* title = current->SubProperties().AddItem();
          title->SetTagID(kAttachFileNameTag);
          title->SetValue(
              Variant::FromBytes(std::string(record.data.substr(0, record.data.find('\0')))));
          title->SetValueSize(static_cast<int32_t>(record.length));
        }
        break;
      case kAttAttachRendDataId:
        CheckRecord(record, MutableWarnings());
        start_attachment();
        break;
      case kAttAttachmentId: {
        // Properties that come before any rendering record still describe an attachment:
        // they get a container of their own rather than landing in the message.
        if (current == nullptr) start_attachment();
        SummedBlock block(record);
        ReadPropertyBlock(block, current->SubProperties());
        break;
      }
      default:
        AddAttributeValue(current != nullptr ? current->SubProperties() : Properties(), record,
                          MutableWarnings());
        break;
    }
  }
}

void TKXTNEFFile::ReadPropertyBlock(SummedBlock& block, TMSGProperties& target) {
  const Record& record = block.Of();
  // A record cut short or without its checksum is said to be so before its properties
  // are read, as with any record; a whole one is summed as it is read and checked after.
  const bool sum_as_read = record.data.size() >= record.length && record.has_checksum;
  if (!sum_as_read) CheckRecord(record, MutableWarnings());
  Cursor in(record.data);
  const uint32_t count = in.U32();
  uint32_t read = 0;
  try {
    for (; read < count && !in.AtEnd(); ++read) {
      ReadBlockProperty(in, target, sum_as_read ? &block : nullptr);
    }
  } catch (...) {
    // A block that does not read still has its checksum checked, as it was before the
    // reading began.
    if (sum_as_read) CheckRecord(record, MutableWarnings());
    throw;
  }
  if (sum_as_read) {
    const uint16_t sum = block.Sum();
    CheckRecord(record, MutableWarnings(), &sum);
  }
  if (read < count) {
    Warn(RecordPlace(record), "the property block ends after " + std::to_string(read) + " of its " +
                                  std::to_string(count) + " properties");
  }
}

void TKXTNEFFile::ReadRecipientTable(std::string_view data, const std::string& place) {
  Cursor table(data);
  const uint32_t rows = table.U32();
  uint32_t row = 0;
  for (; row < rows && !table.AtEnd(); ++row) {
    TMSGProperty* recipient = Properties().AddItem();
    recipient->SetTagID(kRecipientTag);
    const uint32_t count = table.U32();
    uint32_t read = 0;
    for (; read < count && !table.AtEnd(); ++read) {
      ReadBlockProperty(table, recipient->SubProperties());
    }
    if (read < count) {
      Warn(place, "recipient " + std::to_string(row + 1) + " ends after " + std::to_string(read) +
                      " of its " + std::to_string(count) + " properties");
    }
  }
  if (row < rows) {
    Warn(place, "the recipient table ends after " + std::to_string(row) + " of its " +
                    std::to_string(rows) + " rows");
  }
}

void TKXTNEFFile::ReadBlockProperty(Cursor& buffer, TMSGProperties& target, SummedBlock* block) {
  uint32_t tag = buffer.U32();
  uint16_t type = static_cast<uint16_t>(tag);
  const uint16_t id = static_cast<uint16_t>(tag >> 16);

  if (id >= 0x8000 && id <= 0x8FFF) {
    buffer.Skip(16);  // property set
    const uint32_t kind = buffer.U32();
    if (kind == 0) {
      buffer.Skip(4);
    } else if (kind == 1) {
      const uint32_t name_length = buffer.U32();
      buffer.Skip(uint64_t{name_length} + PaddingFor(name_length));
    } else {
      throw Exception(FormatHexMessage(kMsgInvalidPropertyKind, kind));
    }
  }

  // One fixed-width value at the position, padded to 4 bytes from the width it had.
  auto read_fixed = [&] {
    TMSGProperty* node = target.AddItem();
    TMemoryView view(buffer.Peek(FixedWidth(type)));
    node->ReadValueTagged(tag, view, 0);
    const uint64_t width = static_cast<uint64_t>(std::max(node->ValueSize(), 0));
    buffer.Skip(width + PaddingFor(width));
  };

  const bool multi_valued = (type & kTypeMultiValued) != 0;
  if (multi_valued) {
    tag &= ~uint32_t{kTypeMultiValued};
    type &= static_cast<uint16_t>(~kTypeMultiValued);
  }

  if (multi_valued && FixedWidth(type) != 0) {
    // Fixed-width values follow the count directly, without a length of their own.
    const uint32_t count = buffer.U32();
    for (uint32_t i = 0; i < count && !buffer.AtEnd(); ++i) read_fixed();
    return;
  }
  if (!multi_valued && !IsVariableType(type)) {
    read_fixed();
    return;
  }

  const uint32_t count = buffer.U32();
  for (uint32_t i = 0; i < count && !buffer.AtEnd(); ++i) {
    const uint32_t length = buffer.U32();
    std::string_view value = buffer.Peek(length);
    int64_t size = length;
    if (type == kTypeObject) {
      // The length counts the 16-byte interface identifier that leads the object's bytes.
      value.remove_prefix(std::min<size_t>(16, value.size()));
      size = length >= 16 ? length - 16 : 0;
    }
    if (block != nullptr && value.size() >= kSummedValueMin && tag != kCompressedRtfTag &&
        TMSGProperty::KeepsBytes(type)) {
      // Attachment data and 8-bit bodies: their bytes as they are (what ReadValue keeps of
      // them), summed for the record while they are copied.
      TMSGProperty* node = target.AddItem();
      node->SetTagID(tag);
      node->SetBytesValue(block->CopyOut(value), size);
    } else {
      // The RTF body is kept as the RTF it stands for, as the .msg reader keeps it.
      TMSGProperty* node = tag == kCompressedRtfTag ? target.AddItemOf<TMSGPropertyCompressedRTF>()
                                                    : target.AddItem();
      TMemoryView view(value);
      node->ReadValueTagged(tag, view, size);
    }
    // The value occupies `length` bytes whatever ReadValue made of them.
    buffer.Skip(uint64_t{length} + PaddingFor(length));
  }
}

}  // namespace kx
