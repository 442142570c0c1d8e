// TKXTNEFFile: records, property blocks, recipient tables, attachments, failures.
#include "kxmsg/tnef_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/compressed_rtf.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader_internal.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/tnef_builder.h"

namespace kx {
namespace {

using test::Cstr;
using test::Le16;
using test::Le32;
using test::Le64;
using test::SampleGuid;
using test::TnefBuilder;
using test::TnefDate;
using test::TnefPropertyBlock;
using test::Utf16Cstr;
namespace att = test::tnef;

// A property that follows the one under test, to show where the reader resumed.
constexpr uint32_t kSentinelTag = 0x0E080003;
// Not zero, so that a reader which resumed on padding bytes cannot produce it by chance.
constexpr int32_t kSentinelValue = 0x5EA7;

// Flattens one level of the tree, so that a single comparison checks the number of nodes, their
// tags and their order. Children are not included.
std::vector<uint32_t> Tags(const TMSGProperties& list) {
  std::vector<uint32_t> tags;
  for (const auto& node : list) tags.push_back(node->TagID());
  return tags;
}

std::string BytesOf(const TMSGProperty* node) { return node->Value().Bytes(); }

// One reader serves a whole test, and many tests load several streams in turn. They count on each
// load replacing the tree of the one before, or their exact counts would grow from case to case.
class TnefReaderTest : public ::testing::Test {
 protected:
  // The view ends with this call, and the bytes are often a temporary of the caller. Tests look at
  // the tree afterwards, so the nodes must hold their values themselves.
  void Load(const std::string& bytes) {
    TMemoryView view(bytes);
    reader_.LoadFromStream(view);
  }
  // Loads and returns the message text of the failure that reached the caller ("" if none).
  std::string LoadFailure(const std::string& bytes) {
    try {
      Load(bytes);
    } catch (const Exception& e) {
      // Catches the platform's Exception type; an exception of an unrelated type goes on to the
      // test framework and fails the test.
      return e.Message();
    }
    return "";
  }
  // Refers to the reader's live tree, not to a copy: nodes taken from it should not be used after
  // the next load.
  const TMSGProperties& Root() const { return reader_.Properties(); }
  const TMSGProperty* Node(int index) const { return Root().Items(index); }

