// The .msg reader: how each element of a compound file shows in the property tree, how
// property-stream entries decode, and how damaged or hostile files are met.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "kxmsg/msg_reader_internal.h"
#include "platform/cfb/cfb.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/msg_builder.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

using test::EntryBytes;
using test::FixedEntry;
using test::Le16;
using test::Le32;
using test::Le64;
using test::MsgBuilder;
using test::MsgStorage;
using test::ScopedTimeZone;

// The stream dies when this function returns while the tests go on reading the tree, so the loaded
// values must not refer back to it. A failed load leaves through the exception and hands out no
// reader, which is why the failure tests build their own TKXMSGFile.
std::unique_ptr<TKXMSGFile> Load(const std::string& bytes) {
  auto reader = std::make_unique<TKXMSGFile>();
  TMemoryStream stream(bytes);
  reader->LoadFromStream(stream);
  return reader;
}

std::unique_ptr<TKXMSGFile> Load(const MsgBuilder& builder) { return Load(builder.Build()); }

// The node with exactly this tag on this level (no descent), or nullptr.
TMSGProperty* Own(const TMSGProperties& list, uint32_t tag) {
  // Several nodes on a level may share a tag. The tests then count on the first in list order, as
  // with two recipients, where tag 0x0C000000 must give the one numbered 00000000.
  return list.FindProperty(tag, false, false);
}

// The property-stream container of a level (tag 0, value "__properties_version1.0").
TMSGProperty* PropertyStreamNode(const TMSGProperties& list) {
  // Tag 0 alone does not identify the container, since a storage whose name yields no tag has it
  // too. The kind is checked before Text() is called so that byte and number values are passed
  // over.
  for (const auto& node : list) {
    if (node->TagID() == 0 && node->Value().Kind() == VarKind::kText &&
        node->Value().Text() == u"__properties_version1.0") {
      return node.get();
    }
  }
  return nullptr;
}

// The node on this level whose value is that name, or nullptr.
TMSGProperty* Named(const TMSGProperties& list, const std::u16string& name) {
  for (const auto& node : list) {
    if (node->Value() == Variant::FromText(name)) return node.get();
  }
  return nullptr;
}

std::vector<uint32_t> Tags(const TMSGProperties& list) {
  std::vector<uint32_t> tags;
  for (const auto& node : list) tags.push_back(node->TagID());
  return tags;
}

// A null node and a node of a class without a header both give an empty string, because
// dynamic_cast turns either into null. An empty result therefore does not prove that a header was
// read; tests that care check ClassName() as well.
std::string HeaderOf(const TMSGProperty* node) {
  auto* with_header = dynamic_cast<const TMSGPropertyWithHeader*>(node);
  return with_header ? with_header->Header() : std::string();
}

// The fields are UTC. A TDateTime counts days, with the time as a fraction, so date and time can
// be added: 12:00 adds 0.5 to the day number.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute) {
  return DateTimeToFileTime(EncodeDate(year, month, day) + EncodeTime(hour, minute, 0, 0));
}

// The process id keeps test processes that run at the same time from writing each other's files.
// Nothing is created here; each test that writes a file removes it at its end.
std::filesystem::path TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("lodrix_msg_" + std::to_string(::getpid()) + "_" + name);
}

// --- ReadFixedValue ------------------------------------------------------------------

struct FixedCase {
  const char* what;
  // The type as the entry head has it. It can differ from kept_type, the low half of the resulting
  // tag: types 18 and 2 are both kept as 0x0002.
  uint16_t stored_type;
  std::string field;  // the bytes after the entry head
  uint16_t kept_type;
  Variant value;
  int32_t value_size;
  int64_t consumed;  // bytes of `field` the entry takes
};

