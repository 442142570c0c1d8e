// What the readers say of damage they work around: each kind of damage gives a warning
// naming where it was found, a sound file gives none, and a new load starts afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "kxmsg/kxmsg.h"
#include "platform/stream.h"
#include "tests/support/eml_builder.h"
#include "tests/support/tnef_builder.h"

namespace kx {
namespace {

using test::TnefBuilder;
using test::TnefPropertyBlock;

std::string Joined(const LoadWarnings& warnings) {
  std::string text;
  for (const LoadWarning& w : warnings.Items()) text += FormatLoadWarning(w) + "\n";
  return text;
}

const LoadWarnings& LoadTnef(TKXTNEFFile& reader, const std::string& bytes) {
  TMemoryView view(bytes);
  reader.LoadFromStream(view);
  return reader.Warnings();
}

// A record (by default a message-level subject) whose checksum is one off.
std::string BadChecksumRecord(std::string_view data, uint8_t level = 1,
                              uint32_t attribute = test::tnef::kAttSubject) {
  return std::string(1, static_cast<char>(level)) + test::Le32(attribute) +
         test::Le32(static_cast<uint32_t>(data.size())) + std::string(data) +
         test::Le16(static_cast<uint16_t>(test::TnefChecksum(data) + 1));
}

TnefBuilder SoundTnef() {
  TnefPropertyBlock props;
  props.Unicode(0x0037001F, u"Hello");
  return std::move(TnefBuilder().Version().MessageProps(props).SimpleAttachment("a.txt", "data"));
}

TEST(LoadWarnings, TnefDamageIsToldWithItsOffset) {
  const std::string sound = SoundTnef().Bytes();
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;  // part of the one warning
  };
  TnefPropertyBlock short_block;
  short_block.Unicode(0x0037001F, u"Hello").SetCount(3);
  const Case cases[] = {
      {"bad checksum", TnefBuilder().Version().Raw(BadChecksumRecord("Hello")).Bytes(),
       "checksum 0x01F5 does not match the data (0x01F4)"},
      {"record cut by the end", sound.substr(0, sound.size() - 3),
       "the stream ends inside the record"},
      {"checksum cut by the end", sound.substr(0, sound.size() - 1),
       "the stream ends before the record's checksum"},
      {"garbage after the records", sound + "GARBAGE",
       "7 bytes after the last record are not read"},
      {"a line end after the records", sound + "\r\n",
       "2 bytes of line ends after the last record are not read"},
      {"property block shorter than its count",
       TnefBuilder().Version().MessageProps(short_block).Bytes(),
       "the property block ends after 1 of its 3 properties"},
  };
  for (const Case& c : cases) {
    TKXTNEFFile reader;
    const LoadWarnings& warnings = LoadTnef(reader, c.bytes);
    ASSERT_EQ(warnings.Items().size(), 1u) << c.what << "\n" << Joined(warnings);
    EXPECT_NE(warnings.Items()[0].what.find(c.expected), std::string::npos)
        << c.what << ": " << Joined(warnings);
    EXPECT_EQ(warnings.Items()[0].where.rfind("offset ", 0), 0u) << c.what;
  }
  TKXTNEFFile reader;
  EXPECT_TRUE(LoadTnef(reader, sound).Empty()) << Joined(reader.Warnings());
}

TEST(LoadWarnings, TnefChecksumHoldsForEveryLengthAndByte) {
  // The sum is taken in wide steps with a byte-wise tail, and in pieces while a value's
  // bytes are copied: lengths around the step and piece widths, bytes of 0xFF that carry
  // far past 16 bits, and a wrong sum found whatever the length, both for a value that is
  // copied (attachment data) and for a record that is only checked (a title).
  for (const size_t length :
       {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 65535, 65536, 65537, 200001}) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i % 7 == 0 ? 0xFF : i * 37);
    for (const uint32_t attribute : {test::tnef::kAttAttachData, test::tnef::kAttAttachTitle}) {
      TKXTNEFFile reader;
      const std::string sound =
          TnefBuilder()
              .Version()
              .Attachment(test::tnef::kAttAttachRendData, std::string(14, '\0'))
              .Attachment(attribute, data)
              .Bytes();
      EXPECT_TRUE(LoadTnef(reader, sound).Empty()) << length << ": " << Joined(reader.Warnings());
      if (attribute == test::tnef::kAttAttachData) {
        ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1) << length;
        TMemoryStream saved;
        reader.Properties().SaveAttachmentToStream(0, saved);
        EXPECT_TRUE(saved.Bytes() == data) << length;
      }
      const LoadWarnings& warnings =
          LoadTnef(reader, TnefBuilder()
                               .Version()
                               .Attachment(test::tnef::kAttAttachRendData, std::string(14, '\0'))
                               .Raw(BadChecksumRecord(data, 2, attribute))
                               .Bytes());
      ASSERT_EQ(warnings.Items().size(), 1u) << length << ": " << Joined(warnings);
      char expected[64];
      std::snprintf(expected, sizeof expected, "does not match the data (0x%04X)",
                    test::TnefChecksum(data));
      EXPECT_NE(warnings.Items()[0].what.find(expected), std::string::npos)
          << length << ": " << Joined(warnings);
    }
  }
}