  TKXTNEFFile reader_;
};

// --- Signature, version and the two sections ---------------------------------------

TEST_F(TnefReaderTest, RejectsAnythingButTheSignature) {
  // The signature is stored low byte first as 78 9F 3E 22. The cases are an empty stream, one that
  // ends a byte short, one that differs in a single bit (0x79 for 0x78), and plain text.
  const std::string cases[] = {
      "",
      std::string("\x78\x9F\x3E", 3),
      TnefBuilder().Signature(0x223E9F79).Version().Bytes(),
      "From: someone\r\n\r\nhello",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(LoadFailure(bytes), "Invalid TNEF signature");
    EXPECT_EQ(Root().Count(), 0);
  }
}

// The stream ends right after its header. That no version record follows is not an error, in
// contrast to a bad signature.
TEST_F(TnefReaderTest, SignatureAndKeyAloneGiveAnEmptyTree) {
  EXPECT_EQ(LoadFailure(TnefBuilder().Bytes()), "");
  EXPECT_EQ(Root().Count(), 0);
}

// The refusal does not reach the caller, so the empty tree is its one visible sign. The attachment
// is lost too, although the next test shows that attachments can be read without a version record.
TEST_F(TnefReaderTest, WrongVersionIsAbsorbedAndLeavesTheTreeEmpty) {
  const std::string bytes = TnefBuilder()
                                .Version(0x00020000)
                                .Message(att::kAttSubject, Cstr("Lost"))
                                .SimpleAttachment("a.txt", "data")
                                .Bytes();
  EXPECT_EQ(LoadFailure(bytes), "");
  EXPECT_EQ(Root().Count(), 0);
}

TEST_F(TnefReaderTest, FirstRecordAtAttachmentLevelSkipsToTheAttachments) {
  const std::string bytes = TnefBuilder().SimpleAttachment("a.txt", "data").Bytes();
  EXPECT_EQ(LoadFailure(bytes), "");
  ASSERT_EQ(Tags(Root()), std::vector<uint32_t>{kTnefAttachmentTag});
  // The rendering record opens the container but adds no property to it; the title and the data
  // give the two tags.
  EXPECT_EQ(Tags(Node(0)->SubProperties()), (std::vector<uint32_t>{0x3704001E, 0x37010102}));
}

// The record is 11 bytes long: two 32-bit values and three letters. The first value decides the
// version, but all 11 bytes must be skipped, or the subject would not be found.
TEST_F(TnefReaderTest, VersionRecordLongerThanFourBytesCountsOnlyItsFirstValue) {
  TnefBuilder builder;
  builder.Record(1, att::kAttTnefVersion, Le32(0x00010000) + Le32(0xFFFFFFFF) + "xyz")
      .Message(att::kAttSubject, Cstr("Kept"));
  Load(builder.Bytes());
  ASSERT_EQ(Root().Count(), 1);
  EXPECT_EQ(Node(0)->TagID(), 0x0037001Eu);
  EXPECT_EQ(BytesOf(Node(0)), Cstr("Kept"));
}

// The bytes 00 00 01, low byte first and filled up with a zero, make 0x00010000, which is the
// accepted version.
TEST_F(TnefReaderTest, ShortVersionRecordReadsItsMissingHighBytesAsZero) {
  TnefBuilder builder;
  builder.Record(1, att::kAttTnefVersion, std::string("\x00\x00\x01", 3))
      .Message(att::kAttSubject, Cstr("Kept"));
  Load(builder.Bytes());
  EXPECT_EQ(Tags(Root()), std::vector<uint32_t>{0x0037001E});
}

// The message section is read first and the attachment section after it, without a way back. A
// message-level record found among the attachments ends the parse.
TEST_F(TnefReaderTest, MessageRecordsAfterTheAttachmentSectionAreNotRead) {
  const std::string bytes = TnefBuilder()
                                .Version()
                                .SimpleAttachment("a.txt", "data")
                                .Message(att::kAttSubject, Cstr("Late"))
                                .Bytes();
  Load(bytes);
  EXPECT_EQ(Tags(Root()), std::vector<uint32_t>{kTnefAttachmentTag});
}

TEST_F(TnefReaderTest, AnAttachmentRecordStartsOnlyWithMoreThanFourBytesLeft) {
  const std::string base = TnefBuilder().Version().SimpleAttachment("a.txt", "data").Bytes();
  // Four bytes of a further record are left alone; with five, a (truncated) record is read.
  const std::string four = std::string("\x02", 1) + Le16(0x800F) + std::string(1, '\0');
  // A level byte and an attribute with no length after them. The record still becomes a property,
  // which is the third in the container.
  const std::string five = std::string("\x02", 1) + Le32(att::kAttAttachData);
  Load(base + four);
  EXPECT_EQ(Node(0)->SubProperties().Count(), 2);
  Load(base + five);
  ASSERT_EQ(Node(0)->SubProperties().Count(), 3);
  EXPECT_EQ(Node(0)->SubProperties().Items(2)->TagID(), 0x37010102u);
}

// Stands FF FF where the checksum belongs. The six bytes of "Hello" and its zero add up to 500
// (0x01F4), so a reader that compared checksums would refuse the record.
TEST_F(TnefReaderTest, ChecksumsAreNotCompared) {
  TnefBuilder builder;
  builder.Version().RecordWithLength(1, att::kAttSubject, 6, Cstr("Hello"), false).Raw("\xFF\xFF");
  Load(builder.Bytes());
  ASSERT_EQ(Root().Count(), 1);
  EXPECT_EQ(BytesOf(Node(0)), Cstr("Hello"));
}

TEST_F(TnefReaderTest, ReadsFromTheStreamPositionAndLeavesItWhereTheParseStopped) {
  const std::string tnef = TnefBuilder()
                               .Version()
                               .Message(att::kAttSubject, Cstr("Hi"))
                               .SimpleAttachment("a", "b")
                               .Bytes();
  // Cutting six bytes removes the trailer's own header, a 4-byte signature and a 2-byte key, and
  // leaves its version record.
  const std::string trailer = TnefBuilder().Version().Bytes().substr(6);  // a level-1 record
  const std::string bytes = "prefix" + tnef + trailer;
  TMemoryView view(bytes);
  // "prefix" is six bytes long, so the signature is found at the stream's position and not at its
  // start.
  view.SetPosition(6);
  reader_.LoadFromStream(view);
  EXPECT_EQ(Root().Count(), 2);
  // The trailer's record has to be seen to know that the attachments are over, yet the position
  // must be where that record begins. A caller can then go on reading from the first byte that was
  // not used.
  EXPECT_EQ(view.Position(), static_cast<int64_t>(6 + tnef.size()));
}

TEST_F(TnefReaderTest, ReadsStreamsThatAreNotHeldInMemory) {
  const std::string bytes = TnefBuilder().Version().Message(att::kAttSubject, Cstr("File")).Bytes();
  const std::string path = testing::TempDir() + "tnef_reader_stream.tnef";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << bytes;
  {
    TFileStream file(path, FileMode::kOpenRead);
    // Shows that this stream offers no memory block. Otherwise the test could run over the same
    // path as the in-memory loads and prove nothing new.
    ASSERT_EQ(file.Data(), nullptr);
    reader_.LoadFromStream(file);
  }
  EXPECT_EQ(Tags(Root()), std::vector<uint32_t>{0x0037001E});
  std::remove(path.c_str());
}

TEST_F(TnefReaderTest, LoadFromFileReadsTheFileAndReplacesTheTree) {
  const std::string path = testing::TempDir() + "tnef_reader_file.tnef";
  std::ofstream(path, std::ios::binary)
      << TnefBuilder().Version().Message(att::kAttSubject, Cstr("Second")).Bytes();
  // Fills the tree with a body first. A reader that added to the old tree would end with two nodes
  // instead of the subject alone.
  Load(TnefBuilder().Version().Message(att::kAttBody, Cstr("First")).Bytes());
  reader_.LoadFromFile(path);
  ASSERT_EQ(Tags(Root()), std::vector<uint32_t>{0x0037001E});
  EXPECT_EQ(BytesOf(Node(0)), Cstr("Second"));
  std::remove(path.c_str());
}

// The file must be found to be absent before the old tree is cleared; the count of 1 at the end
// depends on that order.
TEST_F(TnefReaderTest, LoadFromFileOfAMissingFileKeepsThePreviousTree) {
  Load(TnefBuilder().Version().Message(att::kAttSubject, Cstr("Kept")).Bytes());
  const std::string missing = testing::TempDir() + "no_such_dir/none.dat";
  try {
    reader_.LoadFromFile(missing);
    // Needed because a load that quietly did nothing would also leave the old tree in place.
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + missing + " is not found.");
  }
  EXPECT_EQ(Root().Count(), 1);
}

// --- Message-level attributes ------------------------------------------------------

TEST_F(TnefReaderTest, PlainAttributesBecomeRootPropertiesUnderTheirMappedTags) {
  // value_size is the length of the record and not the size of the decoded value. A one-byte
  // status under a 32-bit tag has size 1, and the code page record has size 8 although its value
  // is the first four bytes.
  struct Case {
    uint32_t attribute;
    std::string data;
    uint32_t tag;
    Variant value;
    int32_t value_size;
  };
  // Strings keep whatever zero the record holds: "Hello" with its zero has 6 bytes, while the
  // body, written without one, has 9.
  const Case cases[] = {
      {att::kAttSubject, Cstr("Hello"), 0x0037001E, Variant::FromBytes(Cstr("Hello")), 6},
      {att::kAttMessageClass, Cstr("IPM.Note"), 0x001A001E, Variant::FromBytes(Cstr("IPM.Note")),
       9},
      {att::kAttBody, "Body text", 0x1000001E, Variant::FromBytes("Body text"), 9},
      {att::kAttMessageID, "\x01\x02\x03", 0x0FFF0102, Variant::FromBytes("\x01\x02\x03"), 3},
      {att::kAttFrom, "triple", 0x00240102, Variant::FromBytes("triple"), 6},
      {att::kAttConversationID, "conv", 0x00000102, Variant::FromBytes("conv"), 4},
      {att::kAttMessageStatus, "\x20", 0x0E070003, Variant::FromInt(0x20), 1},
      {att::kAttOemCodepage, Le32(1252) + Le32(0), 0x3FFD0003, Variant::FromInt(1252), 8},
      {att::kAttAidOwner, Le32(77), 0x00620003, Variant::FromInt(77), 4},
      {att::kAttRequestRes, Le16(1), 0x0063000B, Variant::FromBool(true), 2},
      // Only the low 16 bits of the attribute choose the row.
      {0x7FFF8004, Cstr("Any type"), 0x0037001E, Variant::FromBytes(Cstr("Any type")), 9},
      // Unknown attributes keep their own value as tag; its type is seldom one we read.
      {0x00071234, "abc", 0x00071234, Variant::FromBytes(""), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attribute);
    Load(TnefBuilder().Version().Message(c.attribute, c.data).Bytes());
    ASSERT_EQ(Root().Count(), 1);
    EXPECT_EQ(Node(0)->TagID(), c.tag);
    EXPECT_EQ(Node(0)->Value(), c.value);
    EXPECT_EQ(Node(0)->ValueSize(), c.value_size);
    EXPECT_EQ(Node(0)->SubProperties().Count(), 0);
  }
}

// The same attribute is treated by level: the message-level record leaves no node at all, while
// the one inside the attachment becomes 0x00390040.
TEST_F(TnefReaderTest, DateSentIsSkippedAtMessageLevelButKeptAtAttachmentLevel) {
  const std::string date = TnefDate(2021, 6, 1, 8, 30, 0, 2);
  Load(TnefBuilder()
           .Version()
           .Message(att::kAttDateSent, date)
           .Message(att::kAttSubject, Cstr("S"))
           .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
           .Attachment(att::kAttDateSent, date)
           .Bytes());
  EXPECT_EQ(Tags(Root()), (std::vector<uint32_t>{0x0037001E, kTnefAttachmentTag}));
  ASSERT_EQ(Tags(Node(1)->SubProperties()), std::vector<uint32_t>{0x00390040});
  EXPECT_EQ(Node(1)->SubProperties().Items(0)->Value(),
            Variant::FromDate(EncodeDate(2021, 6, 1) + EncodeTime(8, 30, 0, 0)));
}

// The date attributes carry TNEF date records; they name the date-time as it stands.
TEST_F(TnefReaderTest, DateRecordsAreDecodedToTheDateTheyName) {
  // The level is part of the case because attachment dates land in a container, one step deeper in
  // the tree than message dates.
  struct Case {
    uint8_t level;
    uint32_t attribute;
    uint32_t tag;
  };
  const Case cases[] = {
      {1, att::kAttDateStart, 0x00600040},        {1, att::kAttDateEnd, 0x00610040},
      {1, att::kAttDateRecd, 0x0E060040},         {1, att::kAttDateModified, 0x30080040},
      {2, att::kAttAttachCreateDate, 0x30070040}, {2, att::kAttAttachModifyDate, 0x30080040},
      {2, att::kAttDateSent, 0x00390040},
  };
  const TDateTime expected = EncodeDate(2004, 3, 15) + EncodeTime(13, 45, 30, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attribute);
    TnefBuilder builder;
    builder.Version();
    // Opens a container first. Without one, an attachment attribute goes to the root or is
    // dropped, and the child read below would not be there.
    if (c.level == 2) builder.Attachment(att::kAttAttachRendData, std::string(14, '\0'));
    builder.Record(c.level, c.attribute, TnefDate(2004, 3, 15, 13, 45, 30, 1));
    Load(builder.Bytes());
    ASSERT_EQ(Root().Count(), 1);
    const TMSGProperty* node = c.level == 1 ? Node(0) : Node(0)->SubProperties().Items(0);
    EXPECT_EQ(node->TagID(), c.tag);
    EXPECT_EQ(node->Value(), Variant::FromDate(expected));
    // This is the size of the decoded date, a double, and not that of the record, which holds
    // seven 16-bit fields (14 bytes).
    EXPECT_EQ(node->ValueSize(), 8);
  }
}