std::string Raw(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The last four bytes are filler of 0x55. Reading the field as an eight-byte double would draw
// them into the value, so the expected 1.5 also shows that just four bytes count.
std::string FloatBytes(float value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes + std::string(4, '\x55');
}

std::string DoubleBytes(double value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Serves both the raw 16-byte row and the GUID row. In the GUID text the first three groups are
// little-endian numbers: 01 02 03 04 becomes 04030201, 05 06 becomes 0605 and 07 08 becomes 0807.
// The remaining eight bytes appear in stored order as 090A-ABCDEF102030.
const std::string kGuidBytes = Raw({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                    0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30});

// Each row gives one stored type, the bytes after its 8-byte head and what must come of them. For
// a type without a row in the reader's table the tag keeps type 0, the value is an empty byte
// string and nothing is consumed, so the next entry begins directly after the head.
std::vector<FixedCase> FixedCases() {
  const std::string pad6(6, '\x77');
  // A counted string is a 16-bit count and its bytes, and a non-empty one takes at least eight
  // bytes after the count. So "abc" takes 2 + 8 = 10 and nine characters take 2 + 9 = 11, while an
  // empty string takes just the 2 bytes of the count.
  return {
      {"null", 1, "", 0x0001, Variant::Null(), 0, 0},
      {"int16", 2, Le16(0xFFFE) + pad6, 0x0002, Variant::FromInt(-2), 2, 8},
      {"int16 as type 18", 18, Le16(0x7FFF) + pad6, 0x0002, Variant::FromInt(32767), 2, 8},
      {"int32", 3, Le32(0x80000000) + "\x77\x77\x77\x77", 0x0003, Variant::FromInt(INT32_MIN), 4,
       8},
      {"int32 as type 19", 19, Le32(7) + std::string(4, '\0'), 0x0003, Variant::FromInt(7), 4, 8},
      {"float keeps type 5 with size 4", 4, FloatBytes(1.5f), 0x0005, Variant::FromDouble(1.5), 4,
       8},
      {"double", 5, DoubleBytes(-2.25), 0x0005, Variant::FromDouble(-2.25), 8, 8},
      {"currency", 6, Le64(static_cast<uint64_t>(-123456)), 0x0006,
       Variant::FromCurrencyRaw(-123456), 8, 8},
      {"application time", 7, DoubleBytes(43831.5), 0x0007, Variant::FromDate(43831.5), 8, 8},
      {"counted string, short", 8, Le16(3) + "abc" + "\x77\x77\x77\x77\x77", 0x001F,
       Variant::FromBytes("abc"), 3, 10},
      {"counted string, empty", 8, Le16(0), 0x001F, Variant::FromBytes(""), 0, 2},
      {"counted string, long", 8, Le16(9) + "123456789", 0x001F, Variant::FromBytes("123456789"), 9,
       11},
      {"boolean true", 11, Raw({0x02, 1, 1, 1, 1, 1, 1, 1}), 0x000B, Variant::FromBool(true), 1, 8},
      {"boolean false", 11, std::string(8, '\0'), 0x000B, Variant::FromBool(false), 1, 8},
      {"16 raw bytes", 14, kGuidBytes, 0x0102, Variant::FromBytes(kGuidBytes), 16, 16},
      {"unsigned byte", 16, Raw({0xFF, 9, 9, 9, 9, 9, 9, 9}), 0x0002, Variant::FromInt(255), 2, 8},
      {"unsigned byte as type 17", 17, Raw({0x80, 9, 9, 9, 9, 9, 9, 9}), 0x0002,
       Variant::FromInt(128), 2, 8},
      {"int64", 20, Le64(static_cast<uint64_t>(-5)), 0x0014, Variant::FromDouble(-5), 8, 8},
      {"int64 as type 21", 21, Le64(1ULL << 40), 0x0014, Variant::FromDouble(1099511627776.0), 8,
       8},
      {"error code", 25, Le32(0x80004005) + std::string(4, '\0'), 0x000A,
       Variant::FromInt(static_cast<int32_t>(0x80004005)), 4, 8},
      {"four raw bytes", 30, std::string("ab\0d", 4) + "\x77\x77\x77\x77", 0x001E,
       Variant::FromBytes(std::string("ab\0d", 4)), 4, 8},
      {"guid", 72, kGuidBytes, 0x0048, Variant::FromBytes("{04030201-0605-0807-090A-ABCDEF102030}"),
       16, 16},
      {"eight raw bytes", 258, "ABCDEFGH", 0x0102, Variant::FromBytes("ABCDEFGH"), 8, 8},
      {"type 10 has no row", 10, "", 0x0000, Variant::FromBytes(""), 0, 0},
      {"object has no row", 13, "", 0x0000, Variant::FromBytes(""), 0, 0},
      {"unicode has no row", 31, "", 0x0000, Variant::FromBytes(""), 0, 0},
      {"multi-valued has no row", 0x101F, "", 0x0000, Variant::FromBytes(""), 0, 0},
      {"multi-valued int has no row", 0x1003, "", 0x0000, Variant::FromBytes(""), 0, 0},
  };
}

TEST(MsgFixedValue, EveryStoredTypeDecodesAsItsRowSays) {
  for (const FixedCase& c : FixedCases()) {
    SCOPED_TRACE(c.what);
    // Something follows the entry, as the next entry would: it must be left unread.
    const std::string bytes = c.field + "NEXTNEXTNEXTNEXT";
    TMSGProperties list(nullptr);
    TMSGProperty* node = list.AddItem();
    TMemoryView view(bytes);
    node->ReadFixedValue(view, 0x1234, c.stored_type);
    // The property id goes in the high half of the tag and the kept type in the low half: id
    // 0x1234 stored with type 18 must give 0x12340002.
    EXPECT_EQ(node->TagID(), 0x12340000u | c.kept_type);
    EXPECT_EQ(node->Value(), c.value) << VarKindName(node->Value().Kind());
    EXPECT_EQ(node->ValueSize(), c.value_size);
    EXPECT_EQ(view.Position(), c.consumed);
    // The entry size the reader works with agrees with what ReadFixedValue consumes.
    EXPECT_EQ(PropertyEntrySize(EntryBytes(c.stored_type, 0x1234, bytes)),
              static_cast<size_t>(8 + c.consumed));
  }
}

// The set holds 16 single-valued types and 12 multi-valued ones. Types 0x0001, 0x000A, 0x000B and
// 0x000D have no multi-valued form in it, so masking off 0x1000 and looking up the rest would
// accept too much, such as 0x100B.
TEST(MsgFixedValue, MapiStoredTypesAreTheTwentyEightOfTheFormat) {
  // The single-valued types and their multi-valued forms (0x1000 set) that .msg files store,
  // asked of every value of 16 bits.
  const std::set<uint16_t> expected = {
      0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x000A, 0x000B, 0x000D,
      0x0014, 0x001E, 0x001F, 0x0040, 0x0048, 0x0102, 0x1002, 0x1003, 0x1004, 0x1005,
      0x1006, 0x1007, 0x1014, 0x101E, 0x101F, 0x1040, 0x1048, 0x1102};
  // The counter is wider than the type it tests: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (uint32_t type = 0; type <= 0xFFFF; ++type) {
    EXPECT_EQ(IsMapiStoredType(static_cast<uint16_t>(type)), expected.count(type) == 1) << type;
  }
}

TEST(MsgFixedValue, CountedStringLongerThanItsStreamTakesWhatIsThere) {
  const std::string bytes = Le16(60000) + "short";
  TMSGProperties list(nullptr);
  TMSGProperty* node = list.AddItem();
  TMemoryView view(bytes);
  node->ReadFixedValue(view, 0x0037, 8);
  EXPECT_EQ(node->Value(), Variant::FromBytes("short"));
  EXPECT_EQ(node->ValueSize(), 60000);
  // The size helper works from the stated count of 60000, so its result exceeds the 15 bytes
  // given, although the value itself took the five that were there. A result larger than the input
  // is what lets a caller see that an entry is cut short and drop it.
  EXPECT_GT(PropertyEntrySize(EntryBytes(8, 0x0037, bytes)), 8 + bytes.size());
}

TEST(MsgFixedValue, FileTimeBecomesLocalTimeByTheZoneRulesOfItsInstant) {
  // In this zone local time is one hour ahead of UTC in winter and two from the last Sunday of
  // March to the last Sunday of October. Setting it makes the expected values independent of the
  // machine's own zone.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    uint64_t file_time;
    TDateTime expected;
  } cases[] = {
      // Summer: two hours east of UTC; winter: one, whatever the date today is.
      {FileTimeOf(2021, 6, 15, 12, 0), EncodeDate(2021, 6, 15) + EncodeTime(14, 0, 0, 0)},
      {FileTimeOf(2021, 1, 15, 12, 0), EncodeDate(2021, 1, 15) + EncodeTime(13, 0, 0, 0)},
      // The local year would be 10000.
      {FileTimeOf(9999, 12, 31, 23, 30), 0},
      // Far beyond any calendar the platform converts.
      {0xFFFFFFFFFFFFFFFFULL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_time);
    const std::string bytes = Le64(c.file_time);
    TMSGProperties list(nullptr);
    TMSGProperty* node = list.AddItem();
    TMemoryView view(bytes);
    node->ReadFixedValue(view, 0x0E06, 64);
    EXPECT_EQ(node->TagID(), 0x0E060040u);
    EXPECT_EQ(node->ValueSize(), 8);
    ASSERT_EQ(node->Value().Kind(), VarKind::kDate);
    // The tolerance is in days: 1e-6 is about 0.09 seconds, enough to absorb rounding in the day
    // fraction yet far below the hour by which a wrong zone offset would miss.
    EXPECT_NEAR(node->Value().ToDate(), c.expected, 1e-6);
  }
}

// This is the same instant as in the test above, where 23:30 UTC became 00:30 of the year 10000
// and ended as 0. Here local time equals UTC and the value stays, so the limit must be applied
// after the zone conversion.
TEST(MsgFixedValue, LastMinutesOfYear9999StayWhenTheZoneKeepsThemInThatYear) {
  ScopedTimeZone zone("UTC0");
  const std::string bytes = Le64(FileTimeOf(9999, 12, 31, 23, 30));
  TMSGProperties list(nullptr);
  TMSGProperty* node = list.AddItem();
  TMemoryView view(bytes);
  node->ReadFixedValue(view, 0x0E06, 64);
  EXPECT_NEAR(node->Value().ToDate(), EncodeDate(9999, 12, 31) + EncodeTime(23, 30, 0, 0), 1e-6);
}

// --- Elements met in a storage -------------------------------------------------------

TEST(MsgReader, RootPropertyStreamBecomesTopLevelContainerWithHeaderAndEntries) {
  MsgBuilder msg;
  std::string header;
  // The 32 bytes all differ, running from 0xA0 to 0xBF, so a header that is shifted, cut or mixed
  // with the first entry cannot compare equal.
  for (int i = 0; i < 32; ++i) header.push_back(static_cast<char>(0xA0 + i));
  msg.SetHeader(header);
  msg.AddFixed(3, 0x0E07, 0x11, 0x00000002);
  msg.AddFixed(11, 0x0E1B, 1);
  auto reader = Load(msg);

  TMSGProperty* node = PropertyStreamNode(reader->Properties());
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->ClassName(), "TMSGPropertyTopLevel");
  EXPECT_EQ(node->TagID(), 0u);
  EXPECT_EQ(HeaderOf(node), header);
  const TMSGProperties& entries = node->SubProperties();
  ASSERT_EQ(entries.Count(), 2);
  EXPECT_EQ(entries.Items(0)->TagID(), 0x0E070003u);
  EXPECT_EQ(entries.Items(0)->Value(), Variant::FromInt(0x11));
  EXPECT_EQ(entries.Items(0)->Reserved1(), 2u);
  EXPECT_EQ(entries.Items(1)->TagID(), 0x0E1B000Bu);
  EXPECT_EQ(entries.Items(1)->Value(), Variant::FromBool(true));
  EXPECT_EQ(entries.Items(1)->Reserved1(), test::kEntryFlagsReadWrite);
}

