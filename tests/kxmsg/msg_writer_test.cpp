// The MSG writer: entries of the property stream byte for byte, value streams, storage
// names, headers and counts, the reduced mode, the choice between 8-bit and UTF-16 text,
// RTF bodies kept as read or compressed anew, an embedded message saved as a file of its
// own, and saving to a path.

#include "kxmsg/msg_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kxmsg/compressed_rtf.h"
#include "kxmsg/kxmsg.h"
#include "kxmsg/msg_shape.h"
#include "platform/ansi.h"
#include "platform/cfb/cfb.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/msg_builder.h"
#include "tests/support/rtf_stream.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

using test::EntryBytes;
using test::Le16;
using test::Le32;
using test::Le64;
using test::MsgBuilder;
using test::MsgStorage;
using test::TreeBuilder;
using test::Utf16Bytes;

// The same text names the stream looked up in Contents and the container node that AddTopLevel
// makes, so both sides of the tests agree on one spelling.
constexpr char16_t kProps[] = u"__properties_version1.0";

// Writes the list to memory. With all set to false the writer goes into its reduced mode;
// otherwise the whole tree is written.
std::string Save(const TMSGProperties& list, bool all = true) {
  TMemoryStream out;
  list.SaveToMsgStream(out, all);
  return out.TakeBytes();
}

// Every stream and storage of a compound file, by path ("a/b"; storages end in "/").
std::map<std::u16string, std::string> Contents(const std::string& bytes) {
  // Tests compare these maps instead of raw file bytes, so two files count as equal when their
  // names and contents match, however their sectors are laid out. The map also sorts the paths,
  // which fixes the order of the expected lists further down.
  auto file = cfb::CompoundFile::OpenMemory(bytes);
  return test::ReadWholeCompoundFile(*file);
}

// The view is local and callers pass temporaries, as in Load(Save(root)). The reader outlives
// both, so these tests rely on LoadFromStream having taken all it needs before it returns.
std::unique_ptr<TKXMSGFile> Load(const std::string& bytes) {
  auto reader = std::make_unique<TKXMSGFile>();
  TMemoryView view(bytes);
  reader->LoadFromStream(view);
  return reader;
}

// A root list of .msg shape: a top-level property-stream container first.
TMSGProperty* AddTopLevel(TMSGProperties& list) {
  // The returned container is the place for entries of the property stream: fixed-size values go
  // into its SubProperties. Values that need a stream of their own are added to the list beside
  // it.
  auto* container = list.AddItemOf<TMSGPropertyTopLevel>();
  container->SetValue(Variant::FromText(kProps));
  return container;
}

// The 16-byte entry for `property_id` in a property stream that starts after `header`.
std::string EntryOf(const std::string& stream, size_t header, uint16_t property_id) {
  // The header length must be right, or each step of 16 lands inside an entry: 32 for the top
  // level, 24 for an embedded message, 8 for recipients and attachments. A fragment shorter than
  // 16 bytes at the end is ignored, and an identifier that is not found gives an empty string,
  // which tests use to prove absence.
  for (size_t at = header; at + 16 <= stream.size(); at += 16) {
    // The tag is stored low byte first, so 0x0E010002 has its type in bytes 0 and 1 and its
    // identifier in bytes 2 and 3, as 01 0E. The cast matters because a plain char may be signed,
    // and a byte such as 0xFD would then never equal the positive number beside it.
    if (static_cast<uint8_t>(stream[at + 2]) == (property_id & 0xFF) &&
        static_cast<uint8_t>(stream[at + 3]) == (property_id >> 8)) {
      return stream.substr(at, 16);
    }
  }
  return {};
}

// An 8-byte value that fills the whole value field of an entry, so no padding has to be spelled
// out as with the shorter types.
std::string Field(uint64_t value) { return Le64(value); }

// --- Entries ---------------------------------------------------------------------------