// A bad date still gives a node, with the value 0, so the property does not disappear from the
// tree. 2004 was a leap year, but 30 February is out of range even then.
TEST_F(TnefReaderTest, DateRecordsThatNameNoDateGiveZero) {
  const std::string cases[] = {
      TnefDate(0, 0, 0),                // all zero
      TnefDate(2004, 13, 1),            // month 13
      TnefDate(2004, 2, 30),            // no such day
      TnefDate(2004, 3, 15, 24, 0, 0),  // hour 24
      Le16(2004) + Le16(3),             // cut short
  };
  for (const std::string& date : cases) {
    Load(TnefBuilder().Version().Message(att::kAttDateRecd, date).Bytes());
    ASSERT_EQ(Root().Count(), 1);
    EXPECT_EQ(Node(0)->Value(), Variant::FromDate(0));
  }
  // Dates before 1899-12-30 keep their time of day.
  Load(TnefBuilder().Version().Message(att::kAttDateRecd, TnefDate(1899, 12, 29, 6, 0, 0)).Bytes());
  // In OLE date counting the time fraction grows away from zero, so 6:00 on 1899-12-29 is -1.25.
  // Plainly adding day -1 and a quarter gives -0.75, which stands for 18:00 on the 30th and would
  // fail both checks.
  const DateFields fields = DecodeDateTime(Node(0)->Value().ToDate());
  EXPECT_EQ(fields.day, 29);
  EXPECT_EQ(fields.hour, 6);
}

// The two scales run in opposite directions: for 1 to 3 the result is 3 minus the priority, so 1
// becomes 2 and 3 becomes 0. Values outside that range, here 0 and 9, become 1, the middle. The
// size is that of the converted 32-bit value, not of the 2-byte record.
TEST_F(TnefReaderTest, PriorityIsConvertedToTheImportanceScale) {
  const std::pair<uint16_t, int32_t> cases[] = {{1, 2}, {2, 1}, {3, 0}, {0, 1}, {9, 1}};
  for (const auto& [priority, importance] : cases) {
    Load(TnefBuilder().Version().Message(att::kAttPriority, Le16(priority)).Bytes());
    ASSERT_EQ(Root().Count(), 1);
    EXPECT_EQ(Node(0)->TagID(), 0x00170003u);
    EXPECT_EQ(Node(0)->Value(), Variant::FromInt(importance)) << priority;
    EXPECT_EQ(Node(0)->ValueSize(), 4);
  }
}

