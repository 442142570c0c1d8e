// Reading a property's value from a stream by its MAPI type.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/datetime.h"

namespace kx {

namespace {

// Reads `size` bytes but never more than the stream still holds: a damaged size field
// must not make us allocate what the input cannot back. (A value cut short by the end of
// its stream keeps the bytes present; ValueSize still reports the declared size.)
std::string ReadString(TStream& stream, int64_t size) { return stream.ReadBytes(size); }

std::u16string ReadUtf16(TStream& stream, int64_t size) {
  static_assert(std::endian::native == std::endian::little, "UTF-16LE is copied as it lies");
  if (const char* data = stream.Data()) {
    // Straight from the bytes in memory, without a byte string in between.
    const int64_t count = std::min(size - size % 2, stream.Remaining());
    if (count <= 0) return {};
    std::u16string text(static_cast<size_t>(count) / 2, u'\0');
    std::memcpy(text.data(), data + stream.Position(), text.size() * 2);
    stream.Seek(count, SeekOrigin::kCurrent);
    return text;
  }
  std::string bytes = stream.ReadBytes(size - size % 2);
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

std::string GuidText(const uint8_t g[16]) {
  char buf[40];
  std::snprintf(buf, sizeof buf,
                "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24),
                g[4] | (g[5] << 8), g[6] | (g[7] << 8), g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return buf;
}

int32_t SizeOr(int64_t size, int32_t natural) {
  if (size == 0) return natural;
  return static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
}

}  // namespace

bool TMSGProperty::KeepsBytes(uint16_t type) {
  switch (type) {
    case kTypeObject:
    case kTypeString8:
    case kTypeMultiValued | kTypeString8:
    // Two TNEF attributes held under their own tags, the identifier in the type half.
    case tnef::AttributeId(tnef::kAttMessageClass):
    case tnef::AttributeId(tnef::kAttAttachModifyDate):
    case kTypeBinary:
      return true;
    default:
      return false;
  }
}

void TMSGProperty::SetBytesValue(std::string bytes, int64_t size) {
  SetValue(Variant::FromBytes(std::move(bytes)));
  SetValueSize(SizeOr(size, 0));
}

void TMSGProperty::ReadValue(TStream& stream, int64_t size) {
  if (KeepsBytes(PropertyType())) {
    SetBytesValue(ReadString(stream, size), size);
    return;
  }
  switch (PropertyType()) {
    case kTypeShort:
      SetValue(Variant::FromInt(static_cast<int16_t>(stream.ReadU16())));
      SetValueSize(SizeOr(size, 2));
      break;
    case kTypeLong:
    case kTypeError:
      SetValue(Variant::FromInt(static_cast<int32_t>(stream.ReadU32())));
      SetValueSize(SizeOr(size, 4));
      break;
    case kTypeFloat:
      SetValue(Variant::FromDouble(std::bit_cast<float>(stream.ReadU32())));
      SetValueSize(SizeOr(size, 4));
      break;
    case kTypeDouble:
      SetValue(Variant::FromDouble(std::bit_cast<double>(stream.ReadU64())));
      SetValueSize(SizeOr(size, 8));
      break;
    case kTypeCurrency:  // currency kept as its raw 64-bit integer, not divided by 10 000
    case kTypeInt64:
      SetValue(Variant::FromDouble(static_cast<double>(static_cast<int64_t>(stream.ReadU64()))));
      SetValueSize(SizeOr(size, 8));
      break;
    case kTypeAppTime:
      SetValue(Variant::FromDate(std::bit_cast<double>(stream.ReadU64())));
      SetValueSize(SizeOr(size, 8));
      break;
    case kTypeBoolean:
      SetValue(Variant::FromBool(stream.ReadU16() != 0));
      SetValueSize(SizeOr(size, 2));
      break;
    case kTypeSystemTime:
      SetValue(Variant::FromDate(FileTimeToLocalDateTime(stream.ReadU64())));
      SetValueSize(SizeOr(size, 8));
      break;
    case kTypeClsid: {
      uint8_t guid[16] = {};
      stream.Read(guid, sizeof guid);
      SetValue(Variant::FromBytes(GuidText(guid)));
      SetValueSize(SizeOr(size, 16));
      break;
    }
    case kTypeUnicode:
    case kTypeMultiValued | kTypeUnicode:
      SetValue(Variant::FromText(ReadUtf16(stream, size)));
      SetValueSize(SizeOr(size, 0));
      break;
    default:
      SetValue(Variant::FromBytes(std::string()));
      SetValueSize(SizeOr(size, 0));
      break;
  }
}

}  // namespace kx