TEST(MsgWriter, EntriesTakeSixteenBytesWithTheMapiType) {
  // Dates in the tree are turned into UTC file times on writing. With the zone pinned to UTC, 29
  // February 2020 10:30 gives 132274458000000000 on any machine; in another zone the expected
  // number would shift by the offset.
  test::ScopedTimeZone zone("UTC0");
  const TDateTime leap_day = EncodeDate(2020, 2, 29) + EncodeTime(10, 30, 0, 0);
  struct Case {
    const char* what;
    uint32_t tag;
    Variant value;
    int32_t value_size;  // -1: as AddProperty sets it
    bool in_container;   // an entry of the container, else a value node beside it
    std::string entry;   // expected: type, id, flags, field
  } cases[] = {
      {"16-bit integer", 0x0E010002, Variant::FromInt(-2), -1, true,
       EntryBytes(0x0002, 0x0E01, Le16(0xFFFE) + std::string(6, '\0'))},
      {"32-bit integer", 0x0E020003, Variant::FromInt(70000), -1, true,
       EntryBytes(0x0003, 0x0E02, Le32(70000) + Le32(0))},
      {"double of size 4 is a float", 0x0E030005, Variant::FromDouble(1.5), 4, true,
       EntryBytes(0x0004, 0x0E03, Le32(0x3FC00000) + Le32(0))},
      {"double", 0x0E040005, Variant::FromDouble(2.5), -1, true,
       EntryBytes(0x0005, 0x0E04, Field(0x4004000000000000))},
      {"currency", 0x0E050006, Variant::FromCurrencyRaw(123456), -1, true,
       EntryBytes(0x0006, 0x0E05, Field(123456))},
      {"application time", 0x0E060007, Variant::FromDate(1.25), -1, true,
       EntryBytes(0x0007, 0x0E06, Field(0x3FF4000000000000))},
      {"error", 0x0E07000A, Variant::FromInt(static_cast<int32_t>(0x8004010F)), -1, true,
       EntryBytes(0x000A, 0x0E07, Le32(0x8004010F) + Le32(0))},
      {"boolean of size 2", 0x0E08000B, Variant::FromBool(true), -1, true,
       EntryBytes(0x000B, 0x0E08, "\x01" + std::string(7, '\0'))},
      {"64-bit integer", 0x0E090014, Variant::FromDouble(5e9), -1, true,
       EntryBytes(0x0014, 0x0E09, Field(5000000000))},
      {"time", 0x0E0A0040, Variant::FromDate(leap_day), -1, true,
       EntryBytes(0x0040, 0x0E0A, Field(132274458000000000))},
      {"UTF-16 string: its size and terminator", 0x0E0B001F, Variant::FromText(u"Hello"), -1, false,
       EntryBytes(0x001F, 0x0E0B, Le32(12) + Le32(0))},
      {"binary: its size", 0x0E0C0102, Variant::FromBytes("bytes"), -1, false,
       EntryBytes(0x0102, 0x0E0C, Le32(5) + Le32(0))},
      {"GUID: in a stream of 16", 0x0E0D0048,
       Variant::FromBytes("{00020329-0000-0000-C000-000000000046}"), -1, false,
       EntryBytes(0x0048, 0x0E0D, Le32(16) + Le32(0))},
      {"multi-valued integers", 0x0E0E1003, Variant::FromBytes(Le32(1) + Le32(2)), 8, false,
       EntryBytes(0x1003, 0x0E0E, Le32(8) + Le32(0))},
      {"a fixed value beside the container gets an entry too", 0x0E0F0003, Variant::FromInt(9), -1,
       false, EntryBytes(0x0003, 0x0E0F, Le32(9) + Le32(0))},
  };
  // Fixed values sit in the field itself, padded with zeros to 8 bytes: -2 as a 16-bit integer is
  // FE FF and six zeros. Variable values leave just their size there: "Hello" gives 5 * 2 + 2 =
  // 12, counting a terminator, and the GUID gives 16 although its text form is longer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKXMessage message;
    TMSGProperty* container = AddTopLevel(message.Properties());
    // Both places must lead to an entry in the same stream. A node in the container is an entry
    // already, while for a node beside it the writer has to make one.
    TMSGProperties& list = c.in_container ? container->SubProperties() : message.Properties();
    TMSGProperty* node = list.AddProperty(c.tag, c.value);
    // The size can change the type written: a double (0005) with size 4 comes out as a float
    // (0004), 1.5 becoming 0x3FC00000.
    if (c.value_size >= 0) node->SetValueSize(c.value_size);
    const auto contents = Contents(Save(message.Properties()));
    const std::string& stream = contents.at(kProps);
    EXPECT_EQ(EntryOf(stream, 32, PropertyIDOf(c.tag)), c.entry);
    // One header and exactly one entry, 48 bytes. This catches an entry written twice or one added
    // unasked, which the lookup by identifier would miss.
    EXPECT_EQ(stream.size(), 32u + 16u);
  }
}

// The flags are the four bytes at offset 4 of an entry, held in the node as Reserved1. A value of
// 2 passes through, while a node that never had flags gets 6, which is readable (2) plus writable
// (4).
TEST(MsgWriter, EntryFlagsAreKeptAndZeroFlagsBecomeReadWrite) {
  TKXMessage message;
  TMSGProperties& entries = AddTopLevel(message.Properties())->SubProperties();
  entries.AddProperty(0x0E010003, Variant::FromInt(1))->SetReserved1(2);
  entries.AddProperty(0x0E020003, Variant::FromInt(1));
  const std::string stream = Contents(Save(message.Properties())).at(kProps);
  EXPECT_EQ(EntryOf(stream, 32, 0x0E01).substr(4, 4), Le32(2));
  EXPECT_EQ(EntryOf(stream, 32, 0x0E02).substr(4, 4), Le32(6));
}