// The record declares nearly 2 GB but holds 10 bytes. The value is what is there, while
// ValueSize() still reports the declared length, so code that walks the bytes must use the value's
// own length.
TEST_F(TnefReaderTest, TruncatedRecordKeepsTheBytesPresent) {
  TnefBuilder builder;
  builder.Version()
      .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
      .RecordWithLength(2, att::kAttAttachData, 0x7FFFFFF0, "only these", false);
  Load(builder.Bytes());
  const TMSGProperty* data = Node(0)->SubProperties().Items(0);
  EXPECT_EQ(BytesOf(data), "only these");
  EXPECT_EQ(data->ValueSize(), 0x7FFFFFF0);  // the length the record declares
}

TEST_F(TnefReaderTest, ValueOfARecordCannotReachIntoTheNextRecord) {
  // The status is one byte while its tag is 32-bit: the missing bytes read as 0 and the
  // next record stays whole.
  Load(TnefBuilder()
           .Version()
           .Message(att::kAttMessageStatus, "\x05")
           .Message(att::kAttSubject, Cstr("After"))
           .Bytes());
  ASSERT_EQ(Root().Count(), 2);
  EXPECT_EQ(Node(0)->Value(), Variant::FromInt(5));
  EXPECT_EQ(BytesOf(Node(1)), Cstr("After"));
}

// For this tag the reader expands the stored stream and makes a node of its own class, so callers
// get RTF text and not the packed bytes.
TEST_F(TnefReaderTest, CompressedRtfBodyIsReadAsTheRtfItStandsFor) {
  const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252 {\\b hello} hello hello world}\r\n";
  const std::string stream = CompressRtfStream(rtf);
  TnefPropertyBlock props;
  props.String(0x10090102, stream).Int32(kSentinelTag, kSentinelValue);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Root().Count(), 2);
  const auto* body = dynamic_cast<const TMSGPropertyCompressedRTF*>(Node(0));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->TagID(), 0x10090102u);
  EXPECT_EQ(body->StreamKind(), TMSGPropertyCompressedRTF::kKindCompressed);
  EXPECT_EQ(BytesOf(body), rtf);
  // The size is that of the text at two bytes per character: the 55 characters of this RTF give
  // 110. It tells nothing about the length in the stream.
  EXPECT_EQ(body->ValueSize(), 2 * static_cast<int32_t>(rtf.size()));
  EXPECT_EQ(reader_.GetRTFBody(), Utf8ToUtf16(rtf));
  // The value's padding is still skipped by its stored length.
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));

  // Other binary properties stay plain.
  TnefPropertyBlock other;
  // The same packed bytes under a neighbouring tag stay as they are: the tag decides about
  // expanding, not the look of the data.
  other.String(0x10080102, stream);
  Load(TnefBuilder().Version().MessageProps(other).Bytes());
  EXPECT_STREQ(Node(0)->ClassName(), "TMSGProperty");
  EXPECT_EQ(BytesOf(Node(0)), stream);
}

// --- Property blocks ---------------------------------------------------------------

// Each property is followed by a sentinel, which shows that the block was consumed exactly.
TEST_F(TnefReaderTest, EachSingleValuedTypeIsReadAndPadded) {
  // A file time is turned into local time, so the expected value is computed with the platform's
  // own function below; a fixed number would hold in one time zone only.
  const uint64_t file_time = 132000000000000000ull;
  // Values of variable length are written as a count, a length, the bytes, and zeros up to a
  // multiple of four. "Hello" is 1, 5, five bytes and three zeros, and its size is 5, without the
  // padding.
  struct Case {
    uint32_t tag;
    std::string value_part;  // as it stands in the block after the tag
    Variant value;
    int32_t value_size;
  };
  // The first value shows sign extension: 0xFFFE is -2. Type 0x0006 stays the stored integer,
  // 125000, without scaling. The first three groups of the GUID are stored low byte first, so 33
  // 22 11 00 prints as 00112233.
  const Case cases[] = {
      {0x00160002, Le16(0xFFFE) + Le16(0), Variant::FromInt(-2), 2},
      {0x00170003, Le32(7), Variant::FromInt(7), 4},
      {0x00180004, Le32(0x3FC00000), Variant::FromDouble(1.5), 4},
      {0x00190005, Le64(0x3FF8000000000000ull), Variant::FromDouble(1.5), 8},
      {0x001A0006, Le64(125000), Variant::FromDouble(125000), 8},
      {0x001B0007, Le64(0x40E5F0C000000000ull), Variant::FromDate(44934), 8},
      {0x001C000A, Le32(0x80004005), Variant::FromInt(static_cast<int32_t>(0x80004005)), 4},
      {0x001D000B, Le16(1) + Le16(0), Variant::FromBool(true), 2},
      {0x001E0014, Le64(1234567890123ull), Variant::FromDouble(1234567890123.0), 8},
      {0x001F0040, Le64(file_time), Variant::FromDate(FileTimeToLocalDateTime(file_time)), 8},
      {0x00200048,
       std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16),
       Variant::FromBytes("{00112233-4455-6677-8899-AABBCCDDEEFF}"), 16},
      {0x0037001E, Le32(1) + Le32(5) + "Hello" + std::string(3, '\0'), Variant::FromBytes("Hello"),
       5},
      {0x0037001F, Le32(1) + Le32(6) + Utf16Cstr(u"Hi") + std::string(2, '\0'),
       Variant::FromText(std::u16string(u"Hi\0", 3)), 6},
      {0x10130102, Le32(1) + Le32(4) + "<b/>", Variant::FromBytes("<b/>"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag);
    TnefPropertyBlock props;
    // The count of 2 covers the hand-written property and the sentinel; with a smaller one the
    // reader would stop before the sentinel.
    props.Raw(Le32(c.tag) + c.value_part).Int32(kSentinelTag, kSentinelValue).SetCount(2);
    Load(TnefBuilder().Version().MessageProps(props).Bytes());
    ASSERT_EQ(Root().Count(), 2);
    EXPECT_EQ(Node(0)->TagID(), c.tag);
    EXPECT_EQ(Node(0)->Value(), c.value);
    EXPECT_EQ(Node(0)->ValueSize(), c.value_size);
    EXPECT_EQ(Node(1)->TagID(), kSentinelTag);
    EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));
  }
}

TEST_F(TnefReaderTest, SixteenBitIntegerTakesEightBytesOfTheBlock) {
  TnefPropertyBlock props;
  props.Int16(0x00160002, 300).Int32(kSentinelTag, kSentinelValue);
  const std::string block = props.Bytes();
  // Four bytes of property count, then 4 for the tag and 4 for the padded value, then 8 for the
  // sentinel: 20 in all. A reader that took just the two bytes of the number would find the
  // sentinel's tag two bytes too early.
  EXPECT_EQ(block.size(), 4u + 8u + 8u);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Root().Count(), 2);
  EXPECT_EQ(Node(0)->Value(), Variant::FromInt(300));
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));
}