// A record with any data and a checksum `off` from the right one.
std::string RecordWithChecksumOff(uint8_t level, uint32_t attribute, std::string_view data,
                                  int off) {
  return std::string(1, static_cast<char>(level)) + test::Le32(attribute) +
         test::Le32(static_cast<uint32_t>(data.size())) + std::string(data) +
         test::Le16(static_cast<uint16_t>(test::TnefChecksum(data) + off));
}

TEST(LoadWarnings, TnefPropertyBlockChecksumCoversEveryByte) {
  // Large values of a property block are summed as they are copied out and the bytes
  // around them as the block is read: a sound block of large and small values, at each
  // level, gives no warning, a sum one off gives the one warning with the data's true sum,
  // and a block cut short of its count says so after the checksum, as any record would.
  auto bytes_of = [](size_t length, int seed) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(0x80 | (i * 31 + seed));
    return data;
  };
  for (const size_t length : {size_t{255}, size_t{256}, size_t{1000}, size_t{70001}}) {
    TnefPropertyBlock block;
    block.Int32(0x0E200003, 0x7F7F7F7F)
        .String(0x37010102, bytes_of(length, 1))
        .String(0x3707001E, test::Cstr("name.bin"))
        .Object(0x3701000D, test::SampleGuid(), bytes_of(length + 3, 2))
        .String(0x1000001E, bytes_of(length + 1, 3))
        .String(0x3704001E, test::Cstr("x"));
    const std::string data = block.Bytes();
    TnefPropertyBlock short_block = block;
    short_block.SetCount(9);
    const std::string cut = short_block.Bytes();
    for (const uint8_t level : {uint8_t{1}, uint8_t{2}}) {
      const uint32_t attribute = level == 1 ? test::tnef::kAttMsgProps : test::tnef::kAttAttachment;
      auto load = [&](TKXTNEFFile& reader, std::string_view block_data, int off) {
        TnefBuilder builder;
        builder.Version();
        if (level == 2) builder.Attachment(test::tnef::kAttAttachRendData, std::string(14, '\0'));
        builder.Raw(RecordWithChecksumOff(level, attribute, block_data, off));
        return Joined(LoadTnef(reader, builder.Bytes()));
      };
      const std::string what = std::to_string(length) + " at level " + std::to_string(level);
      TKXTNEFFile reader;
      EXPECT_EQ(load(reader, data, 0), "") << what;
      const TMSGProperties& list =
          level == 1 ? reader.Properties() : reader.Properties().Items(0)->SubProperties();
      ASSERT_EQ(list.Count(), 6) << what;
      EXPECT_TRUE(list.Items(1)->Value().Bytes() == bytes_of(length, 1)) << what;
      EXPECT_TRUE(list.Items(3)->Value().Bytes() == bytes_of(length + 3, 2)) << what;
      EXPECT_TRUE(list.Items(4)->Value().Bytes() == bytes_of(length + 1, 3)) << what;

      char sum_text[64];
      std::snprintf(sum_text, sizeof sum_text, "does not match the data (0x%04X)",
                    test::TnefChecksum(data));
      const std::string one_off = load(reader, data, 1);
      EXPECT_NE(one_off.find(sum_text), std::string::npos) << what << ": " << one_off;
      EXPECT_EQ(std::count(one_off.begin(), one_off.end(), '\n'), 1) << what << ": " << one_off;

      const std::string short_off = load(reader, cut, -1);
      const size_t checksum_at = short_off.find("checksum");
      const size_t short_at = short_off.find("ends after 6 of its 9 properties");
      EXPECT_NE(checksum_at, std::string::npos) << what << ": " << short_off;
      EXPECT_NE(short_at, std::string::npos) << what << ": " << short_off;
      EXPECT_LT(checksum_at, short_at) << what << ": " << short_off;
    }
  }
}

