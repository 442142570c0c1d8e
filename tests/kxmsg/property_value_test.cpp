/*
 * Checks how a property decodes its value and what size it then reports, chosen by the type in the
 * low 16 bits of its tag. The parameterised cases push raw bytes through a memory view into
 * ReadValueTagged and compare the value with the stream position left behind. Two further tests
 * decode the same bytes by two routes and expect equal values. The last test bypasses streams:
 * AddProperty is given a ready value and has to work out the size from tag and value. Nodes come
 * from a TMSGProperties list local to the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "kxmsg/property.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

// One decoding with its outcome. The size passed in, the size reported and the bytes consumed are
// separate fields because they can all differ: the cut UTF-16 case passes 8, reports 8 and
// consumes 5.
struct ReadCase {
  const char* name;
  uint32_t tag;
  std::string bytes;
  int64_t size;
  VarKind kind;
  std::u16string text;
  int32_t value_size;
  int64_t consumed;
};

class ReadValueTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValueTest, ReadsItsTypeFromTheStream) {
  const ReadCase& c = GetParam();
  TMSGProperties list(nullptr);
  TMSGProperty* node = list.AddItem();
  TMemoryView stream(c.bytes);
  node->ReadValueTagged(c.tag, stream, c.size);
  EXPECT_EQ(node->TagID(), c.tag);
  EXPECT_EQ(node->Value().Kind(), c.kind);
  EXPECT_EQ(node->GetValueText(), c.text);
  EXPECT_EQ(node->ValueSize(), c.value_size);
  EXPECT_EQ(stream.Position(), c.consumed);
}

const std::string kPad(16, '\x7f');  // bytes that must not be read

// A fixed-width type reads its own width whatever size is passed; the size only changes what
// ValueSize reports: the int32 bytes give 4 for size 0 and 12 for size 12, with 4 consumed both
// times. Variable types stop at the size or at the end of the stream, and still report the size
// passed. Currency keeps its raw integer, 0x2710 as 10000. The apptime bytes are the double
// 36526.5, days since 1899-12-30, hence noon on 2000-01-01.
INSTANTIATE_TEST_SUITE_P(
    Types, ReadValueTest,
    ::testing::Values(
        ReadCase{"int16", 0x00010002, std::string("\xfe\xff", 2) + kPad, 0, VarKind::kInt, u"-2", 2, 2},
        ReadCase{"int32 size 0", 0x00010003, std::string("\x2a\0\0\0", 4) + kPad, 0, VarKind::kInt, u"42", 4, 4},
        ReadCase{"int32 size 12", 0x00010003, std::string("\x2a\0\0\0", 4) + kPad, 12, VarKind::kInt, u"42", 12, 4},
        ReadCase{"float", 0x00010004, std::string("\0\0\xc0\x3f", 4) + kPad, 0, VarKind::kDouble, u"1.5", 4, 4},
        ReadCase{"double", 0x00010005, std::string("\0\0\0\0\0\0\xf8\x3f", 8) + kPad, 0, VarKind::kDouble, u"1.5", 8, 8},
        ReadCase{"currency stays raw", 0x00010006, std::string("\x10\x27\0\0\0\0\0\0", 8), 0, VarKind::kDouble, u"10000", 8, 8},
        ReadCase{"apptime", 0x00010007, std::string("\0\0\0\0\xd0\xd5\xe1\x40", 8), 0, VarKind::kDate, u"2000-01-01 12:00:00", 8, 8},
        ReadCase{"error code", 0x0001000A, std::string("\x0e\0\x04\x80", 4), 0, VarKind::kInt, u"-2147221490", 4, 4},
        ReadCase{"bool true", 0x0001000B, std::string("\x01\0", 2) + kPad, 0, VarKind::kBool, u"-1", 2, 2},
        ReadCase{"bool false", 0x0001000B, std::string("\0\0", 2), 0, VarKind::kBool, u"0", 2, 2},
        ReadCase{"int64", 0x00010014, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 0, VarKind::kDouble, u"-1", 8, 8},
        ReadCase{"string8 text ends at its zero, the size keeps it", 0x0037001E, std::string("Hello\0", 6) + kPad, 6, VarKind::kBytes, u"Hello", 6, 6},
        ReadCase{"utf16 odd size", 0x0037001F, std::string("a\0b\0c\0d", 7) + kPad, 7, VarKind::kText, u"abc", 7, 6},
        ReadCase{"utf16 cut by the end of the stream", 0x0037001F, std::string("a\0b\0c", 5), 8, VarKind::kText, u"ab", 8, 5},
        ReadCase{"binary", 0x00010102, std::string("\x01\x02\x03", 3) + kPad, 3, VarKind::kBytes, u"\x01\x02\x03", 3, 3},
        ReadCase{"object", 0x0001000D, "xyz", 3, VarKind::kBytes, u"xyz", 3, 3},
        ReadCase{"multi string kept whole", 0x0001101E, std::string("a\0b\0", 4), 4, VarKind::kBytes, std::u16string(u"a\0b\0", 4), 4, 4},
        ReadCase{"non mapi 8008", 0x00018008, "abc", 3, VarKind::kBytes, u"abc", 3, 3},
        ReadCase{"guid", 0x00010048,
                 std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16) + kPad,
                 0, VarKind::kBytes, u"{00112233-4455-6677-8899-AABBCCDDEEFF}", 16, 16},
        ReadCase{"unknown type reads nothing", 0x00010001, kPad, 9, VarKind::kBytes, u"", 9, 0},
        ReadCase{"string beyond the stream stops at its end", 0x0037001E, "abc", 1000000000,
                 VarKind::kBytes, u"abc", 1000000000, 3},
        ReadCase{"short fixed read is zero filled", 0x00010003, "\x01", 0, VarKind::kInt, u"1", 4, 1}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so "int32 size 0" registers as
      // int32_size_0. Two case names that differ only in punctuation would collide. The cast keeps
      // isalnum defined for negative char values.
      for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The same bytes behind a stream that does not show them in memory.
class HiddenBytesStream : public TStream {
 public:
  // The view borrows the bytes, so they must outlive this stream.
  explicit HiddenBytesStream(std::string_view bytes) : view_(bytes) {}
  size_t Read(void* buffer, size_t count) override { return view_.Read(buffer, count); }
  void Write(const void* buffer, size_t count) override { view_.Write(buffer, count); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return view_.Seek(offset, origin); }
  int64_t Size() const override { return view_.Size(); }

 private:
  TMemoryView view_;
};

TEST(ReadValueTest, Utf16ReadsTheSameWhereverTheBytesAre) {
  // Three whole UTF-16 units and a stray seventh byte. The sizes cover nothing, half a unit, odd
  // counts, the exact length and more than there is; the odd starts shift the units off their
  // alignment.
  const std::string bytes = std::string("H\0i\0\x3a\x04!", 7);
  for (int64_t size : {0, 1, 2, 4, 5, 6, 7, 8, 100}) {
    for (int64_t start : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " start " << start);
      TMSGProperties list(nullptr);
      TMemoryView shown(bytes);
      HiddenBytesStream hidden(bytes);
      shown.SetPosition(start);
      hidden.SetPosition(start);
      TMSGProperty* a = list.AddItem();
      TMSGProperty* b = list.AddItem();
      a->ReadValueTagged(0x0037001F, shown, size);
      b->ReadValueTagged(0x0037001F, hidden, size);
      EXPECT_EQ(a->Value(), b->Value());
      EXPECT_EQ(a->ValueSize(), b->ValueSize());
      EXPECT_EQ(shown.Position(), hidden.Position());
    }
  }
}

using test::ScopedTimeZone;

std::string FileTimeBytes(uint64_t value) {
  std::string bytes(8, '\0');
  // Low byte first, by shifting, so the bytes do not depend on the host's byte order: 0x0102
  // starts with 02 01.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(ReadValueTest, FileTimeTakesTheOffsetOfItsOwnInstant) {
  // A summer and a winter date read on the same day show the offsets of their own days,
  // and a property-stream entry of the same instant reads the same.
  ScopedTimeZone tz("Europe/Berlin");
  const struct {
    uint64_t file_time;
    const char16_t* text;
  } cases[] = {
      {132380784000000000ull, u"2020-07-01 14:00:00"},  // 12:00 UTC, summer time
      {132235632000000000ull, u"2020-01-15 13:00:00"},  // 12:00 UTC, winter time
  };
  for (const auto& c : cases) {
    TMSGProperties list(nullptr);
    TMSGProperty* node = list.AddItem();
    // The views read from a string that outlives them.
    const std::string bytes = FileTimeBytes(c.file_time);
    TMemoryView stream(bytes);
    node->ReadValueTagged(0x00390040, stream, 0);
    EXPECT_EQ(node->GetValueText(), c.text);
    EXPECT_EQ(node->ValueSize(), 8);

    TMSGProperty* entry = list.AddItem();
    TMemoryView field(bytes);
    // Here the tag 0x00390040 arrives split into property id and type. A second view is needed
    // because the first read moved its stream past the 8 bytes.
    entry->ReadFixedValue(field, 0x0039, 0x0040);
    EXPECT_EQ(entry->Value(), node->Value());
  }
}

// Fixed types report their width whatever the value holds, so the four characters "{..}" under the
// GUID type give 16. Byte values report their length. A UTF-16 string counts units rather than
// bytes, so "Hello" is 5 and not 10. A type without a known size gives 0 even when a value is
// present.
TEST(AddPropertyTest, ValueSizeFollowsTheType) {
  struct Case {
    uint32_t tag;
    Variant value;
    int32_t size;
  };
  const Case cases[] = {
      {0x00010002, Variant::FromInt(1), 2},       {0x0001000B, Variant::FromBool(true), 2},
      {0x00010003, Variant::FromInt(1), 4},       {0x00010004, Variant::FromDouble(1), 4},
      {0x0001000A, Variant::FromInt(1), 4},       {0x00010005, Variant::FromDouble(1), 8},
      {0x00010006, Variant::FromDouble(1), 8},    {0x00010007, Variant::FromDate(1), 8},
      {0x00010014, Variant::FromDouble(1), 8},    {0x00010040, Variant::FromDate(1), 8},
      {0x00010048, Variant::FromBytes("{..}"), 16},
      {0x0037001E, Variant::FromBytes("abcd"), 4}, {0x00010102, Variant::FromBytes("ab"), 2},
      {0x0001000D, Variant::FromBytes("abc"), 3},  {0x0001101E, Variant::FromBytes("ab"), 2},
      {0x00018008, Variant::FromBytes("ab"), 2},   {0x00018013, Variant::FromBytes("abc"), 3},
      {0x0037001F, Variant::FromText(u"Hello"), 5},
      // The length of the value's 8-bit text, UTF-8 by default.
      {0x0001101F, Variant::FromText(u"\u4e00\u4e01"), 6},
      {0x0037001E, Variant::FromInt(12345), 5},  // the value's 8-bit text
      {0x00010001, Variant::FromBytes("ignored"), 0}, {0x12340000, Variant::FromInt(1), 0},
  };
  TMSGProperties list(nullptr);
  for (const Case& c : cases) {
    TMSGProperty* node = list.AddProperty(c.tag, c.value);
    EXPECT_EQ(node->TagID(), c.tag);
    EXPECT_EQ(node->Value(), c.value);
    EXPECT_EQ(node->ValueSize(), c.size) << std::hex << c.tag;
  }
}

}  // namespace
}  // namespace kx