// The reader cannot skip a value whose length it does not know, so it goes on right after the tag.
// The property still gets a node, which keeps nodes and properties in step.
TEST_F(TnefReaderTest, TypeThatIsNotReadConsumesNothingBeyondItsTag) {
  // The value part of an unknown type is read as the next property.
  TnefPropertyBlock props;
  props.Raw(Le32(0x00990001)).Int32(kSentinelTag, kSentinelValue).SetCount(2);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Root().Count(), 2);
  EXPECT_EQ(Node(0)->TagID(), 0x00990001u);
  EXPECT_EQ(Node(0)->Value(), Variant::FromBytes(""));
  EXPECT_EQ(Node(0)->ValueSize(), 0);
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));
}

// Bit 0x1000 of the type marks a multi-valued property. The nodes carry the tag without it:
// 0x8001101E with three values gives three nodes of 0x8001001E, and the empty third value is not
// left out.
TEST_F(TnefReaderTest, MultiValuedVariableValuesBecomeOnePropertyEach) {
  struct Case {
    uint32_t tag;
    std::vector<std::string> values;
    uint32_t single_tag;
  };
  const Case cases[] = {
      {0x8001101E, {"one", "three", ""}, 0x8001001E},
      {0x0E05101F, {Utf16Cstr(u"a"), Utf16Cstr(u"bcd")}, 0x0E05001F},
      {0x0E061102, {"\x01", "\x02\x03\x04\x05\x06"}, 0x0E060102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag);
    TnefPropertyBlock props;
    // Identifiers from 0x8000 carry a name header between tag and value, so the builder must be
    // given a name before the values are added.
    if ((c.tag >> 16) >= 0x8000) props.WithNumericName(0x8233);
    props.Values(c.tag, c.values).Int32(kSentinelTag, kSentinelValue);
    Load(TnefBuilder().Version().MessageProps(props).Bytes());
    ASSERT_EQ(Root().Count(), static_cast<int>(c.values.size()) + 1);
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(Node(i)->TagID(), c.single_tag);
      EXPECT_EQ(Node(i)->ValueSize(), static_cast<int32_t>(c.values[i].size()));
      // StringLength() counts UTF-16 units for text, so it is doubled to compare with the stored
      // bytes: "bcd" and its zero are 4 units and 8 bytes.
      EXPECT_EQ(Node(i)->Value().StringLength() * ((c.single_tag & 0xFFFF) == 0x001F ? 2 : 1),
                c.values[i].size());
    }
    EXPECT_EQ(Node(c.values.size())->Value(), Variant::FromInt(kSentinelValue));
  }
}

// Equal tags tell nothing about which value is which, so the order of the nodes is the one link to
// the order in the stream.
TEST_F(TnefReaderTest, MultiValuedStringValuesKeepStreamOrder) {
  TnefPropertyBlock props;
  props.Values(0x3A54101E, {Cstr("SMTP"), Cstr("EX"), Cstr("FAX")});
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Tags(Root()), (std::vector<uint32_t>(3, 0x3A54001E)));
  EXPECT_EQ(BytesOf(Node(0)), Cstr("SMTP"));
  EXPECT_EQ(BytesOf(Node(1)), Cstr("EX"));
  EXPECT_EQ(BytesOf(Node(2)), Cstr("FAX"));
}

// Fixed-width values of a multi-valued property have no length of their own.
TEST_F(TnefReaderTest, MultiValuedFixedWidthValuesFollowTheCountDirectly) {
  struct Case {
    uint32_t tag;
    std::vector<std::string> values;
    std::vector<Variant> expected;
  };
  // 64-bit integers come out as doubles, which are exact up to 2 to the power 53; 1 << 40 lies
  // within that range and compares equal.
  const Case cases[] = {
      {0x36061003,
       {Le32(1), Le32(2), Le32(0xFFFFFFFF)},
       {Variant::FromInt(1), Variant::FromInt(2), Variant::FromInt(-1)}},
      {0x00161002, {Le16(5), Le16(6)}, {Variant::FromInt(5), Variant::FromInt(6)}},
      {0x00171014, {Le64(1ull << 40)}, {Variant::FromDouble(1099511627776.0)}},
      {0x00181005,
       {Le64(0x4000000000000000ull), Le64(0)},
       {Variant::FromDouble(2.0), Variant::FromDouble(0.0)}},
      {0x00191048,
       {std::string(16, '\0'), std::string(16, '\xFF')},
       {Variant::FromBytes("{00000000-0000-0000-0000-000000000000}"),
        Variant::FromBytes("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag);
    TnefPropertyBlock props;
    props.FixedValues(c.tag, c.values).Int32(kSentinelTag, kSentinelValue);
    Load(TnefBuilder().Version().MessageProps(props).Bytes());
    ASSERT_EQ(Root().Count(), static_cast<int>(c.expected.size()) + 1);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Clears the multi-value bit, for example 0x36061003 to 0x36060003.
      EXPECT_EQ(Node(i)->TagID(), c.tag & ~0x1000u);
      EXPECT_EQ(Node(i)->Value(), c.expected[i]);
    }
    EXPECT_EQ(Node(c.expected.size())->Value(), Variant::FromInt(kSentinelValue));
  }
}

// The stored length is 24: 16 bytes of identifier and 8 of "embedded". The node keeps the 8 data
// bytes, and its size leaves the identifier out as well.
TEST_F(TnefReaderTest, ObjectLengthCountsTheInterfaceIdentifier) {
  TnefPropertyBlock props;
  props.Object(0x3701000D, SampleGuid(0x40), "embedded").Int32(kSentinelTag, kSentinelValue);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Root().Count(), 2);
  EXPECT_EQ(Node(0)->TagID(), 0x3701000Du);
  EXPECT_EQ(BytesOf(Node(0)), "embedded");
  EXPECT_EQ(Node(0)->ValueSize(), 8);
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));
}