TEST(MsgReader, ValueStreamsBecomePropertiesReadByTheirType) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"Hi there");
  // The length is passed because a plain literal would end at its zero byte. That byte is part of
  // the stream and must survive, giving size 6 rather than 5.
  msg.AddString(0x0070, std::string("topic\0", 6));
  msg.AddBinary(0x0FFF, std::string("\x00\x01\x02", 3));
  msg.AddValue(0x36150003, Le32(42));
  msg.AddValue(0x0E1D001F, "");  // empty: a tag without a value
  auto reader = Load(msg);
  const TMSGProperties& root = reader->Properties();

  ASSERT_NE(Own(root, 0x0037001F), nullptr);
  EXPECT_EQ(Own(root, 0x0037001F)->Value(), Variant::FromText(u"Hi there"));
  // ValueSize counts stream bytes, not characters: eight UTF-16 characters make 16.
  EXPECT_EQ(Own(root, 0x0037001F)->ValueSize(), 16);
  EXPECT_EQ(Own(root, 0x0070001E)->Value(), Variant::FromBytes(std::string("topic\0", 6)));
  EXPECT_EQ(Own(root, 0x0070001E)->ValueSize(), 6);
  EXPECT_EQ(Own(root, 0x0FFF0102)->Value(), Variant::FromBytes(std::string("\x00\x01\x02", 3)));
  EXPECT_EQ(Own(root, 0x36150003)->Value(), Variant::FromInt(42));
  TMSGProperty* empty = Own(root, 0x0E1D001F);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Value().IsEmpty());
  EXPECT_EQ(empty->ValueSize(), 0);
  for (const auto& node : root) EXPECT_TRUE(node->SubProperties().Empty());
}

TEST(MsgReader, CompressedRtfStreamGetsItsOwnClass) {
  MsgBuilder msg;
  // The stream is just the 16-byte header of compressed RTF: the size of what follows that first
  // field (4 + 4 + 4 = 12), a raw size of 0, the mark for uncompressed data and a zero checksum.
  // The second stream has the same type 0x0102, so the class cannot follow from the type alone.
  msg.AddValue(0x10090102, Le32(12) + Le32(0) + "MELA" + Le32(0));
  msg.AddValue(0x10130102, "<html/>");
  auto reader = Load(msg);
  TMSGProperty* rtf = Own(reader->Properties(), 0x10090102);
  ASSERT_NE(rtf, nullptr);
  EXPECT_STREQ(rtf->ClassName(), "TMSGPropertyCompressedRTF");
  EXPECT_STREQ(Own(reader->Properties(), 0x10130102)->ClassName(), "TMSGProperty");
}