TEST(MsgWriter, EntriesReadFromAFileGoBackWithTheirPaddingAndReservedWords) {
  // Writers fill the unused bytes of the value field with whatever they had; a file
  // read and written back keeps them while the values are unchanged.
  MsgBuilder msg;
  // The size in the entry below is 2 * 2 + 2 = 6 for "Hi" with its terminator. The word after it
  // and the 3 in the next entry stand for leftovers that a recomputed field would turn to zero.
  msg.AddUnicode(0x0037, u"Hi");
  msg.AddEntryBytes(EntryBytes(0x001F, 0x0037, Le32(6) + Le32(0x07EA0003)));
  msg.AddEntryBytes(EntryBytes(0x0003, 0x0E21, Le32(5) + Le32(3)));
  // A boolean needs just the first byte of its field, so the seven bytes after it must also come
  // back unchanged.
  msg.AddEntryBytes(EntryBytes(0x000B, 0x0E1B,
                               "\x01"
                               "ont" +
                                   Le32(0x74)));
  // The last digit is a single step of 100 nanoseconds. A double counting days resolves to about
  // 0.6 microseconds around 2020, so this time survives only if the field is kept as read and not
  // computed again from the date.
  msg.AddEntryBytes(EntryBytes(0x0040, 0x0039, Field(132274458000000001)));
  const std::string source = msg.Build();
  auto reader = Load(source);
  EXPECT_EQ(Contents(Save(reader->Properties())), Contents(source));

  // A changed value gets a field of its own.
  TMSGProperties& entries = reader->Properties().Items(1)->SubProperties();
  // The positions depend on the order in which the reader builds the tree, so the tag is checked
  // before the node is changed.
  ASSERT_EQ(entries.Items(1)->TagID(), 0x0E210003u);
  entries.Items(1)->SetValue(Variant::FromInt(6));
  const std::string stream = Contents(Save(reader->Properties())).at(kProps);
  // The reserved word 3 belonged to the old value 5. Once the value is 6 the field is built afresh
  // and that word is zero.
  EXPECT_EQ(EntryOf(stream, 32, 0x0E21), EntryBytes(0x0003, 0x0E21, Le32(6) + Le32(0)));
}

TEST(MsgWriter, VariableEntryWithoutItsValueIsLeftOut) {
  TKXMessage message;
  TMSGProperties& entries = AddTopLevel(message.Properties())->SubProperties();
  // A string entry with a size but a null value, and no node in the list that holds the text.
  // Written out, it would promise a stream that the file does not contain.
  TMSGProperty* orphan = entries.AddItem();
  orphan->SetTagID(0x0037001F);
  orphan->SetValue(Variant::Null());
  orphan->SetValueSize(12);
  // A second, ordinary entry shows that the orphan alone is skipped: the stream is 32 + 16 bytes,
  // not just the header.
  entries.AddProperty(0x0E070003, Variant::FromInt(1));
  const std::string stream = Contents(Save(message.Properties())).at(kProps);
  EXPECT_EQ(stream.size(), 32u + 16u);
  EXPECT_EQ(EntryOf(stream, 32, 0x0037), "");
}

TEST(MsgWriter, EntryCarryingItsValueGetsItsStream) {
  // Our earlier layout kept short strings in the entry itself.
  MsgBuilder msg;
  msg.AddEntryBytes(EntryBytes(8, 0x3001, Le16(2) + "ok" + std::string(6, '\0')));
  auto reader = Load(msg.Build());
  const auto contents = Contents(Save(reader->Properties()));
  // The short text leaves the entry and becomes UTF-16: the stream holds 4 bytes for "ok", while
  // the entry has type 001F and size 6, as it counts the terminator.
  EXPECT_EQ(contents.at(u"__substg1.0_3001001F"), Utf16Bytes(u"ok"));
  EXPECT_EQ(EntryOf(contents.at(kProps), 32, 0x3001),
            EntryBytes(0x001F, 0x3001, Le32(6) + Le32(0)));
}

// --- Value streams ------------------------------------------------------------------------