// Taking 16 from the stored length of 5 would go below zero, so the value must come out empty
// instead. The five bytes and their three of padding are still skipped, as the sentinel shows.
TEST_F(TnefReaderTest, ObjectShorterThanItsIdentifierIsEmpty) {
  TnefPropertyBlock props;
  props.Raw(Le32(0x3701000D) + Le32(1) + Le32(5) + "12345" + std::string(3, '\0'))
      .Int32(kSentinelTag, kSentinelValue)
      .SetCount(2);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  ASSERT_EQ(Root().Count(), 2);
  EXPECT_EQ(BytesOf(Node(0)), "");
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(kSentinelValue));
}

// The identifier alone tells whether a name header follows: 0x8005 to 0x8FFF have one here, while
// 0x7FFF and 0x9005 have none. Looking for a header in the wrong place would swallow the next
// properties. The node keeps the identifier from the stream, 0x8FFF, and not the name's number
// 0x8501.
TEST_F(TnefReaderTest, NamedPropertiesKeepTheirStreamLocalIdentifier) {
  TnefPropertyBlock props;
  props.WithStringName(u"Keywords").String(0x8005001E, "red");  // name of 18 bytes: 2 padding
  props.WithStringName(u"abc").Int32(0x80060003, 11);           // 8 bytes: no padding
  props.WithNumericName(0x8501).Bool(0x8FFF000B, true);
  props.Int32(0x90050003, 12);  // no header above 0x8FFF
  props.Int32(0x7FFF0003, 13);  // nor below 0x8000
  props.Int32(kSentinelTag, kSentinelValue);
  Load(TnefBuilder().Version().MessageProps(props).Bytes());
  EXPECT_EQ(Tags(Root()), (std::vector<uint32_t>{0x8005001E, 0x80060003, 0x8FFF000B, 0x90050003,
                                                 0x7FFF0003, kSentinelTag}));
  EXPECT_EQ(BytesOf(Node(0)), "red");
  EXPECT_EQ(Node(1)->Value(), Variant::FromInt(11));
  EXPECT_EQ(Node(2)->Value(), Variant::FromBool(true));
  EXPECT_EQ(Node(3)->Value(), Variant::FromInt(12));
  EXPECT_EQ(Node(4)->Value(), Variant::FromInt(13));
  EXPECT_EQ(Node(5)->Value(), Variant::FromInt(kSentinelValue));
}

// The count claims over four billion properties, but two are there. Taken as a signed number it
// would be -1 and nothing would be read. The body after the block shows that the reader stays
// inside the record.
TEST_F(TnefReaderTest, BlockCountsStopAtTheEndOfTheirData) {
  TnefPropertyBlock props;
  props.Int32(0x00170003, 1).String(0x0037001E, "S").SetCount(0xFFFFFFFF);
  Load(TnefBuilder().Version().MessageProps(props).Message(att::kAttBody, "B").Bytes());
  EXPECT_EQ(Tags(Root()), (std::vector<uint32_t>{0x00170003, 0x0037001E, 0x1000001E}));
}

// Two limits are tested at once: a value count far beyond the data, and a second length of
// 0xFFFFFFF0 with four bytes left. The second value is cut to "rest", and the loop then ends
// without adding empty nodes.
TEST_F(TnefReaderTest, ValueCountsAndLengthsCannotOutgrowTheirBlock) {
  TnefPropertyBlock props;
  props
      .Raw(Le32(0x0037101E) + Le32(0x7FFFFFFF) + Le32(3) + "abc" + std::string(1, '\0') +
           Le32(0xFFFFFFF0) + "rest")
      .SetCount(1);
  Load(TnefBuilder().Version().MessageProps(props).Message(att::kAttBody, "B").Bytes());
  EXPECT_EQ(Tags(Root()), (std::vector<uint32_t>{0x0037001E, 0x0037001E, 0x1000001E}));
  EXPECT_EQ(BytesOf(Node(0)), "abc");
  EXPECT_EQ(BytesOf(Node(1)), "rest");
}

// Cuts the block at each length from 0 to one byte short of the whole, so the end falls inside the
// count, a tag, a length, a value and the padding in turn. What is read is not checked, just that
// no failure comes out.
TEST_F(TnefReaderTest, PropertyBlockEndingMidValueStops) {
  const std::string block =
      TnefPropertyBlock().Int32(0x00170003, 1).String(0x0037001E, "Subject").Bytes();
  for (size_t cut = 0; cut < block.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(LoadFailure(
                  TnefBuilder().Version().Message(att::kAttMsgProps, block.substr(0, cut)).Bytes()),
              "");
  }
}

// --- Recipient tables -----------------------------------------------------------------

TEST_F(TnefReaderTest, EachRecipientRowBecomesAContainer) {
  // Each row is a property block with a count of its own, so rows may differ in their properties
  // and even in the string type of the same identifier.
  TnefPropertyBlock ann, bob;
  ann.String(0x3001001E, Cstr("Ann")).Int32(0x0C150003, 1).String(0x3003001E, Cstr("ann@x.org"));
  bob.Unicode(0x3001001F, u"Bob").Int32(0x0C150003, 2);
  Load(TnefBuilder()
           .Version()
           .Message(att::kAttSubject, Cstr("S"))
           .RecipientTable({ann, bob})
           .Message(att::kAttBody, "B")
           .Bytes());
  ASSERT_EQ(Tags(Root()),
            (std::vector<uint32_t>{0x0037001E, kRecipientTag, kRecipientTag, 0x1000001E}));
  // The container is a bare node without a value; what is known of the recipient stands in its
  // children.
  EXPECT_TRUE(Node(1)->Value().IsEmpty());
  EXPECT_EQ(Tags(Node(1)->SubProperties()),
            (std::vector<uint32_t>{0x3001001E, 0x0C150003, 0x3003001E}));
  EXPECT_EQ(Tags(Node(2)->SubProperties()), (std::vector<uint32_t>{0x3001001F, 0x0C150003}));
  // Unicode text keeps its closing zero, so "Bob" has a length of 4. Comparing with the plain
  // literal u"Bob" would fail.
  EXPECT_EQ(Node(2)->SubProperties().Items(0)->Value(),
            Variant::FromText(std::u16string(u"Bob\0", 4)));
}

// The table claims a million rows and holds one. The loop must end with the data, or the tree
// would fill with empty recipients.
TEST_F(TnefReaderTest, RecipientRowCountStopsAtTheEndOfTheTable) {
  TnefPropertyBlock ann;
  ann.String(0x3001001E, Cstr("Ann"));
  Load(TnefBuilder().Version().Message(att::kAttRecipTable, Le32(1000000) + ann.Bytes()).Bytes());
  EXPECT_EQ(Tags(Root()), std::vector<uint32_t>{kRecipientTag});
}