TEST(MsgReader, StoragesAreNamedByWordOrHexSuffix) {
  // A name with one of the known words gets a fixed tag and keeps its whole text as value.
  // Otherwise the last eight characters count: if all are hex digits they are both tag and value,
  // so __substg1.0_12340102 gives 0x12340102 with the text 12340102. If they are not, the tag is 0
  // and the value is the whole name.
  struct Case {
    std::u16string name;
    uint32_t tag;
    std::u16string value;
  } cases[] = {
      {u"__nameid_version1.0", 0x00010000, u"__nameid_version1.0"},
      {u"__recip_version1.0_#0000000A", 0x0C000000, u"__recip_version1.0_#0000000A"},
      {u"__attach_version1.0_#00000003", 0x37000000, u"__attach_version1.0_#00000003"},
      // The words are found anywhere in the name, and win over a hex suffix.
      {u"my-attach_version-12345678", 0x37000000, u"my-attach_version-12345678"},
      {u"__substg1.0_12340102", 0x12340102, u"12340102"},
      {u"Item-0000002a", 0x0000002A, u"0000002a"},
      {u"deadBEEF", 0xDEADBEEF, u"deadBEEF"},
      // Characters just outside the digit ranges, and digits of other scripts.
      {u"x/0000000", 0, u"x/0000000"},
      {u"x0000000:", 0, u"x0000000:"},
      {u"@ABCDEF0", 0, u"@ABCDEF0"},
      {u"abcdefgA", 0, u"abcdefgA"},
      {u"`abcdef0", 0, u"`abcdef0"},
      {u"Gabcdef0", 0, u"Gabcdef0"},
      {u"x1234567\uFF10", 0, u"x1234567\uFF10"},
      {u"\u0661234567A", 0, u"\u0661234567A"},
      // Shorter than eight characters: the whole name counts.
      {u"AB", 0x000000AB, u"AB"},
      {u"Folder", 0, u"Folder"},
      // The tests are case-sensitive.
      {u"__ATTACH_VERSION1.0_#0000000Z", 0, u"__ATTACH_VERSION1.0_#0000000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    MsgBuilder msg;
    msg.AddStorage(c.name).AddValue(0x30010003, Le32(5));
    auto reader = Load(msg);
    const TMSGProperties& root = reader->Properties();
    ASSERT_EQ(root.Count(), 2);  // the root property stream and the storage
    // Directory order decides which of the two comes first, and it depends on the name under test,
    // so the storage is picked as the one that is not the property stream.
    TMSGProperty* node = root.Items(0) == PropertyStreamNode(root) ? root.Items(1) : root.Items(0);
    EXPECT_EQ(node->TagID(), c.tag);
    EXPECT_EQ(node->Value(), Variant::FromText(c.value));
    EXPECT_EQ(node->ValueSize(), 0);
    ASSERT_NE(Own(node->SubProperties(), 0x30010003), nullptr);
    EXPECT_EQ(Own(node->SubProperties(), 0x30010003)->Value(), Variant::FromInt(5));
  }
}

TEST(MsgReader, StreamsWithoutARowAddNothing) {
  MsgBuilder msg;
  // Without this the builder's own property stream would add a node and the count could not be 0.
  // The names below miss in different ways: no hex ending, a Z among the last eight characters, or
  // an OLE marker outside an attachment data storage.
  msg.SetPropertyStream(false);
  msg.AddStream(u"Olk10SideProps_0001", "side");
  msg.AddStream(u"Some stream", "x");
  msg.AddStream(u"__substg1.0_0037001Z", "x");
  msg.AddStream(u"\u0001CompObj", "x");
  auto reader = Load(msg);
  EXPECT_EQ(reader->Properties().Count(), 0);
}

TEST(MsgReader, ObjectDataStreamsOutsideAnAttachmentStandAlone) {
  for (std::u16string name : {u"\u0001Ole10Native", u"Workbook", u"WordDocument"}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    MsgBuilder msg;
    msg.SetPropertyStream(false);
    msg.AddStream(name, "object bytes");
    // The empty stream gets a different name from the filled one, so that both can stand in the
    // same storage. It must add no node of its own, whichever of the two comes first.
    msg.AddStream(u"\u0001Ole10Native" == name ? u"Workbook" : u"\u0001Ole10Native", "");
    auto reader = Load(msg);
    // The empty one is skipped.
    ASSERT_EQ(reader->Properties().Count(), 1);
    TMSGProperty* node = reader->Properties().Items(0);
    EXPECT_EQ(node->TagID(), 0x3701000Du);
    EXPECT_EQ(node->Value(), Variant::FromBytes("object bytes"));
    EXPECT_EQ(node->ValueSize(), 12);
  }
}

TEST(MsgReader, FirstObjectDataStreamOfAnAttachmentDataStorageBecomesItsValue) {
  MsgBuilder msg;
  MsgStorage& data = msg.AddAttachment().AddStorage(u"__substg1.0_3701000D");
  data.AddStream(u"Workbook", "sheet");
  data.AddStream(u"WordDocument", "document");
  auto reader = Load(msg);
  TMSGProperty* attachment = Own(reader->Properties(), 0x37000000);
  ASSERT_NE(attachment, nullptr);
  TMSGProperty* node = Own(attachment->SubProperties(), 0x3701000D);
  ASSERT_NE(node, nullptr);
  // "Workbook" comes first in directory order (shorter name).
  EXPECT_EQ(node->Value(), Variant::FromBytes("sheet"));
  // A storage node otherwise carries its name as text. Here the first stream replaces that text
  // with its bytes and sets the size to 5; the second finds the place taken and becomes a child
  // node under the same tag.
  EXPECT_EQ(node->ValueSize(), 5);
  ASSERT_EQ(node->SubProperties().Count(), 1);
  EXPECT_EQ(node->SubProperties().Items(0)->TagID(), 0x3701000Du);
  EXPECT_EQ(node->SubProperties().Items(0)->Value(), Variant::FromBytes("document"));
}

// One marker stream among the elements is enough to turn the whole storage into a single value:
// the bytes of a new compound file holding its streams and storages. Ole10Native is both a marker
// and an object data stream, and inside an attachment data storage the marker rule wins, so the
// storage is copied instead of yielding that stream's content.
TEST(MsgReader, OleObjectStorageIsKeptAsAStandaloneCompoundFile) {
  const char16_t* markers[] = {u"\u0001Ole",
                               u"\u0001CompObj",
                               u"\u0001Ole10Native",
                               u"\u0002OlePres000",
                               u"\u0003MailStream",
                               u"\u0005SummaryInformation",
                               u"\u0005DocumentSummaryInformation"};
  for (const char16_t* marker : markers) {
    SCOPED_TRACE(std::u16string(marker).size());
    MsgBuilder msg;
    MsgStorage& attachment = msg.AddAttachment();
    MsgStorage& object = attachment.AddStorage(u"__substg1.0_3701000D");
    object.AddStream(marker, "marker");
    object.AddStream(u"CONTENTS", std::string(5000, 'c'));  // above the mini-stream cut-off
    object.AddStorage(u"Inner").AddStream(u"deep", "deep bytes");
    auto reader = Load(msg);

    TMSGProperty* node = Own(Own(reader->Properties(), 0x37000000)->SubProperties(), 0x3701000D);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->SubProperties().Empty());
    ASSERT_EQ(node->Value().Kind(), VarKind::kBytes);
    const std::string& bytes = node->Value().Bytes();
    EXPECT_EQ(node->ValueSize(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(cfb::CompoundFile::IsCompoundData(bytes));

    auto copy = cfb::CompoundFile::OpenMemory(bytes);
    EXPECT_EQ(copy->Root().OpenStream(marker)->ReadAll(), "marker");
    EXPECT_EQ(copy->Root().OpenStream(u"CONTENTS")->ReadAll(), std::string(5000, 'c'));
    EXPECT_EQ(copy->Root().OpenStorage(u"Inner")->OpenStream(u"deep")->ReadAll(), "deep bytes");
  }
}

// The storage is named for type 0102 instead of 000D. The same marker means nothing there: the
// node keeps the last eight characters of the name as its text and is not replaced by a copied
// file.
TEST(MsgReader, OleMarkersCountOnlyInAnAttachmentDataStorage) {
  MsgBuilder msg;
  msg.AddAttachment().AddStorage(u"__substg1.0_37010102").AddStream(u"\u0001Ole", "x");
  auto reader = Load(msg);
  TMSGProperty* node = Own(Own(reader->Properties(), 0x37000000)->SubProperties(), 0x37010102);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Value(), Variant::FromText(u"37010102"));
}

TEST(MsgReader, HoldsOleObjectAndCopyStorageToStream) {
  const std::string file =
      test::BuildCompoundFile({{u"\u0003MailStream", "m"}, {u"data", "payload"}});
  auto compound = cfb::CompoundFile::OpenMemory(file);
  EXPECT_TRUE(HoldsOleObject(compound->Root()));
  // Both names are near misses: the first differs from a marker in its last letter, the second
  // lacks the control character in front. A comparison that folded accents or skipped the first
  // character would wrongly answer true.
  const std::string plain = test::BuildCompoundFile({{u"\u0001Olé", "m"}, {u"Ole", "x"}});
  EXPECT_FALSE(HoldsOleObject(cfb::CompoundFile::OpenMemory(plain)->Root()));

  TMemoryStream stream;
  CopyStorageToStream(compound->Root(), stream);
  // The stream is left at its start after the copy, so a caller can read it or load from it
  // without seeking first.
  EXPECT_EQ(stream.Position(), 0);
  auto copy = cfb::CompoundFile::OpenMemory(stream.Bytes());
  EXPECT_EQ(copy->Root().OpenStream(u"data")->ReadAll(), "payload");
}

// --- Property-stream containers --------------------------------------------------------

TEST(MsgReader, PropertyStreamClassFollowsWhereTheStreamSits) {
  MsgBuilder msg;
  msg.AddInt32(0x0E07, 1);
  msg.AddRecipient().AddInt32(0x0C15, 2);
  MsgStorage& attachment = msg.AddAttachment();
  attachment.AddInt32(0x0E21, 3);
  MsgStorage& embedded = attachment.AddEmbeddedMessage();
  embedded.AddString(0x001A, "IPM.Note");
  embedded.AddInt32(0x0E07, 4);
  msg.AddStorage(u"Other").AddInt32(0x6000, 5);
  auto reader = Load(msg);
  const TMSGProperties& root = reader->Properties();

  struct Expect {
    const TMSGProperties* level;
    const char* class_name;
    // The header's length in bytes. It depends on the kind of storage around the stream and shifts
    // where the entries begin: 32 at top level, 24 in an embedded message, 8 for a recipient or
    // attachment and 0 in a storage of no known kind.
    size_t header;
    uint32_t first_entry;
  };
  TMSGProperty* attachment_node = Own(root, 0x37000000);
  ASSERT_NE(attachment_node, nullptr);
  TMSGProperty* data_node = Own(attachment_node->SubProperties(), 0x3701000D);
  ASSERT_NE(data_node, nullptr);
  const Expect cases[] = {
      {&root, "TMSGPropertyTopLevel", 32, 0x0E070003},
      {&Own(root, 0x0C000000)->SubProperties(), "TMSGPropertyRecipient", 8, 0x0C150003},
      // The embedded message is enumerated before the attachment's property stream; the
      // attachment keeps its 8-byte header all the same.
      {&attachment_node->SubProperties(), "TMSGPropertyAttachment", 8, 0x0E210003},
      {&data_node->SubProperties(), "TMSGPropertyEmbeddedMessage", 24, 0x0E070003},
      {&Named(root, u"Other")->SubProperties(), "TMSGProperty", 0, 0x60000003},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.class_name);
    TMSGProperty* node = PropertyStreamNode(*e.level);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->ClassName(), e.class_name);
    EXPECT_EQ(HeaderOf(node).size(), e.header);
    ASSERT_GE(node->SubProperties().Count(), 1);
    EXPECT_EQ(node->SubProperties().Items(0)->TagID(), e.first_entry);
  }
  // Every entry of the attachment survives: the method written with the embedded message
  // and the one added before.
  EXPECT_EQ(Tags(PropertyStreamNode(attachment_node->SubProperties())->SubProperties()),
            (std::vector<uint32_t>{0x0E210003, 0x37050003}));
  EXPECT_TRUE(attachment_node->HoldsEmbeddedMessage());
}