TEST(MsgWriter, ValueStreamsByType) {
  // The date case is one day after the start of file time, 86400 seconds of 10,000,000 steps each,
  // or 864000000000. It holds only when the local zone is UTC.
  test::ScopedTimeZone zone("UTC0");
  struct Case {
    const char* what;
    uint32_t tag;
    Variant value;
    std::string bytes;
  } cases[] = {
      {"16-bit integer", 0x00010002, Variant::FromInt(-1), Le16(0xFFFF)},
      {"32-bit integer", 0x00010003, Variant::FromInt(7), Le32(7)},
      {"error", 0x0001000A, Variant::FromInt(5), Le32(5)},
      {"float", 0x00010004, Variant::FromDouble(1.5), Le32(0x3FC00000)},
      {"double", 0x00010005, Variant::FromDouble(2.5), Le64(0x4004000000000000)},
      {"currency read from a stream", 0x00010006, Variant::FromDouble(123456), Le64(123456)},
      {"64-bit integer", 0x00010014, Variant::FromDouble(-3), Le64(static_cast<uint64_t>(-3))},
      {"boolean", 0x0001000B, Variant::FromBool(true), Le16(1)},
      {"time", 0x00010040, Variant::FromDate(EncodeDate(1601, 1, 2)), Le64(864000000000)},
      {"GUID", 0x00010048, Variant::FromBytes("{00020329-0000-0000-C000-000000000046}"),
       std::string("\x29\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16)},
      {"8-bit string, no terminator", 0x0001001E, Variant::FromBytes("abc"), "abc"},
      {"UTF-16 string, no terminator", 0x0001001F, Variant::FromText(u"h\u00e9"),
       Utf16Bytes(u"h\u00e9")},
      {"binary", 0x00010102, Variant::FromBytes(std::string("\0\1\2", 3)),
       std::string("\0\1\2", 3)},
      {"multi-valued bytes as held", 0x00011102, Variant::FromBytes("raw"), "raw"},
      {"empty value", 0x00010003, Variant(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // WriteValueStream works on a single node, so a list without a parent or a container is enough
    // here.
    TMSGProperties list(nullptr);
    TMSGProperty* node = list.AddProperty(c.tag, c.value);
    TMemoryStream out;
    // The result is the number of bytes written, which must match what reached the stream. It is 0
    // for an empty value. Strings have no terminator here, so this count is smaller than the size
    // an entry states for the same string.
    EXPECT_EQ(WriteValueStream(*node, out), c.bytes.size());
    EXPECT_EQ(out.Bytes(), c.bytes);
  }
}

TEST(MsgWriter, GuidTextThatIsNoGuidRaises) {
  // The braces around the text are optional. In the next call the last character, G, is no
  // hexadecimal digit, so one bad character in an otherwise well-formed GUID is enough to raise.
  EXPECT_EQ(GuidBytes("00020329-0000-0000-C000-000000000046").size(), 16u);
  EXPECT_THROW(GuidBytes("{00020329-0000-0000-C000-00000000004G}"), EConvertError);
  EXPECT_THROW(GuidBytes("not a guid"), EConvertError);
}

// --- RTF bodies ----------------------------------------------------------------------------

TEST(MsgWriter, NewRtfBodyIsWrittenInTheFormAskedFor) {
  // The repeated word gives the compressor something to refer back to, so the compressed and
  // uncompressed forms differ in more than their headers.
  const std::string rtf = "{\\rtf1\\ansi hello hello hello}";
  TMSGProperties list(nullptr);
  auto* body = list.AddItemOf<TMSGPropertyCompressedRTF>();  // made in code: no kind
  body->SetTagID(0x10090102);
  body->SetValue(Variant::FromBytes(rtf));
  for (const auto& [form, stream] :
       {std::pair{RtfStreamForm::kCompressed, CompressRtfStream(rtf)},
        std::pair{RtfStreamForm::kUncompressed, EncodeRtfStream(rtf)}}) {
    TMemoryStream out;
    // The result counts the whole RTF stream as stored in the chosen form, not the length of the
    // RTF text.
    EXPECT_EQ(WriteValueStream(*body, out, form), stream.size());
    EXPECT_EQ(out.Bytes(), stream);
  }
}

// A message with an RTF body, compressed as Outlook stores it: in these tests by another
// compressor than ours (literals only), so that only the kept stream gives its bytes back.
std::string MessageWithRtf(const std::string& stream) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"Subject");
  // The stream goes in as given, already encoded, so a test can later ask for exactly these bytes.
  msg.AddValue(0x10090102, stream);
  return msg.Build();
}

// A stream name ends in the full tag in hexadecimal: identifier 1009, then type 0102 for binary.
constexpr char16_t kRtfStream[] = u"__substg1.0_10090102";

TEST(MsgWriter, RtfBodyReadFromAFileGoesBackAsReadUntilChanged) {
  const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252 {\\b read} from a file, read from a file}";
  const std::string stored = test::LiteralsOnlyRtfStream(rtf);
  // The test means something only if the two compressors disagree. Were their streams equal, a
  // body compressed anew could pass for one that was kept.
  ASSERT_NE(stored, CompressRtfStream(rtf));
  std::unique_ptr<TKXMSGFile> source = Load(MessageWithRtf(stored));
  ASSERT_EQ(source->GetRTFBody(), Utf8ToUtf16(rtf));
  // Indexing the map, unlike at(), yields an empty string for a missing stream, so the comparison
  // fails and the test goes on instead of ending in an exception.
  EXPECT_EQ(Contents(Save(source->Properties()))[kRtfStream], stored);

  // Asked for the uncompressed form, even an unchanged body is written so.
  TMemoryStream uncompressed;
  // The kept stream is in compressed form, so it cannot serve this request; the body has to be
  // encoded from its text.
  source->Properties().SaveToMsgStream(uncompressed, true, RtfStreamForm::kUncompressed);
  EXPECT_EQ(Contents(uncompressed.Bytes())[kRtfStream], EncodeRtfStream(rtf));

  // Changed, the body is compressed anew: not the stale stream, and it reads back as the
  // new text.
  const std::string changed = "{\\rtf1\\ansi\\ansicpg1252 {\\b changed} after reading}";
  // Setting the value is all a caller does. The node itself must stop offering the stream it kept
  // from reading.
  source->Properties()
      .FindProperty(0x10090102, false, false)
      ->SetValue(Variant::FromBytes(changed));
  const std::string written = Save(source->Properties());
  EXPECT_EQ(Contents(written)[kRtfStream], CompressRtfStream(changed));
  std::unique_ptr<TKXMSGFile> again = Load(written);
  EXPECT_EQ(again->GetRTFBody(), Utf8ToUtf16(changed));
  const auto* body = dynamic_cast<const TMSGPropertyCompressedRTF*>(
      again->Properties().FindProperty(0x10090102, false, false));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->StreamKind(), TMSGPropertyCompressedRTF::kKindCompressed);
  // The size counts two bytes for each character without a terminator: the new text has 51
  // characters, so 102.
  EXPECT_EQ(body->ValueSize(), 2 * static_cast<int32_t>(changed.size()));
}