// --- Attachments ------------------------------------------------------------------

TEST_F(TnefReaderTest, AttachmentRecordsFillTheirContainers) {
  TnefPropertyBlock first_props;
  first_props.String(0x3707001E, Cstr("a long name.txt")).Int32(0x37050003, 1);
  // Each rendering record opens a new container, and the records after it go there until the next
  // one. The property block adds its values to the same container, behind the attributes already
  // read.
  Load(TnefBuilder()
           .Version()
           .Message(att::kAttSubject, Cstr("S"))
           .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
           .Attachment(att::kAttAttachTitle, Cstr("A.TXT") + "junk")
           .Attachment(att::kAttAttachMetaFile, "WMF")
           .Attachment(att::kAttAttachData, "first data")
           .AttachmentProps(first_props)
           .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
           .Attachment(att::kAttAttachTitle, "NOZERO")
           .Attachment(att::kAttAttachTransportFilename, Cstr("b.bin"))
           .Attachment(att::kAttAttachData, std::string("\0\1\2", 3))
           .Bytes());
  ASSERT_EQ(Tags(Root()),
            (std::vector<uint32_t>{0x0037001E, kTnefAttachmentTag, kTnefAttachmentTag}));
  EXPECT_TRUE(Node(1)->Value().IsEmpty());
  const TMSGProperties& first = Node(1)->SubProperties();
  ASSERT_EQ(Tags(first),
            (std::vector<uint32_t>{0x3704001E, 0x37090102, 0x37010102, 0x3707001E, 0x37050003}));
  // The title is cut at its first zero, so "junk" is lost from the value, but the size remains the
  // record's 10 bytes: 5, the zero and 4.
  EXPECT_EQ(BytesOf(first.Items(0)), "A.TXT");
  EXPECT_EQ(first.Items(0)->ValueSize(), 10);
  EXPECT_EQ(BytesOf(first.Items(1)), "WMF");
  EXPECT_EQ(BytesOf(first.Items(2)), "first data");
  EXPECT_EQ(first.Items(2)->ValueSize(), 10);
  EXPECT_EQ(first.Items(4)->Value(), Variant::FromInt(1));
  const TMSGProperties& second = Node(2)->SubProperties();
  ASSERT_EQ(Tags(second), (std::vector<uint32_t>{0x3704001E, 0x370C001E, 0x37010102}));
  // A title without a zero is kept whole. The transport name below is not cut and keeps its zero,
  // so the trimming belongs to the title alone.
  EXPECT_EQ(BytesOf(second.Items(0)), "NOZERO");
  EXPECT_EQ(BytesOf(second.Items(1)), Cstr("b.bin"));
  EXPECT_EQ(BytesOf(second.Items(2)), std::string("\0\1\2", 3));
}

TEST_F(TnefReaderTest, SpecialAttributesAreKnownByTheirIdentifierAlone) {
  // Writers that leave the type word of an attribute 0: the record is still what its
  // identifier says. attAttachRendData starts an attachment and adds no data property of
  // its own (it maps to 0x37010102, which would count as a second attachment).
  TnefPropertyBlock message_props;
  message_props.Int32(0x00170003, 2);
  TnefPropertyBlock row;
  row.String(0x3001001E, Cstr("Ann"));
  TnefPropertyBlock attachment_props;
  attachment_props.String(0x3707001E, Cstr("long.txt"));
  Load(TnefBuilder()
           .Version()
           .Message(0x00009003, message_props.Bytes())
           .Message(0x00009004, Le32(1) + row.Bytes())
           .Attachment(0x00009002, std::string(14, '\0'))
           .Attachment(0x00008010, Cstr("A.TXT"))
           .Attachment(att::kAttAttachData, "a")
           .Attachment(0x00009005, attachment_props.Bytes())
           .Attachment(0x00009002, std::string(14, '\0'))
           .Attachment(att::kAttAttachData, "b")
           .Bytes());
  ASSERT_EQ(Tags(Root()), (std::vector<uint32_t>{0x00170003, kRecipientTag, kTnefAttachmentTag,
                                                 kTnefAttachmentTag}));
  EXPECT_EQ(Tags(Node(1)->SubProperties()), (std::vector<uint32_t>{0x3001001E}));
  EXPECT_EQ(Tags(Node(2)->SubProperties()),
            (std::vector<uint32_t>{0x3704001E, 0x37010102, 0x3707001E}));
  EXPECT_EQ(BytesOf(Node(2)->SubProperties().Items(0)), "A.TXT");
  EXPECT_EQ(Tags(Node(3)->SubProperties()), (std::vector<uint32_t>{0x37010102}));
  EXPECT_EQ(Root().GetAttachmentCount(), 2);
}

TEST_F(TnefReaderTest, AttachmentWithDataAndAnObjectIsOneAttachmentThatSavesTheObject) {
  // Two embedded messages and a file: each embedded message's attAttachData holds a stub
  // text, its property block the object (the embedded message's own TNEF stream). Three
  // attachments, not five, and the objects are what is saved.
  const std::string stub = "This attachment is a MAPI 1.0 embedded message and is not supported";
  // Builds the inner stream for the input and again for the expected result, so that the two agree
  // byte for byte.
  auto embedded = [](const char* subject) {
    return TnefBuilder().Version().Message(att::kAttSubject, Cstr(subject)).Bytes();
  };
  TnefBuilder builder;
  builder.Version();
  for (const char* subject : {"One", "Two"}) {
    TnefPropertyBlock props;
    props.Object(0x3701000D, SampleGuid(0x40), embedded(subject)).Int32(0x37050003, 5);
    // The stub text comes before the property block with the object. Code that took the first data
    // it met in a container would save the stub.
    builder.Attachment(att::kAttAttachRendData, std::string(14, '\0'))
        .Attachment(att::kAttAttachTitle, Cstr("Untitled"))
        .Attachment(att::kAttAttachData, stub)
        .AttachmentProps(props);
  }
  Load(builder.SimpleAttachment("b.txt", "bee").Bytes());
  ASSERT_EQ(Root().GetAttachmentCount(), 3);
  const std::string expected[] = {embedded("One"), embedded("Two"), "bee"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TMemoryStream saved;
    Root().SaveAttachmentToStream(i, saved);
    EXPECT_EQ(saved.Bytes(), expected[i]);
    // The kind must follow the same choice as saving does: object where there is one, plain data
    // for the text file.
    EXPECT_EQ(Root().GetAttachment(i)->AttachmentKind(), i < 2 ? akOleObject : akData);
  }
  EXPECT_EQ(Root().GetAttachment(2)->GetAttachmentFileName(2), "b.txt");
  // An index just past the last attachment gives nullptr and no failure, so callers can test the
  // result.
  EXPECT_EQ(Root().GetAttachment(3), nullptr);
}