TEST(MsgReader, HeaderOnlyEmptyAndShortPropertyStreams) {
  struct Case {
    const char* what;
    std::string stream;
    // An empty stream gives an empty header, not 32 zeros. One that ends inside the header is
    // padded with zeros: 3 bytes of text and 29 of zero make up the 32.
    std::string header;
  } cases[] = {
      {"header only", std::string(32, '\x11'), std::string(32, '\x11')},
      {"empty", "", ""},
      {"shorter than its header", "abc", std::string("abc") + std::string(29, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgBuilder msg;
    msg.SetPropertyStream(false);
    msg.AddStream(u"__properties_version1.0", c.stream);
    auto reader = Load(msg);
    TMSGProperty* node = PropertyStreamNode(reader->Properties());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->ClassName(), "TMSGPropertyTopLevel");
    EXPECT_EQ(HeaderOf(node), c.header);
    EXPECT_TRUE(node->SubProperties().Empty());
  }
}

TEST(MsgReader, EntriesWithoutAValueFieldTakeEightBytes) {
  MsgBuilder msg;
  msg.AddEntryBytes(EntryBytes(10, 0x0FFF, ""));  // type 10: head only
  msg.AddEntryBytes(EntryBytes(1, 0x0FFE, ""));   // null: head only
  msg.AddFixed(3, 0x0E07, 9);
  // The head, the count and a string field of eight bytes take 8 + 2 + 8 = 18. With the others (8,
  // 8, 16 and 8) the entries come to 58 bytes, which is no multiple of 16, so the stream is read
  // entry by entry.
  msg.AddEntryBytes(EntryBytes(8, 0x3001, Le16(2) + "ok" + std::string(6, '\0')));
  msg.AddEntryBytes(EntryBytes(0x101F, 0x8001, ""));  // last, and only 8 bytes: kept
  auto reader = Load(msg);
  const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
  EXPECT_EQ(Tags(entries),
            (std::vector<uint32_t>{0x0FFF0000, 0x0FFE0001, 0x0E070003, 0x3001001F, 0x80010000}));
  EXPECT_EQ(entries.Items(0)->Value(), Variant::FromBytes(""));
  EXPECT_TRUE(entries.Items(1)->Value().IsNull());
  EXPECT_EQ(entries.Items(2)->Value(), Variant::FromInt(9));
  EXPECT_EQ(entries.Items(3)->Value(), Variant::FromBytes("ok"));
}

TEST(MsgReader, OutlookSixteenByteEntriesOfVariableTypesStayOneEntryEach) {
  // Outlook lists variable-length properties with a 16-byte entry holding their size.
  // Read in the 8-byte steps of the entry table, the size field would come back as one
  // more head and every later entry would be shifted; a stream laid out in whole 16-byte
  // entries of MAPI types is read in 16-byte steps instead.
  MsgBuilder msg;
  msg.SetListVariableEntries(true);
  msg.AddUnicode(0x0037, u"Hello");
  msg.AddBinary(0x0FFF, "entry id");
  msg.SetListVariableEntries(false);
  msg.AddFixed(3, 0x0E07, 1);
  msg.AddFixed(3, 0x0017, 2);
  auto reader = Load(msg);
  const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
  EXPECT_EQ(Tags(entries), (std::vector<uint32_t>{0x0037001F, 0x0FFF0102, 0x0E070003, 0x00170003}));
  // A variable-length entry states the size of its value (UTF-16 strings with their
  // terminator) and holds no value itself.
  EXPECT_EQ(entries.Items(0)->ValueSize(), 12);
  EXPECT_TRUE(entries.Items(0)->Value().IsNull());
  EXPECT_EQ(entries.Items(1)->ValueSize(), 8);
  EXPECT_TRUE(entries.Items(1)->Value().IsNull());
  EXPECT_EQ(entries.Items(2)->Value(), Variant::FromInt(1));
  EXPECT_EQ(entries.Items(3)->Value(), Variant::FromInt(2));
  EXPECT_EQ(entries.Items(0)->Reserved1(), test::kEntryFlagsReadWrite);
  // The values themselves come from their streams.
  EXPECT_EQ(Own(reader->Properties(), 0x0037001F)->Value(), Variant::FromText(u"Hello"));
  EXPECT_EQ(reader->Properties().GetPriority(), 3);  // importance 2: high
}

TEST(MsgReader, EightByteEntriesOfVariableTypesAreReadByTheEntryTable) {
  // Our own writer lists a variable-length property with its 8-byte head only; such a
  // stream does not fill whole 16-byte steps and is read entry for entry.
  MsgBuilder msg;
  msg.AddEntryBytes(EntryBytes(0x001F, 0x0037, ""));
  msg.AddFixed(3, 0x0E07, 1);
  auto reader = Load(msg);
  const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
  // The entries take 8 + 16 = 24 bytes, which rules out 16-byte steps. Type 0x001F has no row in
  // the entry table, so the tag ends in 0000 here, unlike the 0x0037001F of the test above.
  EXPECT_EQ(Tags(entries), (std::vector<uint32_t>{0x00370000, 0x0E070003}));
  EXPECT_EQ(entries.Items(1)->Value(), Variant::FromInt(1));
}

TEST(MsgReader, PairsOfEightByteEntriesAreNotTakenForOneSixteenByteEntry) {
  // Two 8-byte entries side by side fill 16 bytes with a MAPI type in the first head; read
  // in 16-byte steps the second would be lost. Only entries that match their value
  // streams show the 16-byte layout.
  struct Case {
    const char* what;
    std::string entries;
    std::vector<uint32_t> tags;
  } cases[] = {
      {"two entries of stored type 10",
       EntryBytes(10, 0x0FF1, "") + EntryBytes(10, 0x0FF2, ""),
       {0x0FF10000, 0x0FF20000}},
      {"a UTF-16 head and an 8-bit entry",
       EntryBytes(0x001F, 0x0FF3, "") + EntryBytes(0x001E, 0x0FF4, "abcd" + std::string(4, '\0')) +
           EntryBytes(10, 0x0FF5, ""),
       {0x0FF30000, 0x0FF4001E, 0x0FF50000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgBuilder msg;
    // The entries fill 16 bytes in the first case and 8 + 16 + 8 = 32 in the second, so the length
    // alone would fit 16-byte steps. No value stream is added, and so nothing backs up the sizes
    // such steps would read.
    msg.AddEntryBytes(c.entries);
    auto reader = Load(msg);
    const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
    EXPECT_EQ(Tags(entries), c.tags);
  }
}

TEST(MsgReader, SixteenByteEntryMustMatchItsValueStream) {
  struct Case {
    const char* what;
    uint32_t stated;
    // Whether the stream must be read in 16-byte steps. "Hello" has a value stream of 10 bytes, so
    // a stated 10 matches it exactly and 12 matches with the 2-byte terminator; 400 matches
    // neither.
    bool sixteen;
  } cases[] = {
      {"size with terminator, as Outlook states it", 12, true},
      {"size without terminator, as other writers state it", 10, true},
      {"size far from the stream's", 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgBuilder msg;
    msg.AddUnicode(0x0037, u"Hello");
    msg.AddEntryBytes(EntryBytes(0x001F, 0x0037, Le32(c.stated) + Le32(0)));
    msg.AddFixed(3, 0x0E07, 1);
    auto reader = Load(msg);
    const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
    if (c.sixteen) {
      EXPECT_EQ(Tags(entries), (std::vector<uint32_t>{0x0037001F, 0x0E070003}));
      EXPECT_EQ(entries.Items(0)->ValueSize(), static_cast<int32_t>(c.stated));
    } else {
      // Read by the entry table: the size field comes back as one more head.
      EXPECT_EQ(entries.Count(), 3);
    }
  }
}

TEST(MsgReader, SixteenByteEntriesKeepTheirFieldAndAStreamWithoutEntryType) {
  // Padding after a short value and the reserved word after a stated size are kept, so
  // that the entry can be written back as it came.
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"Hi");
  msg.AddEntryBytes(EntryBytes(0x001F, 0x0037, Le32(6) + Le32(0x07EA0003)));
  msg.AddEntryBytes(EntryBytes(0x0003, 0x0E21, Le32(5) + Le32(3)));
  // Errors (type 10) fill their field like any fixed value.
  msg.AddEntryBytes(EntryBytes(0x000A, 0x0E22, Le32(0x8004010F) + Le32(0)));
  msg.AddValue(0x80041003, Le32(1) + Le32(2));
  msg.AddEntryBytes(EntryBytes(0x1003, 0x8004, Le32(8) + Le32(0)));
  auto reader = Load(msg);
  const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
  ASSERT_EQ(Tags(entries), (std::vector<uint32_t>{0x0037001F, 0x0E210003, 0x0E22000A, 0x80041003}));
  // The field is the entry's last eight bytes read as one little-endian number: the stated size 6
  // is the low half and the reserved word 0x07EA0003 the high half. The size is 2 * 2 + 2 for "Hi"
  // with its terminator.
  EXPECT_EQ(entries.Items(0)->EntryField(), 0x07EA000300000006u);
  EXPECT_EQ(entries.Items(1)->Value(), Variant::FromInt(5));
  EXPECT_EQ(entries.Items(1)->EntryField(), 0x0000000300000005u);
  EXPECT_EQ(entries.Items(2)->Value(), Variant::FromInt(static_cast<int32_t>(0x8004010F)));
  // A multi-valued value stream, which no value reading decodes, keeps its bytes.
  EXPECT_EQ(Own(reader->Properties(), 0x80041003)->Value(), Variant::FromBytes(Le32(1) + Le32(2)));
}

TEST(MsgReader, ValuelessEntriesDoNotHideTheirValues) {
  // The container now holds an entry for every string; a search finds the value stream.
  MsgBuilder msg;
  msg.SetListVariableEntries(true);
  msg.AddUnicode(0x0037, u"Subject line");
  msg.AddUnicode(0x0C1A, u"Ann Sender");
  msg.AddString(0x001A, "IPM.Note");
  msg.SetListVariableEntries(false);
  msg.AddInt32(0x0017, 2);
  auto reader = Load(msg);
  const TMSGProperties& root = reader->Properties();
  // The container has an entry with the same tag but a null value. The search has to pass it over
  // and go on to the node of the value stream; otherwise the subject would come back without its
  // text.
  EXPECT_EQ(root.GetSubject(), u"Subject line");
  EXPECT_EQ(root.GetSenderName(), u"Ann Sender");
  EXPECT_EQ(root.GetPriority(), 3);  // importance 2: high
  EXPECT_EQ(root.FindProperty(0x0037001F, false, true)->Value(),
            Variant::FromText(u"Subject line"));
  EXPECT_EQ(root.FindProperty(0x00370000, true, true)->Value(), Variant::FromText(u"Subject line"));
}

TEST(MsgReader, EntryCutShortByTheEndOfTheStreamIsDropped) {
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"twelve bytes of a 16-byte entry", FixedEntry(3, 0x0E08, 7).substr(0, 12)},
      {"five bytes of a head", std::string(5, '\x03')},
      {"guid entry without its last bytes", EntryBytes(72, 0x0E09, std::string(15, 'g'))},
      {"counted string longer than the stream", EntryBytes(8, 0x0E0A, Le16(65535) + "abc")},
      {"counted string without its count", EntryBytes(8, 0x0E0B, "\x05")},
      {"short counted string without its padding", EntryBytes(8, 0x0E0C, Le16(2) + "ab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgBuilder msg;
    msg.AddFixed(3, 0x0E07, 1);
    // Each tail needs more bytes than it has. The GUID entry needs 8 + 16 = 24 and has 23; the
    // string "ab" needs 8 + 2 + 8 = 18 with its padding and has 12. Only the broken entry is lost,
    // so the one before it must remain.
    msg.AddEntryBytes(c.tail);
    auto reader = Load(msg);
    const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
    EXPECT_EQ(Tags(entries), (std::vector<uint32_t>{0x0E070003}));
  }
}

TEST(MsgReader, FileTimeEntryBeyondYear9999IsDateZero) {
  ScopedTimeZone zone("UTC0");
  MsgBuilder msg;
  msg.AddFileTime(0x0039, FileTimeOf(2020, 2, 29, 10, 30));
  msg.AddFileTime(0x0E06, 0x7FFFFFFFFFFFFFFFULL);
  auto reader = Load(msg);
  const TMSGProperties& entries = PropertyStreamNode(reader->Properties())->SubProperties();
  // A time that cannot be converted does not drop its entry: both stay in the list, the second
  // with date 0. That sets a bad value apart from an entry cut short, which disappears.
  ASSERT_EQ(entries.Count(), 2);
  EXPECT_EQ(entries.Items(0)->TagID(), 0x00390040u);
  EXPECT_NEAR(entries.Items(0)->Value().ToDate(),
              EncodeDate(2020, 2, 29) + EncodeTime(10, 30, 0, 0), 1e-6);
  EXPECT_EQ(entries.Items(1)->Value(), Variant::FromDate(0));
}

// --- Whole messages ----------------------------------------------------------------------

TEST(MsgReader, RecipientsAttachmentsAndNamedPropertyMap) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"Subject");
  MsgStorage& to = msg.AddRecipient();
  to.AddUnicode(0x3001, u"Ann").AddInt32(0x0C15, 1);
  msg.AddRecipient().AddUnicode(0x3001, u"Bob");
  MsgStorage& attachment = msg.AddAttachment();
  attachment.AddUnicode(0x3707, u"a.txt").AddBinary(0x3701, "file body");
  attachment.AddInt32(0x3705, 1);
  // The three arguments become three binary streams, read back below under ids 2, 3 and 4. The
  // last is empty and must still give a node, one without a value.
  msg.AddNameIdStorage(std::string(16, 'G'), Le32(0x8001) + Le32(0), "");
  auto reader = Load(msg);
  const TMSGProperties& root = reader->Properties();

  int recipients = 0, attachments = 0;
  for (const auto& node : root) {
    recipients += node->TagID() == 0x0C000000;
    attachments += node->TagID() == 0x37000000;
  }
  EXPECT_EQ(recipients, 2);
  EXPECT_EQ(attachments, 1);

  TMSGProperty* first = Own(root, 0x0C000000);
  EXPECT_EQ(first->Value(), Variant::FromText(u"__recip_version1.0_#00000000"));
  EXPECT_EQ(Own(first->SubProperties(), 0x3001001F)->Value(), Variant::FromText(u"Ann"));
  EXPECT_EQ(first->Category(), mpcRecipient);

  TMSGProperty* attach = Own(root, 0x37000000);
  EXPECT_EQ(Own(attach->SubProperties(), 0x37010102)->Value(), Variant::FromBytes("file body"));
  EXPECT_EQ(attach->AttachmentKind(), akData);

  TMSGProperty* nameid = Own(root, 0x00010000);
  ASSERT_NE(nameid, nullptr);
  EXPECT_EQ(nameid->Value(), Variant::FromText(u"__nameid_version1.0"));
  EXPECT_EQ(Own(nameid->SubProperties(), 0x00020102)->Value(),
            Variant::FromBytes(std::string(16, 'G')));
  EXPECT_EQ(Own(nameid->SubProperties(), 0x00030102)->ValueSize(), 8);
  EXPECT_TRUE(Own(nameid->SubProperties(), 0x00040102)->Value().IsEmpty());
  EXPECT_EQ(PropertyStreamNode(nameid->SubProperties()), nullptr);

  // The root's header carries the counts the file was written with, verbatim.
  const std::string header = HeaderOf(PropertyStreamNode(root));
  ASSERT_EQ(header.size(), 32u);
  // Bytes 16 to 23 hold two 32-bit counts, 2 recipients and 1 attachment, matching the numbers
  // counted from the tree above.
  EXPECT_EQ(header.substr(16, 8), Le32(2) + Le32(1));
}

TEST(MsgReader, ElementsFollowDirectoryOrder) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"s");
  msg.AddAttachment();
  msg.AddRecipient();
  msg.AddString(0x0C1A, "x");
  // One-letter names that are not hex digits, so that both get tag 0.
  msg.AddStorage(u"H");
  msg.AddStorage(u"g");
  const std::string bytes = msg.Build();
  auto reader = Load(bytes);

  // Every element of the root yields exactly one node here, so the tree mirrors the
  // enumeration one for one.
  auto file = cfb::CompoundFile::OpenMemory(bytes);
  std::vector<std::u16string> names;
  for (const auto& element : file->Root().EnumElements()) names.push_back(element.name);
  ASSERT_EQ(names.size(), 7u);
  // Upper-case comparison puts "g" before "H".
  EXPECT_EQ(names[0], u"g");
  EXPECT_EQ(names[1], u"H");
  const TMSGProperties& root = reader->Properties();
  ASSERT_EQ(root.Count(), 7);
  EXPECT_EQ(root.Items(0)->Value(), Variant::FromText(u"g"));
  EXPECT_EQ(root.Items(1)->Value(), Variant::FromText(u"H"));
  // A compound file's directory sorts shorter names first and compares letters only at equal
  // length. The one-letter storages therefore lead, then come the value streams with 20
  // characters, the property stream with 23, the recipient with 28 and the attachment with 29.
  EXPECT_EQ(Tags(root),
            (std::vector<uint32_t>{0, 0, 0x0037001F, 0x0C1A001E, 0, 0x0C000000, 0x37000000}));
}