TEST(MsgWriter, RtfBodyOfATreeFromTnefIsCompressed) {
  // Shaped for .msg, the body is a node of its own: compressed by us, whatever stream the
  // TNEF file held.
  const std::string rtf = "{\\rtf1\\ansi from TNEF, from TNEF}";
  TMSGProperties list(nullptr);
  auto* body = list.AddItemOf<TMSGPropertyCompressedRTF>();
  body->SetTagID(0x10090102);
  // Reading through ReadValue puts the node in the state a reader leaves it in, with the
  // literals-only stream as its source. A writer that passed that stream on would fail the
  // comparison at the end.
  TMemoryStream stream(test::LiteralsOnlyRtfStream(rtf));
  body->ReadValue(stream, stream.Size());
  list.AddProperty(0x0037001F, Variant::FromText(u"Subject"));
  // This list has no property-stream container, so the writer must shape the tree before writing.
  // The check makes sure the test takes that path and not the one for trees already in .msg form.
  ASSERT_FALSE(HasMsgShape(list));
  EXPECT_EQ(Contents(Save(list))[kRtfStream], CompressRtfStream(rtf));
}

// --- Names, headers and counts -------------------------------------------------------------

TEST(MsgWriter, StoragesAreNamedAsOutlookNamesThem) {
  TKXMessage message;
  TMSGProperties& root = message.Properties();
  AddTopLevel(root);
  TreeBuilder tree(root);
  tree.Recipient(u"Ann", u"ann@example.com");  // no name: numbered
  tree.Last()->SetValue(Variant::FromText(u"__recip_version1.0_#00000000"));
  tree.Recipient(u"Bob");
  tree.Recipient(u"Cy");
  // This is not a usable storage name, since all recipients from that reader would share it. Cy is
  // third in the list and so gets number 2.
  tree.Last()->SetValue(Variant::FromText(u"recip_version"));  // the EML reader's name
  tree.Attachment(u"a.txt", "A");
  TreeBuilder inner = tree.EmbeddedMessage();
  inner.Text(0x0037001F, u"Inner");
  // The reader keeps only the digits of "__substg1.0_3701000D".
  root.Items(root.Count() - 1)->SubProperties().Items(0)->SetValue(Variant::FromText(u"3701000D"));
  // The named-property map is a plain node whose one child becomes a stream inside its storage.
  TMSGProperty* map = root.AddItem();
  map->SetTagID(0x00010000);
  map->SubProperties().AddProperty(0x00020102, Variant::FromBytes(std::string(16, 'G')));

  const auto contents = Contents(Save(root));
  std::vector<std::u16string> storages;
  // Storage paths end in a slash and stream paths do not, which is all that tells them apart here.
  // They arrive sorted by name, so attachments come before the map and the recipients.
  for (const auto& [path, bytes] : contents) {
    if (!path.empty() && path.back() == u'/') storages.push_back(path);
  }
  EXPECT_EQ(storages, (std::vector<std::u16string>{
                          u"__attach_version1.0_#00000000/",
                          u"__attach_version1.0_#00000001/",
                          u"__attach_version1.0_#00000001/__substg1.0_3701000D/",
                          u"__nameid_version1.0/",
                          u"__recip_version1.0_#00000000/",
                          u"__recip_version1.0_#00000001/",
                          u"__recip_version1.0_#00000002/",
                      }));
  // The names alone do not prove that each storage got the right content, so the display names
  // show that the numbers follow the order of the list.
  EXPECT_EQ(contents.at(u"__recip_version1.0_#00000000/__substg1.0_3001001F"), Utf16Bytes(u"Ann"));
  EXPECT_EQ(contents.at(u"__recip_version1.0_#00000001/__substg1.0_3001001F"), Utf16Bytes(u"Bob"));
  EXPECT_EQ(contents.at(u"__nameid_version1.0/__substg1.0_00020102"), std::string(16, 'G'));
  // No property stream in the named-property map: it is no message object.
  EXPECT_EQ(contents.count(u"__nameid_version1.0/__properties_version1.0"), 0u);

  // Headers: the top level's counts, the embedded message's 24 bytes, 8 for the others.
  const std::string top = contents.at(kProps);
  // After 8 reserved bytes come the next recipient identifier 3, the next attachment identifier 2,
  // then the counts 3 and 2, and 8 more reserved bytes. For a tree built in code, identifiers and
  // counts are equal because numbering starts at 0 without gaps.
  EXPECT_EQ(top.substr(0, 32),
            std::string(8, '\0') + Le32(3) + Le32(2) + Le32(3) + Le32(2) + std::string(8, '\0'));
  const std::string embedded =
      contents.at(u"__attach_version1.0_#00000001/__substg1.0_3701000D/__properties_version1.0");
  EXPECT_EQ(embedded.size(), 24u + 2 * 16u);  // message class and subject
  EXPECT_EQ(embedded.substr(0, 24), std::string(24, '\0'));
  const std::string recipient =
      contents.at(u"__recip_version1.0_#00000002/__properties_version1.0");
  EXPECT_EQ(recipient.substr(0, 8), std::string(8, '\0'));
  EXPECT_EQ(EntryOf(recipient, 8, 0x3001), EntryBytes(0x001F, 0x3001, Le32(6) + Le32(0)));

  // Read back, the tree has what was written where readers look for it.
  auto reader = Load(Save(root));
  // The second attachment must come back as an embedded message, which needs its inner storage to
  // carry the full name and not just the digits the node held.
  EXPECT_EQ(reader->Properties().GetAttachmentCount(), 2);
  EXPECT_EQ(reader->Properties().GetAttachment(1)->AttachmentKind(), akEmbeddedMessage);
}