TEST(LoadWarnings, TnefMessageSectionThatDoesNotReadIsTold) {
  // A version the reader does not know: the load goes on, and says what it could not read.
  const std::string bytes =
      TnefBuilder().Version(0x00020000).SimpleAttachment("a.txt", "x").Bytes();
  TKXTNEFFile reader;
  const LoadWarnings& warnings = LoadTnef(reader, bytes);
  ASSERT_FALSE(warnings.Empty());
  EXPECT_EQ(warnings.Items()[0].where, "offset 6");
  EXPECT_EQ(warnings.Items()[0].what, "the message attributes do not read: Invalid sequence");
}

TEST(LoadWarnings, EmlDamageIsToldWithItsLine) {
  const struct {
    const char* what;
    const char* text;
    const char* where;
    const char* expected;
  } cases[] = {
      {"no closing boundary",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\n--b\n\nsecond\n", "end of file",
       "the multipart with boundary \"b\" ends without its closing line"},
      {"inner multipart ended by the outer one",
       "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; "
       "boundary=i\n\n--i\n\ntext\n--o\n\nnext\n--o--\n",
       "line 9", "boundary \"i\" ends without its closing line"},
      {"multipart without boundary", "Subject: x\nContent-Type: multipart/mixed\n\nbody\n",
       "line 1", "multipart/mixed names no boundary; it is read as one text"},
      {"no header at all", "just text\nmore text\n", "line 1",
       "the block starts with a line that is no header"},
      {"header block cut by a non-header", "Subject: x\nFrom: a@b\nthis is no header\n\nbody\n",
       "line 3", "a line that is no header ends the header block"},
  };
  for (const auto& c : cases) {
    TKXEMLFile reader;
    test::LoadEml(reader, test::Crlf(c.text));
    const LoadWarnings& warnings = reader.Warnings();
    ASSERT_EQ(warnings.Items().size(), 1u) << c.what << "\n" << Joined(warnings);
    EXPECT_EQ(warnings.Items()[0].where, c.where) << c.what;
    EXPECT_NE(warnings.Items()[0].what.find(c.expected), std::string::npos)
        << c.what << ": " << Joined(warnings);
  }
  TKXEMLFile reader;
  test::LoadEml(reader, test::Crlf("Subject: x\nContent-Type: multipart/mixed; boundary=b\n\n"
                                   "--b\n\nfirst\n--b--\n"));
  EXPECT_TRUE(reader.Warnings().Empty()) << Joined(reader.Warnings());
}

TEST(LoadWarnings, EachLoadStartsAfreshAndTheCountIsCapped) {
  TKXTNEFFile reader;
  const std::string garbage = SoundTnef().Bytes() + "GARBAGE";
  EXPECT_EQ(LoadTnef(reader, garbage).Total(), 1u);
  EXPECT_EQ(LoadTnef(reader, garbage).Total(), 1u);  // not 2: the second load starts afresh
  reader.Clear();
  EXPECT_TRUE(reader.Warnings().Empty());

  // Every record with a wrong checksum: far more findings than are kept.
  TnefBuilder many;
  many.Version();
  for (size_t i = 0; i < kMaxLoadWarnings + 50; ++i) many.Raw(BadChecksumRecord("x"));
  const LoadWarnings& warnings = LoadTnef(reader, many.Bytes());
  EXPECT_EQ(warnings.Items().size(), kMaxLoadWarnings);
  EXPECT_EQ(warnings.Dropped(), 50u);
  EXPECT_EQ(warnings.Total(), kMaxLoadWarnings + 50);
}

}  // namespace
}  // namespace kx
