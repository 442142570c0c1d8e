// The entries of an .msg property stream ("__properties_version1.0"): an 8-byte head
// (stored type, identifier, flags) followed by a value field.
//
// Two layouts exist. Outlook's, which every other program reads and our writer writes,
// gives every entry 16 bytes and tags it with the MAPI type: a fixed-size value sits in
// the 8-byte field, a variable-length one (strings, binary, objects, GUIDs, multi-valued)
// sits in its own value stream and the field holds its size. ReadSixteenByteEntry
// decodes that layout. Files from our earlier writer use an entry table of private stored
// codes whose value fields vary in width; ReadFixedValue decodes that table and
// PropertyEntrySize says how many bytes such an entry takes, so the reader can stop
// before an entry that the stream cuts.

#include <algorithm>
#include <cstring>

#include "kxmsg/msg_reader_internal.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/datetime.h"

namespace kx {

namespace {

// How one stored type is laid out and what it becomes.
struct FixedLayout {
  uint16_t kept_type;    // low word of the resulting TagID
  int32_t value_size;    // ValueSize of the resulting property
  uint32_t field_bytes;  // bytes of the value field consumed, padding included
};

// Stored type 8 (a counted 8-bit string) is the one variable layout; it is handled apart.
constexpr uint16_t kCountedString = 8;

constexpr FixedLayout LayoutOf(uint16_t stored_type) {
  switch (stored_type) {
    case 1:
      return {kTypeNull, 0, 0};
    case 2:
    case 18:
      return {kTypeShort, 2, 8};
    case 3:
    case 19:
      return {kTypeLong, 4, 8};
    case 4:
      return {kTypeDouble, 4, 8};
    case 5:
      return {kTypeDouble, 8, 8};
    case 6:
      return {kTypeCurrency, 8, 8};
    case 7:
      return {kTypeAppTime, 8, 8};
    case 11:
      return {kTypeBoolean, 1, 8};
    case 14:
      return {kTypeBinary, 16, 16};
    case 16:
    case 17:
      // One unsigned byte is read; the other seven bytes of the field are skipped.
      return {kTypeShort, 2, 8};
    case 20:
    case 21:
      return {kTypeInt64, 8, 8};
    case 25:
      return {kTypeError, 4, 8};
    case 30:
      return {kTypeString8, 4, 8};
    case 64:
      return {kTypeSystemTime, 8, 8};
    case 72:
      return {kTypeClsid, 16, 16};
    case 258:
      return {kTypeBinary, 8, 8};
    default:
      // Unknown types, variable-length ones and multi-valued ones consume nothing of the
      // value field: the next entry head is read right after this one's head.
      return {kTypeUnspecified, 0, 0};
  }
}

// Bytes a counted string of `length` bytes takes after the head: the 16-bit count, the
// bytes, and padding up to 8 bytes for strings of 1 to 7 bytes.
constexpr uint64_t CountedStringFieldBytes(uint64_t length) {
  return 2 + length + ((length > 0 && length < 8) ? 8 - length : 0);
}

template <class T>
T Load(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the first three groups from the
// little-endian fields, the last two from the bytes in order.
std::string GuidText(const unsigned char* g) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  auto put = [&](unsigned char byte) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  };
  text.push_back('{');
  for (int i = 3; i >= 0; --i) put(g[i]);
  text.push_back('-');
  put(g[5]);
  put(g[4]);
  text.push_back('-');
  put(g[7]);
  put(g[6]);
  text.push_back('-');
  put(g[8]);
  put(g[9]);
  text.push_back('-');
  for (int i = 10; i < 16; ++i) put(g[i]);
  text.push_back('}');
  return text;
}

}  // namespace

bool HasEntryTableRow(uint16_t stored_type) {
  return stored_type == kCountedString || stored_type == 1 || LayoutOf(stored_type).field_bytes > 0;
}

bool IsStreamedType(uint16_t type) {
  switch (type) {
    case kTypeObject:
    case kTypeString8:
    case kTypeUnicode:
    case kTypeClsid:
    case kTypeBinary:
      return true;
    default:
      // Multi-valued properties of every type live in streams.
      return (type & kTypeMultiValued) != 0;
  }
}

bool IsInlineType(uint16_t type) {
  switch (type) {
    case kTypeNull:
    case kTypeShort:
    case kTypeLong:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeCurrency:
    case kTypeAppTime:
    case kTypeError:
    case kTypeBoolean:
    case kTypeInt64:
    case kTypeSystemTime:
      return true;
    default:
      return false;
  }
}

Variant DecodeEntryField(uint16_t type, uint64_t field, int32_t* value_size) {
  unsigned char bytes[8];
  std::memcpy(bytes, &field, sizeof bytes);
  int32_t size = 8;
  Variant value;
  switch (type) {
    case kTypeNull:
      size = 0;
      value = Variant::Null();
      break;
    case kTypeShort:
      size = 2;
      value = Variant::FromInt(Load<int16_t>(bytes));
      break;
    case kTypeLong:
    case kTypeError:
      size = 4;
      value = Variant::FromInt(Load<int32_t>(bytes));
      break;
    case kTypeFloat:
      size = 4;
      value = Variant::FromDouble(static_cast<double>(Load<float>(bytes)));
      break;
    case kTypeDouble:
      value = Variant::FromDouble(Load<double>(bytes));
      break;
    case kTypeCurrency:
      value = Variant::FromCurrencyRaw(Load<int64_t>(bytes));
      break;
    case kTypeAppTime:
      value = Variant::FromDate(Load<double>(bytes));
      break;
    case kTypeBoolean:
      size = 1;
      value = Variant::FromBool(bytes[0] != 0);
      break;
    case kTypeInt64:
      value = Variant::FromDouble(static_cast<double>(Load<int64_t>(bytes)));
      break;
    case kTypeSystemTime:
      value = Variant::FromDate(FileTimeToLocalDateTime(Load<uint64_t>(bytes)));
      break;
    default:
      size = 0;
      value = Variant::FromBytes(std::string());
      break;
  }
  if (value_size != nullptr) *value_size = size;
  return value;
}