TEST(MsgReader, EmbeddedMessageInsideAnEmbeddedMessage) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"outer");
  MsgStorage& inner = msg.AddAttachment().AddEmbeddedMessage();
  inner.AddString(0x001A, "IPM.Note").AddUnicode(0x0037, u"inner");
  inner.AddRecipient().AddUnicode(0x3001, u"Carol");
  MsgStorage& innermost = inner.AddAttachment().AddEmbeddedMessage();
  innermost.AddString(0x001A, "IPM.Note").AddUnicode(0x0037, u"innermost");
  innermost.AddInt32(0x0E07, 1);
  auto reader = Load(msg);

  TMSGProperty* attachment = Own(reader->Properties(), 0x37000000);
  ASSERT_NE(attachment, nullptr);
  EXPECT_TRUE(attachment->HoldsEmbeddedMessage());
  TMSGProperty* first = Own(attachment->SubProperties(), 0x3701000D);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Value(), Variant::FromText(u"3701000D"));
  const TMSGProperties& inner_list = first->SubProperties();
  EXPECT_EQ(inner_list.GetPropertyAsString(0x0037001F, false, false), u"inner");
  EXPECT_STREQ(PropertyStreamNode(inner_list)->ClassName(), "TMSGPropertyEmbeddedMessage");
  EXPECT_NE(Own(inner_list, 0x0C000000), nullptr);

  TMSGProperty* inner_attachment = Own(inner_list, 0x37000000);
  ASSERT_NE(inner_attachment, nullptr);
  EXPECT_TRUE(inner_attachment->HoldsEmbeddedMessage());
  // The class follows the storage directly around the stream, so an attachment within an embedded
  // message is still an attachment, and the message embedded in it begins again with a 24-byte
  // header.
  EXPECT_STREQ(PropertyStreamNode(inner_attachment->SubProperties())->ClassName(),
               "TMSGPropertyAttachment");
  const TMSGProperties& innermost_list =
      Own(inner_attachment->SubProperties(), 0x3701000D)->SubProperties();
  EXPECT_EQ(innermost_list.GetPropertyAsString(0x0037001F, false, false), u"innermost");
  TMSGProperty* innermost_props = PropertyStreamNode(innermost_list);
  EXPECT_STREQ(innermost_props->ClassName(), "TMSGPropertyEmbeddedMessage");
  EXPECT_EQ(HeaderOf(innermost_props).size(), 24u);
  EXPECT_EQ(Tags(innermost_props->SubProperties()), (std::vector<uint32_t>{0x0E070003}));

  // The root level answers for itself only.
  EXPECT_EQ(reader->Properties().GetPropertyAsString(0x0037001F, false, false), u"outer");
}