TEST(MsgWriter, KeptHeaderKeepsHigherNextIdentifiersAndGetsTheCounts) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"S");
  msg.AddRecipient().AddUnicode(0x3001, u"Ann");
  // Outlook numbers on after removed recipients; the header says so.
  msg.SetHeader(std::string(8, 'r') + Le32(5) + Le32(4) + Le32(9) + Le32(9) + std::string(8, 'z'));
  // The file has one recipient and no attachment, while its header claims 9 of each. The next
  // identifiers 5 and 4 stay, being higher than the 1 and 0 that counting gives; the counts are
  // corrected to 1 and 0; the reserved bytes stay as read.
  auto reader = Load(msg.Build());
  const std::string stream = Contents(Save(reader->Properties())).at(kProps);
  EXPECT_EQ(stream.substr(0, 32),
            std::string(8, 'r') + Le32(5) + Le32(4) + Le32(1) + Le32(0) + std::string(8, 'z'));
}

TEST(MsgWriter, ListsWithoutPropertyStreamGetOne) {
  // A tree built in code: recipients and attachments without containers of their own.
  TKXMessage message;
  AddTopLevel(message.Properties());
  TreeBuilder tree(message.Properties());
  tree.Recipient(u"Ann", u"ann@example.com");
  tree.Attachment(u"a.txt", "A");
  const auto contents = Contents(Save(message.Properties()));
  const std::string recipient =
      contents.at(u"__recip_version1.0_#00000000/__properties_version1.0");
  // An 8-byte header and two entries, 40 bytes in all, although the recipient node had no
  // container to take them from.
  EXPECT_EQ(recipient.size(), 8u + 2 * 16u);
  const std::string attachment =
      contents.at(u"__attach_version1.0_#00000000/__properties_version1.0");
  // The attachment's data is the single byte "A", so its entry states size 1; the data itself is
  // in a stream of its own.
  EXPECT_EQ(EntryOf(attachment, 8, 0x3701), EntryBytes(0x0102, 0x3701, Le32(1) + Le32(0)));
}

// --- Text -----------------------------------------------------------------------------------

// A tree whose reader wrote its 8-bit text itself, in the library's encoding.
class AnsiTextMessage : public TKXMessage {
 public:
  AnsiTextMessage() {
    TreeOrigin origin;
    origin.format = MessageFormat::kEml;
    // This tells the writer how to decode the 8-bit text in the tree. Without it, the code page
    // property in the message would be taken as the encoding of bytes that are in fact UTF-8.
    origin.reader_text_code_page = SystemAnsiCodePage();
    Properties().SetOrigin(std::move(origin));
  }
};

TEST(MsgWriter, EightBitTextStaysSoOnlyWhereTheFileNamesItsCodePage) {
  const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in code page 1251
  {
    SCOPED_TRACE("declared code page: the bytes as held");
    TKXMessage message;
    TMSGProperty* container = AddTopLevel(message.Properties());
    // Property 0x3FFD names the code page of the message's 8-bit strings. With it in the file a
    // reader can decode them, so they need no conversion.
    container->SubProperties().AddProperty(0x3FFD0003, Variant::FromInt(1251));
    message.Properties().AddProperty(0x0037001E, Variant::FromBytes(cyrillic));
    const auto contents = Contents(Save(message.Properties()));
    EXPECT_EQ(contents.at(u"__substg1.0_0037001E"), cyrillic);
    // Six bytes of text and one for the terminator make 7; an 8-bit terminator takes one byte
    // where UTF-16 takes two.
    EXPECT_EQ(EntryOf(contents.at(kProps), 32, 0x0037),
              EntryBytes(0x001E, 0x0037, Le32(7) + Le32(0)));
  }
  {
    SCOPED_TRACE("no code page named: UTF-16 of the text");
    TKXMessage message;
    AddTopLevel(message.Properties());
    message.Properties().AddProperty(0x0037001E, Variant::FromBytes("Caf\xE9"));  // 1252
    const auto contents = Contents(Save(message.Properties()));
    // The 8-bit stream must be gone, not just joined by the UTF-16 one, or the file would hold the
    // same property twice.
    EXPECT_EQ(contents.count(u"__substg1.0_0037001E"), 0u);
    EXPECT_EQ(contents.at(u"__substg1.0_0037001F"), Utf16Bytes(u"Caf\u00e9"));
    EXPECT_EQ(Load(Save(message.Properties()))->Properties().GetSubject(), u"Caf\u00e9");
  }
  {
    SCOPED_TRACE("text the reader decoded itself (UTF-8), labelled 1252: UTF-16");
    AnsiTextMessage message;
    TMSGProperty* container = AddTopLevel(message.Properties());
    container->SubProperties().AddProperty(0x3FFD0003, Variant::FromInt(1252));
    // These four bytes are two letters in UTF-8, U+041F and U+0440. Decoded by the labelled code
    // page 1252 they would become four unrelated characters.
    message.Properties().AddProperty(0x0037001E, Variant::FromBytes("\xD0\x9F\xD1\x80"));
    message.Properties().AddProperty(0x0C1A001E, Variant::FromBytes("\xE6\x97\xA5"));
    auto reader = Load(Save(message.Properties()));
    EXPECT_EQ(reader->Properties().GetSubject(), u"\u041f\u0440");
    EXPECT_EQ(reader->Properties().GetSenderName(), u"\u65e5");
  }
  {
    SCOPED_TRACE("an 8-bit string gives way to its UTF-16 twin");
    TKXMessage message;
    AddTopLevel(message.Properties());
    message.Properties().AddProperty(0x0037001E, Variant::FromBytes("old"));
    message.Properties().AddProperty(0x0037001F, Variant::FromText(u"new"));
    const auto contents = Contents(Save(message.Properties()));
    EXPECT_EQ(contents.at(u"__substg1.0_0037001F"), Utf16Bytes(u"new"));
    // A single entry remains for the two nodes, so the twin left out has neither a stream nor an
    // entry.
    EXPECT_EQ(contents.at(kProps).size(), 32u + 16u);
  }
}