// With no container open, the two records fare differently: the title leaves no trace, and the
// data becomes a property of the root. Neither opens a container, so the later attachment holds
// just its own two properties.
TEST_F(TnefReaderTest, AttachmentAttributesBeforeAnyAttachmentGoToTheRootOrAreDropped) {
  Load(TnefBuilder()
           .Version()
           .Attachment(att::kAttAttachTitle, Cstr("orphan.txt"))
           .Attachment(att::kAttAttachData, "orphan data")
           .SimpleAttachment("a.txt", "a")
           .Bytes());
  ASSERT_EQ(Tags(Root()), (std::vector<uint32_t>{0x37010102, kTnefAttachmentTag}));
  EXPECT_EQ(BytesOf(Node(0)), "orphan data");
  EXPECT_EQ(Node(1)->SubProperties().Count(), 2);
}

// Unlike a lone title or data record, a property block opens a container itself when none is open.
// The title that follows joins it, and the rendering record of "b.txt" then starts the second one.
TEST_F(TnefReaderTest, AttachmentPropertiesBeforeAnyRenderingStartAnAttachment) {
  TnefPropertyBlock props;
  props.String(0x3707001E, Cstr("early.txt")).String(0x37010102, "early data");
  Load(TnefBuilder()
           .Version()
           .AttachmentProps(props)
           .Attachment(att::kAttAttachTitle, Cstr("EARLY.TXT"))
           .SimpleAttachment("b.txt", "b")
           .Bytes());
  ASSERT_EQ(Tags(Root()), (std::vector<uint32_t>{kTnefAttachmentTag, kTnefAttachmentTag}));
  EXPECT_EQ(Tags(Node(0)->SubProperties()),
            (std::vector<uint32_t>{0x3707001E, 0x37010102, 0x3704001E}));
  EXPECT_EQ(BytesOf(Node(1)->SubProperties().Items(0)), "b.txt");
}

// --- Failures inside property blocks -------------------------------------------------

TEST_F(TnefReaderTest, BadNameKindInTheMessagePropertiesIsAbsorbed) {
  // A name is given either by number (kind 0) or by text (kind 1). With any other kind the length
  // of the header is unknown, so the reader cannot find the next property and 0x00260003 is not
  // reached.
  TnefPropertyBlock props;
  props.Int32(0x00170003, 2).WithNameKind(7).Int32(0x80010003, 1).Int32(0x00260003, 1);
  const std::string bytes = TnefBuilder()
                                .Version()
                                .Message(att::kAttSubject, Cstr("S"))
                                .MessageProps(props)
                                .SimpleAttachment("a.txt", "a")
                                .Bytes();
  EXPECT_EQ(LoadFailure(bytes), "");
  // What came before the failure stays; the attachment section is then looked for at the
  // version record again, so the attachments are not reached.
  EXPECT_EQ(Tags(Root()), (std::vector<uint32_t>{0x0037001E, 0x00170003}));
}

// The container is in the tree before its properties are read, so the row that failed stays with
// the name that came before the bad header.
TEST_F(TnefReaderTest, BadNameKindInARecipientRowIsAbsorbed) {
  TnefPropertyBlock ann;
  ann.String(0x3001001E, Cstr("Ann")).WithNameKind(2).Int32(0x80010003, 1);
  EXPECT_EQ(LoadFailure(TnefBuilder().Version().RecipientTable({ann}).Bytes()), "");
  ASSERT_EQ(Tags(Root()), std::vector<uint32_t>{kRecipientTag});
  EXPECT_EQ(Tags(Node(0)->SubProperties()), std::vector<uint32_t>{0x3001001E});
}

// The same fault that is absorbed in the message section reaches the caller from the attachment
// section. The parse ends there, and "never.txt" is not in the tree.
TEST_F(TnefReaderTest, BadNameKindInAttachmentPropertiesReachesTheCaller) {
  TnefPropertyBlock props;
  props.String(0x3707001E, Cstr("x.txt")).WithNameKind(0x1A).Int32(0x80010003, 1);
  const std::string bytes = TnefBuilder()
                                .Version()
                                .Message(att::kAttSubject, Cstr("S"))
                                .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
                                .AttachmentProps(props)
                                .SimpleAttachment("never.txt", "n")
                                .Bytes();
  EXPECT_EQ(LoadFailure(bytes), FormatHexMessage(kMsgInvalidPropertyKind, 0x1A));
  // The line above takes the text from the message constant, this one fixes the wording and the
  // hexadecimal form, 0x1A as 1A. It also loads the stream a second time, and the tree checked
  // below is not doubled by that.
  EXPECT_EQ(LoadFailure(bytes), "Invalid property kind (1A)");
  // The tree keeps what was read before the failure.
  ASSERT_EQ(Tags(Root()), (std::vector<uint32_t>{0x0037001E, kTnefAttachmentTag}));
  EXPECT_EQ(Tags(Node(1)->SubProperties()), std::vector<uint32_t>{0x3707001E});
}

// --- AttributeToTag --------------------------------------------------------------------

TEST(TnefAttributeToTag, LooksUpTheLowSixteenBits) {
  // The high half is ignored when a row is found, so 0x12348004 is still the subject. Attribute 0
  // is a known one and matches the row 0x00010000. An unknown attribute comes back unchanged with
  // all 32 bits, so callers get no separate sign that the lookup found nothing.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x00018004, 0x0037001E}, {0x12348004, 0x0037001E}, {0x00069002, 0x37010102},
      {0x0006800F, 0x37010102}, {0x00000000, 0x0044001E}, {0x00038020, 0x30080040},
      {0x00069007, 0x3FFD0003}, {0x00071234, 0x00071234}, {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& [attribute, tag] : cases)
    EXPECT_EQ(AttributeToTag(attribute), tag) << std::hex << attribute;
}

}  // namespace
}  // namespace kx