TEST(MsgReader, StoragesBelowTheDepthLimitAreListedButNotWalked) {
  MsgBuilder msg;
  msg.SetPropertyStream(false);
  MsgStorage* level = &msg;
  // Three levels past the limit: the first is checked to be listed but empty, and the two below it
  // must not show up in the tree.
  const int levels = limits::kMaxStorageDepth + 3;
  for (int depth = 1; depth <= levels; ++depth) {
    level = &level->AddStorage(u"Level");
    level->AddValue(0x30010003, Le32(static_cast<uint32_t>(depth)));
  }
  auto reader = Load(msg);

  const TMSGProperties* list = &reader->Properties();
  for (int depth = 1; depth <= limits::kMaxStorageDepth + 1; ++depth) {
    SCOPED_TRACE(depth);
    TMSGProperty* node = Own(*list, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Value(), Variant::FromText(u"Level"));
    if (depth <= limits::kMaxStorageDepth) {
      ASSERT_NE(Own(node->SubProperties(), 0x30010003), nullptr);
      EXPECT_EQ(Own(node->SubProperties(), 0x30010003)->Value(), Variant::FromInt(depth));
    } else {
      EXPECT_TRUE(node->SubProperties().Empty());
    }
    list = &node->SubProperties();
  }
}

// --- Hostile directories ---------------------------------------------------------------

// A version-3 file whose directory is `entries` (entry 0 the root) over `data`.
std::string HandLaidFile(std::vector<test::RawDirEntry> entries, const std::string& data,
                         uint32_t* data_start) {
  test::RawCompoundFile file(3);
  *data_start = data.empty() ? test::kCfbEndOfChain : file.AppendChain(data);
  // Callers lay out their entries before they know where the data lands, so kSharedData holds the
  // place until the chain exists. The directory is appended last, once the starts are real;
  // encoding it earlier would store the placeholder.
  for (auto& entry : entries) {
    if (entry.start == 0xABCDABCD) entry.start = *data_start;
  }
  file.first_directory = file.AppendChain(test::EncodeDirectory(entries, file.SectorSize()));
  return file.Build();
}

constexpr uint32_t kNone = test::kCfbNoStream;
constexpr uint32_t kSharedData = 0xABCDABCD;  // stands for the data chain in HandLaidFile

TEST(MsgReader, StreamsSharingOneSectorChainReadNoMoreThanTheFileHolds) {
  // 300 value streams whose entries all point at the same 4 KB chain: read one by one
  // they would make 1.2 MB of values out of a file a tenth of that size.
  const int count = 300;
  std::vector<test::RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kNone, kNone, 1, test::kCfbEndOfChain, 0});
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%04X0102", i);
    // Stream i is entry i + 1, so its right sibling is entry i + 2 and the last one has none. The
    // tree becomes one long chain to the right, which is sorted because the names count upwards.
    const uint32_t next = i + 1 < count ? static_cast<uint32_t>(i + 2) : kNone;
    // A size of 4096 is the smallest that is kept in ordinary sectors; a shorter stream would be
    // looked up in the mini stream, which this file does not have.
    entries.push_back(
        {std::u16string(name, name + 9), 2, 1, kNone, next, kNone, kSharedData, 4096});
  }
  uint32_t start = 0;
  const std::string bytes = HandLaidFile(entries, std::string(4096, 'd'), &start);
  auto reader = Load(bytes);

  const TMSGProperties& root = reader->Properties();
  // Every stream still gets its node; those beyond the limit just come without a value. Values for
  // all of them would need 300 * 4096 = 1,228,800 bytes.
  EXPECT_EQ(root.Count(), count);
  uint64_t total = 0;
  int with_value = 0;
  for (const auto& node : root) {
    total += node->Value().Bytes().size();
    with_value += !node->Value().IsEmpty();
  }
  EXPECT_LE(total, bytes.size());
  EXPECT_GT(with_value, 0);
  EXPECT_EQ(root.Items(0)->Value(), Variant::FromBytes(std::string(4096, 'd')));
}