void ReadSixteenByteEntry(TMSGProperty& entry, std::string_view bytes) {
  unsigned char raw[16] = {};
  std::memcpy(raw, bytes.data(), std::min<size_t>(bytes.size(), sizeof raw));
  const uint16_t type = Load<uint16_t>(raw);
  const uint16_t property_id = Load<uint16_t>(raw + 2);
  const uint64_t field = Load<uint64_t>(raw + 8);
  entry.SetReserved1(Load<uint32_t>(raw + 4));
  entry.SetEntryField(field);
  if (IsStreamedType(type)) {
    // The value is in its stream; the entry only states its size.
    entry.SetTagID(TagOf(property_id, type));
    entry.SetValue(Variant::Null());
    entry.SetValueSize(static_cast<int32_t>(Load<uint32_t>(raw + 8)));
    return;
  }
  int32_t size = 0;
  Variant value = DecodeEntryField(type, field, &size);
  // A 32-bit float is kept as a double of size 4, as the entry table keeps it.
  const uint16_t kept_type = type == kTypeFloat ? kTypeDouble : type;
  entry.SetTagID(TagOf(property_id, kept_type));
  entry.SetValue(std::move(value));
  entry.SetValueSize(size);
}

uint32_t StatedEntrySize(uint16_t type, uint64_t stream_size) {
  uint64_t stated = stream_size;
  if (type == kTypeString8) stated += 1;
  if (type == kTypeUnicode) stated += 2;
  return static_cast<uint32_t>(std::min<uint64_t>(stated, UINT32_MAX));
}

bool StatedSizeFits(uint64_t stated, uint64_t stream_size) {
  // Writers other than Outlook leave the terminator out, or count a multi-valued
  // property's lengths differently; a few bytes either way still mark the entry as the
  // one of that stream, which an entry that merely happens to look like one cannot do.
  constexpr uint64_t kSlack = 4;
  return stated + kSlack >= stream_size && stated <= stream_size + kSlack;
}

size_t PropertyEntrySize(std::string_view entry) {
  constexpr size_t kHead = 8;
  if (entry.size() < kHead) return kHead;
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.data());
  const uint16_t stored_type = Load<uint16_t>(bytes);
  if (stored_type == kCountedString) {
    // Without its count the entry cannot be sized; ask for the count itself.
    if (entry.size() < kHead + 2) return kHead + 2;
    return kHead + CountedStringFieldBytes(Load<uint16_t>(bytes + kHead));
  }
  return kHead + LayoutOf(stored_type).field_bytes;
}

void TMSGProperty::ReadFixedValue(TStream& stream, uint16_t property_id, uint16_t stored_type) {
  if (stored_type == kCountedString) {
    SetTagID(TagOf(property_id, kTypeUnicode));
    const uint16_t length = stream.ReadU16();
    // ReadBytes never takes more than the stream holds, whatever the count says; like
    // other values cut short, ValueSize still reports the declared length.
    SetValue(Variant::FromBytes(stream.ReadBytes(length)));
    SetValueSize(length);
    if (length > 0 && length < 8) stream.Seek(8 - length, SeekOrigin::kCurrent);
    return;
  }

  const FixedLayout layout = LayoutOf(stored_type);
  SetTagID(TagOf(property_id, layout.kept_type));
  SetValueSize(layout.value_size);

  // The value field with its padding in one read; a short read leaves zeros.
  unsigned char field[16] = {};
  if (layout.field_bytes > 0) stream.Read(field, layout.field_bytes);

  switch (stored_type) {
    case 1:
      SetValue(Variant::Null());
      break;
    case 2:
    case 18:
      SetValue(Variant::FromInt(Load<int16_t>(field)));
      break;
    case 3:
    case 19:
    case 25:
      SetValue(Variant::FromInt(Load<int32_t>(field)));
      break;
    case 4:
      SetValue(Variant::FromDouble(static_cast<double>(Load<float>(field))));
      break;
    case 5:
      SetValue(Variant::FromDouble(Load<double>(field)));
      break;
    case 6:
      SetValue(Variant::FromCurrencyRaw(Load<int64_t>(field)));
      break;
    case 7:
      SetValue(Variant::FromDate(Load<double>(field)));
      break;
    case 11:
      SetValue(Variant::FromBool(field[0] != 0));
      break;
    case 14:
      SetValue(Variant::FromBytes(std::string(reinterpret_cast<const char*>(field), 16)));
      break;
    case 16:
    case 17:
      SetValue(Variant::FromInt(field[0]));
      break;
    case 20:
    case 21:
      SetValue(Variant::FromDouble(static_cast<double>(Load<int64_t>(field))));
      break;
    case 30:
      SetValue(Variant::FromBytes(std::string(reinterpret_cast<const char*>(field), 4)));
      break;
    case 64:
      // Property-stream times follow the zone rules of their own instant; one whose
      // local year passes 9999 (or that does not convert at all) becomes 0.
      SetValue(Variant::FromDate(FileTimeToLocalDateTime(Load<uint64_t>(field))));
      break;
    case 72:
      SetValue(Variant::FromBytes(GuidText(field)));
      break;
    case 258:
      SetValue(Variant::FromBytes(std::string(reinterpret_cast<const char*>(field), 8)));
      break;
    default:
      SetValue(Variant::FromBytes(std::string()));
      break;
  }
}

}  // namespace kx
