// Each named limit, tried with an input just over it, and the memory a reader may take
// for a hostile input: never more than 4 times the input plus 1 MB, whatever its size
// fields say.
#include <gtest/gtest.h>

#include <string>

#include "alloc_tracker.h"
#include "kxmsg/compressed_rtf.h"
#include "kxmsg/eml_reader_internal.h"
#include "kxmsg/kxmsg.h"
#include "platform/cfb/cfb.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/tnef_builder.h"

namespace kx {
namespace {

using kx::testing::PeakExtraBytes;

constexpr size_t kSlack = 1 << 20;

using test::Le32;
using test::TnefBuilder;
namespace tnef = test::tnef;

// Peak bytes a reader allocates while loading `input`; a load that fails is fine here.
template <class Reader>
size_t PeakOfLoad(const std::string& input) {
  return PeakExtraBytes([&] {
    Reader reader;
    TMemoryView view(input);
    try {
      reader.LoadFromStream(view);
    } catch (const Exception&) {
    }
  });
}

// Depth of the deepest node below a list (a list with items has depth 1).
int TreeDepth(const TMSGProperties& list) {
  int deepest = 0;
  for (const auto& node : list) deepest = std::max(deepest, 1 + TreeDepth(node->SubProperties()));
  return deepest;
}

TEST(LimitsTest, StorageNestingJustOverTheLimitIsNotWalked) {
  for (int levels : {limits::kMaxStorageDepth, limits::kMaxStorageDepth + 1}) {
    auto file = cfb::CompoundFile::CreateMemory();
    std::vector<std::unique_ptr<cfb::Storage>> chain;
    cfb::Storage* current = &file->Root();
    for (int i = 0; i < levels; ++i) {
      chain.push_back(current->CreateStorage(u"level"));
      current = chain.back().get();
    }
    auto stream = current->CreateStream(u"__substg1.0_0037001E");
    stream->Write("deep", 4);
    stream.reset();
    chain.clear();
    file->Commit();

    TKXMSGFile reader;
    TMemoryView input(file->Bytes());
    reader.LoadFromStream(input);
    const TMSGProperty* subject = reader.Properties().FindProperty(0x0037001E, false, true);
    if (levels <= limits::kMaxStorageDepth) {
      ASSERT_NE(subject, nullptr) << levels;
      EXPECT_EQ(subject->Value().Bytes(), "deep");
    } else {
      EXPECT_EQ(subject, nullptr) << levels;
      EXPECT_EQ(TreeDepth(reader.Properties()), limits::kMaxStorageDepth + 1);
    }
  }
}

TEST(LimitsTest, MimeNestingJustOverTheLimitIsReadAsPlainParts) {
  // Every part declares a new boundary; past the limit a declared boundary is not taken.
  std::string eml = "Subject: nested\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
  const int levels = limits::kMaxMimeDepth + 1;
  for (int i = 0; i < levels; ++i) {
    eml += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=\"b" +
           std::to_string(i + 1) + "\"\r\n\r\n";
  }
  eml += "--b" + std::to_string(levels) + "\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n";
  TEmlReaderInternals reader;
  TMemoryView input(eml);
  reader.LoadFromStream(input);
  EXPECT_LE(reader.Boundaries().size(), static_cast<size_t>(limits::kMaxMimeDepth));
  EXPECT_EQ(reader.GetSubject(), u"nested");
}

TEST(LimitsTest, TnefRecordLengthBeyondTheInput) {
  std::string input =
      TnefBuilder().Version().RecordWithLength(1, tnef::kAttSubject, 0xFFFFFFF0u, "short").Bytes();
  size_t peak = PeakOfLoad<TKXTNEFFile>(input);
  EXPECT_LE(peak, 4 * input.size() + kSlack);
}

TEST(LimitsTest, TnefCountsAndValueLengthsBeyondTheRecord) {
  // A property block that claims 2^31 properties, each a string of 4 GB.
  std::string block =
      Le32(0x7FFFFFFF) + Le32(0x0037001E) + Le32(0x7FFFFFFF) + Le32(0xFFFFFFF0u) + "abc";
  std::string input = TnefBuilder()
                          .Version()
                          .Message(tnef::kAttMsgProps, block)
                          .Attachment(tnef::kAttAttachRendData, "")
                          .Attachment(tnef::kAttAttachment, block)
                          .Bytes();
  size_t peak = PeakOfLoad<TKXTNEFFile>(input);
  EXPECT_LE(peak, 4 * input.size() + kSlack);
}

TEST(LimitsTest, CompressedRtfRawSizeBeyondWhatTheDataCanProduce) {
  // COMPSIZE, RAWSIZE 4 GB - 1, "LZFu", CRC, then a few literals.
  std::string stream =
      Le32(24) + Le32(0xFFFFFFFFu) + "LZFu" + Le32(0) + std::string(1, '\0') + "abcdefgh" + "ijk";
  size_t peak = PeakExtraBytes([&] {
    uint8_t kind = 0;
    int64_t value_size = 0;
    std::string text = DecompressRtfStream(stream, kind, value_size);
    EXPECT_EQ(text.substr(0, 8), "abcdefgh");
  });
  // Compressed RTF may expand up to 8 times by design; the size field adds nothing.
  EXPECT_LE(peak, 8 * stream.size() + kSlack);
}

TEST(LimitsTest, CompoundFileStreamSizeBeyondItsChain) {
  // A v3 file whose one stream claims 4 GB but owns one sector.
  test::RawCompoundFile raw(3);
  uint32_t data = raw.AppendChain(std::string(512, 'x'));
  std::vector<test::RawDirEntry> entries(2);
  entries[0].name = u"Root Entry";
  entries[0].type = 5;
  entries[0].child = 1;
  entries[1].name = u"__substg1.0_37010102";
  entries[1].type = 2;
  entries[1].start = data;
  entries[1].size = 0xFFFFFFF0u;
  raw.first_directory = raw.AppendChain(test::EncodeDirectory(entries, raw.SectorSize()));
  std::string input = raw.Build();
  size_t peak = PeakOfLoad<TKXMSGFile>(input);
  EXPECT_LE(peak, 4 * input.size() + kSlack);
}

TEST(LimitsTest, EmlWithThousandsOfUnclosedBoundariesStaysSmall) {
  std::string eml = "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
  for (int i = 0; i < 20000; ++i) {
    eml += "--x\r\nContent-Type: multipart/mixed; boundary=\"y" + std::to_string(i) + "\"\r\n\r\n";
  }
  size_t peak = PeakExtraBytes([&] {
    TKXEMLFile reader;
    TMemoryView view(eml);
    reader.LoadFromStream(view);
  });
  // Each part becomes a container with its headers: a handful of copies of the input.
  EXPECT_LE(peak, 4 * eml.size() + 16 * kSlack);
}

TEST(LimitsTest, EmlOfLineBreaksOnlyStaysWithinFourTimesItsSize) {
  // Every byte a line: the line table, the body rebuilt with CR LF and its charset
  // conversion must stay small.
  for (const std::string header :
       {"Subject: breaks\r\n\r\n",
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"}) {
    for (const std::string unit : {"\n", "\r", "\n\r", "x\n", "\xC3\xA9\n"}) {
      std::string eml = header;
      while (eml.size() < (8u << 20)) eml += unit;
      const size_t peak = PeakOfLoad<TKXEMLFile>(eml);
      EXPECT_LE(peak, 4 * eml.size() + kSlack) << header << ::testing::PrintToString(unit);
    }
  }
}

// Inputs made of nothing but tiny elements: the tree grows by its nodes, at most
// kTreeBytesPerElement an element, while no single allocation passes the bound for size
// fields.
struct TreeGrowth {
  size_t peak;
  size_t largest;
};

template <class Reader>
TreeGrowth GrowthOfLoad(const std::string& input) {
  TreeGrowth growth{};
  growth.peak = PeakExtraBytes([&] {
    Reader reader;
    TMemoryView view(input);
    reader.LoadFromStream(view);
    growth.largest = kx::testing::LargestAllocation();
  });
  return growth;
}

void ExpectTreeGrowthWithin(const TreeGrowth& growth, size_t input_size, size_t elements) {
  const size_t bound = limits::kAllocationFactor * input_size + limits::kAllocationSlack;
  EXPECT_LE(growth.largest, bound);
  EXPECT_LE(growth.peak, bound + elements * limits::kTreeBytesPerElement);
}

TEST(LimitsTest, EmlOfTwentyThousandTinyPartsGrowsByItsNodesOnly) {
  constexpr size_t kParts = 20000;
  for (const std::string part :
       {"--x\r\n\r\n", "--x\r\n\r\nz\r\n", "--x\r\nContent-Type: text/plain\r\n\r\nz\r\n",
        "--x\r\nContent-Type: application/octet-stream; name=a\r\n\r\nz\r\n"}) {
    std::string eml = "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
    for (size_t i = 0; i < kParts; ++i) eml += part;
    ExpectTreeGrowthWithin(GrowthOfLoad<TKXEMLFile>(eml), eml.size(), kParts);
  }
}

TEST(LimitsTest, TnefOfOneHundredThousandTinyPropertiesGrowsByItsNodesOnly) {
  constexpr uint32_t kProperties = 100000;
  std::string block = Le32(kProperties);
  for (uint32_t i = 0; i < kProperties; ++i)
    block += Le32(((0x1000u + i % 0x6000u) << 16) | 0x0003u) + Le32(i);
  const std::string input = TnefBuilder().Version().Message(tnef::kAttMsgProps, block).Bytes();
  ExpectTreeGrowthWithin(GrowthOfLoad<TKXTNEFFile>(input), input.size(), kProperties);
}

}  // namespace
}  // namespace kx