// Appends `levels` levels below entry `parent`: at each level two storages named "X", the
// first holding the next level. Walked by name, the pair doubles the work at every level.
void AppendDoubledLevels(std::vector<test::RawDirEntry>& entries, uint32_t parent, int levels) {
  for (int level = 0; level < levels; ++level) {
    const auto first = static_cast<uint32_t>(entries.size());
    // The parent is addressed by index, and before the new entries go in, because push_back may
    // move the whole vector and leave references into it dangling.
    entries[parent].child = first;
    entries.push_back({u"X", 1, 1, kNone, first + 1, kNone, 0, 0});
    entries.push_back({u"X", 1, 1, kNone, kNone, kNone, 0, 0});
    parent = first;
  }
}

TEST(MsgReader, NamesListedTwiceAreReadOnce) {
  const int levels = 40;  // 2^40 walks if each listing were followed
  std::vector<test::RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kNone, kNone, kNone, test::kCfbEndOfChain, 0});
  AppendDoubledLevels(entries, 0, levels);
  uint32_t start = 0;
  auto reader = Load(HandLaidFile(entries, "", &start));

  const TMSGProperties* list = &reader->Properties();
  for (int level = 0; level < levels; ++level) {
    SCOPED_TRACE(level);
    // The tree goes 40 storages deep, so limits::kMaxStorageDepth must be at least 39 for this
    // test: a lower limit would leave the innermost ones unlisted and fail the count.
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0)->Value(), Variant::FromText(u"X"));
    list = &list->Items(0)->SubProperties();
  }
  EXPECT_TRUE(list->Empty());
}

TEST(MsgReader, OleObjectWithNamesListedTwiceIsCopiedOnce) {
  // An OLE object storage holding the doubled levels: a copy that followed every listing
  // would never end.
  std::vector<test::RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kNone, kNone, 1, test::kCfbEndOfChain, 0});
  entries.push_back({u"__substg1.0_3701000D", 1, 1, kNone, kNone, 2, 0, 0});
  entries.push_back({u"\u0001Ole", 2, 1, kNone, kNone, kNone, test::kCfbEndOfChain, 0});
  // The helper can only attach below a parent, so it first hangs the pair at entries 3 and 4 under
  // the marker, entry 2. The link is then moved from child to right sibling, which places the
  // levels next to the marker inside the object storage.
  AppendDoubledLevels(entries, 2, 40);
  // The levels hang beside the marker stream, not below it.
  entries[2].right = entries[2].child;
  entries[2].child = kNone;
  uint32_t start = 0;
  auto reader = Load(HandLaidFile(entries, "", &start));

  ASSERT_EQ(reader->Properties().Count(), 1);
  TMSGProperty* node = reader->Properties().Items(0);
  EXPECT_EQ(node->TagID(), 0x3701000Du);
  EXPECT_TRUE(node->SubProperties().Empty());
  EXPECT_TRUE(cfb::CompoundFile::IsCompoundData(node->Value().Bytes()));
}

TEST(MsgReader, OleObjectWhoseCopyWouldOutgrowTheFileIsNotCopied) {
  // An OLE object storage whose 300 streams all point at one 4 KB chain: its copy would
  // hold ten times the bytes of the whole file.
  const int count = 300;
  std::vector<test::RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kNone, kNone, 1, test::kCfbEndOfChain, 0});
  entries.push_back({u"__substg1.0_3701000D", 1, 1, kNone, kNone, 2, 0, 0});
  entries.push_back({u"\u0001Ole", 2, 1, kNone, 3, kNone, test::kCfbEndOfChain, 0});
  for (int i = 0; i < count; ++i) {
    const uint32_t next = i + 1 < count ? static_cast<uint32_t>(i + 4) : kNone;
    // Two letters number the streams: i = 27 gives sBB and i = 299 gives sNL. The names have to be
    // distinct, or the rule that reads a repeated name once would shrink the copy and the limit
    // would not be reached.
    entries.push_back({u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                           std::u16string(1, static_cast<char16_t>(u'A' + i / 26)),
                       2, 1, kNone, next, kNone, kSharedData, 4096});
  }
  uint32_t start = 0;
  const std::string bytes = HandLaidFile(entries, std::string(4096, 'o'), &start);
  auto reader = Load(bytes);

  ASSERT_EQ(reader->Properties().Count(), 1);
  TMSGProperty* node = reader->Properties().Items(0);
  EXPECT_EQ(node->TagID(), 0x3701000Du);
  // An object too large to copy leaves neither a partial file nor its streams as child nodes; the
  // bare node shows that the object was there.
  EXPECT_TRUE(node->Value().IsEmpty());
  EXPECT_TRUE(node->SubProperties().Empty());
}

// --- Loading and failures ------------------------------------------------------------------

TEST(MsgReader, LoadFromFileReadsTheFileAndRejectsWhatIsNotACompoundFile) {
  const auto good = TempPath("good.msg");
  const auto bad = TempPath("bad.msg");
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"From a file");
  msg.WriteFile(good.string());
  {
    TFileStream text(bad.string(), FileMode::kCreate);
    text.WriteBytes("This is not a compound file, just some text.\n");
  }

  TKXMSGFile reader;
  reader.LoadFromFile(good.string());
  EXPECT_EQ(reader.Properties().GetPropertyAsString(0x0037001F, false, false), u"From a file");

  try {
    reader.LoadFromFile(bad.string());
    // ADD_FAILURE lets the test run on, where FAIL would return at once and leave the temporary
    // files behind.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + bad.string() + " is not valid file (compound storage)");
  }
  // The frame had already emptied the tree.
  EXPECT_EQ(reader.Properties().Count(), 0);

  // The tree is empty after the rejected file, so it has to be filled again before the missing
  // file can show that it keeps what was there.
  reader.LoadFromFile(good.string());
  const std::string missing = TempPath("missing.msg").string();
  try {
    reader.LoadFromFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + missing + " is not found.");
  }
  // A missing file leaves the previous tree alone.
  EXPECT_EQ(reader.Properties().GetPropertyAsString(0x0037001F, false, false), u"From a file");

  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

TEST(MsgReader, LoadingTwiceKeepsOnlyTheSecondMessage) {
  MsgBuilder first;
  first.AddUnicode(0x0037, u"one").AddRecipient();
  MsgBuilder second;
  second.AddUnicode(0x0E1D, u"two");
  TKXMSGFile reader;
  TMemoryStream a(first.Build());
  reader.LoadFromStream(a);
  TMemoryStream b(second.Build());
  reader.LoadFromStream(b);
  // The first message had a subject and a recipient that the second lacks, so either would stand
  // out as a leftover. The tag 0 is the second message's property stream.
  EXPECT_EQ(Tags(reader.Properties()), (std::vector<uint32_t>{0x0E1D001F, 0}));
}

TEST(MsgReader, LoadFromStreamReadsFromThePositionOfAnyStream) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"through a file stream");
  const auto path = TempPath("stream.msg");
  {
    TFileStream out(path.string(), FileMode::kCreate);
    out.WriteBytes("JUNK");
    out.WriteBytes(msg.Build());
  }
  TKXMSGFile reader;
  TFileStream in(path.string(), FileMode::kOpenRead);
  // The file has four foreign bytes in front. Sector offsets in a compound file count from its
  // header, so they must be taken from position 4 and not from the start of the stream.
  in.SetPosition(4);
  reader.LoadFromStream(in);
  EXPECT_EQ(reader.Properties().GetPropertyAsString(0x0037001F, false, false),
            u"through a file stream");
  std::filesystem::remove(path);
}

TEST(MsgReader, LoadFromStreamOfSomethingElseRaisesTheStorageError) {
  TKXMSGFile reader;
  // 4096 bytes are enough for a compound file header, so this input fails by its content, whereas
  // the empty stream below fails by its length. The storage error itself comes through here, while
  // loading by file name reports a text that names the file.
  TMemoryStream stream(std::string(4096, 'x'));
  EXPECT_THROW(reader.LoadFromStream(stream), EStorageError);
  EXPECT_EQ(reader.Properties().Count(), 0);
  TMemoryStream empty;
  EXPECT_THROW(reader.LoadFromStream(empty), EStorageError);
}

}  // namespace
}  // namespace kx