TEST(MsgWriter, TreeReadFromMsgKeepsItsEightBitBytes) {
  MsgBuilder msg;
  // The builder then lists its strings in the property stream as the writer does. Without these
  // entries the source would lack what the writer adds, and the two maps could not be equal.
  msg.SetListVariableEntries(true);
  msg.AddString(0x0037, "Caf\xE9");
  msg.AddString(0x001A, "IPM.Note");
  const std::string source = msg.Build();
  // No code page is named here either, yet the strings stay 8-bit, unlike in a tree built in code:
  // this one came from a .msg file and goes back as it was.
  auto reader = Load(source);
  EXPECT_EQ(Contents(Save(reader->Properties())), Contents(source));
}

// --- Reduced mode ----------------------------------------------------------------------------

TEST(MsgWriter, ReducedModeWritesAValidMessageWithItsDate) {
  test::ScopedTimeZone zone("UTC0");
  MsgBuilder msg;
  msg.SetListVariableEntries(true);
  msg.AddString(0x001A, "IPM.Note");
  msg.AddUnicode(0x0037, u"Subject");
  msg.AddUnicode(0x1000, u"Body");
  msg.AddUnicode(0x0E04, u"Ann");
  msg.AddBinary(0x300B, "search key");
  // The sender name is the control: its stream must be missing from the reduced file, along with
  // the storages of the recipient and the attachment added below.
  msg.AddUnicode(0x0C1A, u"Not in the reduced list");
  msg.SetListVariableEntries(false);
  msg.AddFileTime(0x0039, 132274458000000000);
  msg.AddInt32(0x0E07, 1);
  msg.AddRecipient().AddUnicode(0x3001, u"Ann");
  msg.AddAttachment().AddUnicode(0x3707, u"a.txt");
  auto reader = Load(msg.Build());

  const std::string reduced = Save(reader->Properties(), false);
  const auto contents = Contents(reduced);
  std::vector<std::u16string> paths;
  for (const auto& [path, bytes] : contents) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"__properties_version1.0", u"__substg1.0_001A001F",
                                                u"__substg1.0_0037001F", u"__substg1.0_0E04001F",
                                                u"__substg1.0_1000001F", u"__substg1.0_300B0102"}));
  const std::string stream = contents.at(kProps);
  // Bytes 16 to 23 are the two counts of the header. They must be zero although the source has one
  // of each, because their storages are not written.
  EXPECT_EQ(stream.substr(16, 8), Le32(0) + Le32(0));  // no recipients, no attachments
  EXPECT_EQ(EntryOf(stream, 32, 0x0039), EntryBytes(0x0040, 0x0039, Field(132274458000000000)));
  // The message class was read as 8-bit text, but the reduced file holds it as UTF-16: 8
  // characters * 2 + 2 = 18.
  EXPECT_EQ(EntryOf(stream, 32, 0x001A), EntryBytes(0x001F, 0x001A, Le32(18) + Le32(0)));

  auto again = Load(reduced);
  EXPECT_EQ(again->Properties().GetSubject(), u"Subject");
  EXPECT_EQ(again->Properties().GetMessageDate(), reader->Properties().GetMessageDate());
  EXPECT_EQ(again->Properties().GetAttachmentCount(), 0);
}

// --- Embedded message saved as a file ----------------------------------------------------------

TEST(MsgWriter, EmbeddedMessageSavedAsRootGetsTopLevelHeaderAndTheNamedPropertyMap) {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"Outer");
  // The map belongs to the outer message alone. Named properties, with identifiers from 0x8000 up,
  // can be resolved only through it, so an inner message saved alone needs a copy.
  msg.AddNameIdStorage(std::string(16, 'G'), Le32(0x8001) + Le32(0), "");
  MsgStorage& inner = msg.AddAttachment().AddEmbeddedMessage();
  inner.SetListVariableEntries(true);
  inner.AddString(0x001A, "IPM.Note");
  inner.AddUnicode(0x0037, u"Inner");
  inner.AddRecipient().AddUnicode(0x3001, u"Ann");
  auto reader = Load(msg.Build());
  const TMSGProperty* object =
      reader->Properties().GetAttachment(0)->SubProperties().FindProperty(0x3701000D, false, false);
  ASSERT_NE(object, nullptr);

  // The list passed is a branch of the tree, not its root. The writer must treat it as a root and
  // give it the 32-byte header in place of the 24 bytes it has when embedded.
  const std::string saved = Save(object->SubProperties());
  const auto contents = Contents(saved);
  const std::string stream = contents.at(kProps);
  // One recipient and no attachment, counted from the inner message itself and not from the outer
  // one, which has an attachment.
  EXPECT_EQ(stream.substr(0, 32),
            std::string(8, '\0') + Le32(1) + Le32(0) + Le32(1) + Le32(0) + std::string(8, '\0'));
  EXPECT_EQ(contents.at(u"__nameid_version1.0/__substg1.0_00020102"), std::string(16, 'G'));
  auto again = Load(saved);
  EXPECT_EQ(again->Properties().GetSubject(), u"Inner");
  int top_level = 0;
  for (const auto& node : again->Properties()) {
    // The comparison adds 1 for each match. A total above 1 would mean that the inner message's
    // own property stream was written beside a newly made one.
    top_level += std::string(node->ClassName()) == "TMSGPropertyTopLevel";
  }
  EXPECT_EQ(top_level, 1);
}

TEST(MsgWriter, OleObjectGoesBackAsItsStorage) {
  MsgBuilder msg;
  // The object is a storage with streams of its own, so the comparison of whole maps below checks
  // its paths as well as its bytes.
  msg.AddAttachment().AddOleObject("native bytes");
  const std::string source = msg.Build();
  auto reader = Load(source);
  EXPECT_EQ(Contents(Save(reader->Properties())), Contents(source));
}

// --- Files -------------------------------------------------------------------------------------

class MsgWriterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep runs that happen at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("lodrix-writer-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a broken-off run with the same name may have left, since the tests count the
    // files they find here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Collects bare file names from all levels, in no fixed order. That is enough because each test
  // expects one file at most; a temporary file left by a save would show up as an extra name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(MsgWriterFileTest, PathOfThreeHundredCharactersAndMore) {
  // Folder names and a file name of 200 characters: more than the 255 of the old limit.
  fs::path folder = dir_ / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(folder);
  // 196 characters and the 4 of ".msg" make a name of 200. With the two folders of 60 the path
  // passes 300 wherever the temporary folder lies.
  const fs::path target = folder / (std::string(196, 'f') + ".msg");
  ASSERT_GT(target.string().size(), 300u);
  TKXMessage message;
  AddTopLevel(message.Properties());
  message.Properties().AddProperty(0x0037001F, Variant::FromText(u"Long path"));
  message.Properties().SaveToMsg(target.string(), true);
  TKXMSGFile reader;
  reader.LoadFromFile(target.string());
  EXPECT_EQ(reader.GetSubject(), u"Long path");
  EXPECT_EQ(Names(), std::vector<std::string>{target.filename().string()});
}

TEST_F(MsgWriterFileTest, ExistingFileIsReplaced) {
  const std::string target = (dir_ / "a.msg").string();
  { TFileStream(target, FileMode::kCreate).WriteBytes(std::string(10000, 'x')); }
  TKXMessage message;
  AddTopLevel(message.Properties());
  message.Properties().SaveToMsg(target, true);
  // The old content was 10000 bytes of plain "x", so a compound file under this name shows that
  // the new content took its place.
  EXPECT_TRUE(cfb::CompoundFile::IsCompoundFile(target));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.msg"});
}

TEST_F(MsgWriterFileTest, FailureLeavesNoFileAndTheOldOneUnchanged) {
  TKXMessage message;
  AddTopLevel(message.Properties());
  // An integer property holding text that is no number cannot be written.
  message.Properties().AddProperty(0x0E070003, Variant::FromBytes("not a number"));
  const std::string fresh = (dir_ / "new.msg").string();
  EXPECT_THROW(message.Properties().SaveToMsg(fresh, true), kx::Exception);
  // Nothing may remain, neither the target nor a temporary file under another name.
  EXPECT_TRUE(Names().empty());

  const std::string old = (dir_ / "old.msg").string();
  { TFileStream(old, FileMode::kCreate).WriteBytes("old bytes"); }
  EXPECT_THROW(message.Properties().SaveToMsg(old, true), kx::Exception);
  // An existing target must keep its bytes, so it may not be emptied or overwritten before the new
  // content has been written in full.
  EXPECT_EQ(ReadWholeFile(old), "old bytes");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.msg"});
}

TEST_F(MsgWriterFileTest, FolderThatDoesNotExistRaises) {
  TKXMessage message;
  AddTopLevel(message.Properties());
  // Missing folders are not created on the way. The caller gets the specific error for a file that
  // cannot be created.
  EXPECT_THROW(message.Properties().SaveToMsg((dir_ / "no" / "a.msg").string(), true),
               EFCreateError);
}

}  // namespace
}  // namespace kx
