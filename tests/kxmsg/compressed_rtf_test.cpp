// The compressed RTF body: decoding the LZFu and MELA stream forms, damaged streams, the
// compressor and the uncompressed encoding the MSG writer uses, and which stream a body
// read from a file is written back as.
#include "kxmsg/compressed_rtf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kxmsg/property.h"
#include "platform/stream.h"
#include "tests/support/rtf_stream.h"

namespace kx {
namespace {

std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '\n') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The two worked examples of the published format.
const std::string kExample1 =
    Hex("2d 00 00 00 2b 00 00 00 4c 5a 46 75 f1 c5 c7 a7"
        "03 00 0a 00 72 63 70 67 31 32 35 42 32 0a f3 20"
        "68 65 6c 09 00 20 62 77 05 b0 6c 64 7d 0a 80 0f"
        "a0");
const std::string kText1 = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
const std::string kExample2 =
    Hex("1a 00 00 00 1c 00 00 00 4c 5a 46 75 e2 d4 4b 51"
        "41 00 04 20 57 58 59 5a 0d 6e 7d 01 0e b0");
const std::string kText2 = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

std::string Header(uint32_t comp_size, uint32_t raw_size, uint32_t magic, uint32_t crc = 0) {
  std::string out;
  for (uint32_t v : {comp_size, raw_size, magic, crc}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  return out;
}

// A whole stream: header with COMPSIZE counted from the data, then the data.
std::string WithHeader(uint32_t raw_size, uint32_t magic, const std::string& data) {
  return Header(static_cast<uint32_t>(data.size()) + 12, raw_size, magic) + data;
}

std::string Decode(std::string_view stream, uint8_t* kind_out = nullptr,
                   int64_t* size_out = nullptr) {
  uint8_t kind = kRtfKindNone;
  int64_t value_size = -1;
  std::string text = DecompressRtfStream(stream, kind, value_size);
  if (kind_out) *kind_out = kind;
  if (size_out) *size_out = value_size;
  return text;
}

// A property loaded from a stream positioned at 0, with the stream size as the byte count:
// by ReadValue, or keeping its stream as the MSG reader loads one.
struct Loaded {
  TMSGProperties list{nullptr};
  TMSGPropertyCompressedRTF* property = list.AddItemOf<TMSGPropertyCompressedRTF>();

  explicit Loaded(const std::string& stream_bytes, int32_t size_before = 0,
                  bool keep_stream = false) {
    property->SetTagID(0x10090102);
    property->SetValueSize(size_before);
    TMemoryStream stream(stream_bytes);
    const auto size = static_cast<int64_t>(stream_bytes.size());
    if (keep_stream) {
      property->ReadStream(stream, size);
    } else {
      property->ReadValue(stream, size);
    }
  }

  // What the MSG writer writes for the body.
  std::string Written(RtfStreamForm form = RtfStreamForm::kCompressed) const {
    TMemoryStream out;
    property->Encode(out, form);
    return out.TakeBytes();
  }
};

TEST(CompressedRtf, WorkedExamplesDecodeExactly) {
  struct Case {
    const std::string& stream;
    const std::string& text;
  };
  for (const Case& c : {Case{kExample1, kText1}, Case{kExample2, kText2}}) {
    uint8_t kind;
    int64_t value_size;
    EXPECT_EQ(Decode(c.stream, &kind, &value_size), c.text);
    EXPECT_EQ(kind, kRtfKindCompressed);
    EXPECT_EQ(value_size, 2 * static_cast<int64_t>(c.text.size()));  // twice RAWSIZE

    Loaded loaded(c.stream);
    EXPECT_EQ(loaded.property->Value().Bytes(), c.text);
    EXPECT_EQ(loaded.property->ValueSize(), 2 * static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(loaded.property->StreamKind(), TMSGPropertyCompressedRTF::kKindCompressed);
  }
}

TEST(CompressedRtf, ShortStreamsHaveNoHeader) {
  for (size_t size : {1, 15, 16}) {
    std::string stream = kExample1.substr(0, size);
    Loaded loaded(stream);
    EXPECT_EQ(loaded.property->StreamKind(), TMSGPropertyCompressedRTF::kKindNone);
    EXPECT_EQ(loaded.property->Value().Bytes(), stream);
    EXPECT_EQ(loaded.property->ValueSize(), static_cast<int32_t>(size));
  }
}

TEST(CompressedRtf, MelaStreamsHoldTheTextAndEncodeBack) {
  const std::string text = "{\\rtf1 plain, not compressed}";
  std::string stream = Header(static_cast<uint32_t>(text.size()) + 12,
                              static_cast<uint32_t>(text.size()), kRtfMagicUncompressed) +
                       text;
  Loaded loaded(stream);
  EXPECT_EQ(loaded.property->StreamKind(), TMSGPropertyCompressedRTF::kKindUncompressed);
  EXPECT_EQ(loaded.property->Value().Bytes(), text);
  EXPECT_EQ(loaded.property->ValueSize(), 2 * static_cast<int32_t>(text.size()));

  TMemoryStream out;
  EXPECT_EQ(loaded.property->Encode(out, RtfStreamForm::kUncompressed),
            static_cast<int64_t>(text.size() + 16));
  EXPECT_EQ(out.Bytes(), Header(static_cast<uint32_t>(text.size()) + 12,
                                static_cast<uint32_t>(text.size()), kRtfMagicUncompressed, 0) +
                             text);
  // And what was written reads back the same.
  Loaded again(out.Bytes());
  EXPECT_EQ(again.property->Value().Bytes(), text);
}

TEST(CompressedRtf, StoredStreamGoesBackAsReadWhileTheValueIsUnchanged) {
  struct Case {
    const char* what;
    std::string stream;
    bool compressed;
  } cases[] = {
      {"compressed by another program", test::LiteralsOnlyRtfStream(kText1), true},
      {"the published example", kExample1, true},
      {"uncompressed, RAWSIZE past its end, a CRC",
       Header(100, 30, kRtfMagicUncompressed, 0xDEADBEEF) + "abcdef", false},
      {"cut short", kExample1.substr(0, 30), true},
      {"no known magic", Header(20, 4, 0x12345678) + "payload", false},
      {"too short for a header", "{\\rtf1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded(c.stream, 0, true);
    EXPECT_EQ(loaded.property->StoredStream(), c.stream);
    std::string scratch;
    const std::string_view bytes =
        loaded.property->StreamBytes(RtfStreamForm::kCompressed, scratch);
    EXPECT_EQ(bytes, c.stream);
    EXPECT_EQ(bytes.data(), loaded.property->StoredStream().data());  // handed out, not copied
    // The uncompressed form asked for: a compressed stream is written so, any other goes
    // back as read.
    EXPECT_EQ(loaded.Written(RtfStreamForm::kUncompressed),
              c.compressed ? EncodeRtfStream(loaded.property->Value().Bytes()) : c.stream);
  }
}

TEST(CompressedRtf, ChangedValueIsCompressedAfresh) {
  Loaded loaded(test::LiteralsOnlyRtfStream(kText1), 0, true);
  const std::string stored = loaded.property->StoredStream();
  loaded.property->SetValue(Variant::FromBytes(kText2));
  EXPECT_EQ(loaded.Written(), CompressRtfStream(kText2));
  EXPECT_EQ(loaded.Written(RtfStreamForm::kUncompressed), EncodeRtfStream(kText2));
  // One byte off is a change too.
  std::string one_off = kText1;
  one_off[20] ^= 1;
  loaded.property->SetValue(Variant::FromBytes(one_off));
  EXPECT_EQ(loaded.Written(), CompressRtfStream(one_off));
  // UTF-16 text goes out as its 8-bit form.
  loaded.property->SetValue(Variant::FromText(u"{\\rtf1 wide}"));
  EXPECT_EQ(loaded.Written(), CompressRtfStream("{\\rtf1 wide}"));
  // The text read, set again: unchanged is judged by the text, not by the value object.
  loaded.property->SetValue(Variant::FromBytes(kText1));
  EXPECT_EQ(loaded.Written(), stored);
  // A new kind says the stream is no longer the one read.
  loaded.property->SetStreamKind(TMSGPropertyCompressedRTF::kKindUncompressed);
  EXPECT_EQ(loaded.Written(), CompressRtfStream(kText1));
}

TEST(CompressedRtf, BodyWithoutItsStreamIsEncodedInTheFormAskedFor) {
  // Read by ReadValue (as the TNEF reader reads one), read again so after ReadStream, and
  // made in code without a kind: nothing stored, the value encoded.
  Loaded by_value(kExample1);
  Loaded read_again(kExample2, 0, true);
  TMemoryStream again(kExample1);
  read_again.property->ReadValue(again, static_cast<int64_t>(kExample1.size()));
  Loaded built("");
  built.property->SetValue(Variant::FromBytes(kText1));
  for (const Loaded* loaded : {&by_value, &read_again, &built}) {
    EXPECT_TRUE(loaded->property->StoredStream().empty());
    EXPECT_EQ(loaded->Written(), CompressRtfStream(kText1));
    EXPECT_EQ(loaded->Written(RtfStreamForm::kUncompressed), EncodeRtfStream(kText1));
  }
}

TEST(CompressedRtf, MelaTextStopsAtTheBytesPresent) {
  // RAWSIZE beyond the end of the stream (writers pad it): no zeros are made up, and the
  // recorded size is still twice RAWSIZE.
  std::string stream = Header(100, 30, kRtfMagicUncompressed) + "abcdef";
  int64_t value_size;
  EXPECT_EQ(Decode(stream, nullptr, &value_size), "abcdef");
  EXPECT_EQ(value_size, 60);
  Loaded loaded(stream);
  EXPECT_EQ(loaded.property->Value().Bytes(), "abcdef");
  EXPECT_EQ(loaded.property->ValueSize(), 60);
  // Zero bytes that are in the stream stay.
  EXPECT_EQ(Decode(Header(100, 30, kRtfMagicUncompressed) + std::string("ab\0\0", 4)),
            std::string("ab\0\0", 4));
  // Longer than RAWSIZE: the rest is not part of the text.
  stream = Header(100, 3, kRtfMagicUncompressed) + "abcdef";
  EXPECT_EQ(Decode(stream), "abc");
}

TEST(CompressedRtf, RawSizeZeroLeavesValueSizeAlone) {
  for (uint32_t magic : {kRtfMagicCompressed, kRtfMagicUncompressed}) {
    Loaded loaded(WithHeader(0, magic, "\x01\x02\x03\x04\x05"), 1234);
    EXPECT_TRUE(loaded.property->Value().Bytes().empty());
    EXPECT_EQ(loaded.property->ValueSize(), 1234);
  }
}

TEST(CompressedRtf, FirstReferenceCopiesFromTheInitialDictionary) {
  // Control byte 0x01: one reference, offset 0 length 2 -> "{\".
  std::string stream = WithHeader(2, kRtfMagicCompressed, std::string("\x01\x00\x00", 3));
  EXPECT_EQ(Decode(stream), "{\\");
  // A reference one byte behind the write position reads what it is writing: a run.
  stream = WithHeader(5, kRtfMagicCompressed,
                      std::string("\x02"
                                  "A"
                                  "\x0C\xF3",
                                  4));
  EXPECT_EQ(Decode(stream), "AAAAA");
}

TEST(CompressedRtf, UnknownMagicKeepsTheBytes) {
  std::string stream = Header(20, 4, 0x12345678) + "payload";
  uint8_t kind;
  int64_t value_size;
  std::string text = Decode(stream, &kind, &value_size);
  EXPECT_EQ(kind, kRtfKindNone);
  EXPECT_EQ(value_size, static_cast<int64_t>(stream.size()));
  EXPECT_EQ(text, "payload" + std::string(16, '\0'));

  Loaded loaded(stream);
  EXPECT_EQ(loaded.property->Value().Bytes(), text);
  EXPECT_EQ(loaded.property->ValueSize(), static_cast<int32_t>(stream.size()));
}

TEST(CompressedRtf, TruncatedStreamsGivePrefixes) {
  for (const auto& [stream, text] : {std::pair{kExample1, kText1}, std::pair{kExample2, kText2}}) {
    for (size_t cut = 17; cut < stream.size(); ++cut) {
      std::string got = Decode(stream.substr(0, cut));
      EXPECT_LE(got.size(), text.size()) << cut;
      EXPECT_EQ(got, text.substr(0, got.size())) << cut;
    }
  }
  // COMPSIZE shorter than the stream ends the data early, as a cut would.
  std::string shortened = kExample1;
  shortened[0] = 20;  // data ends at byte 24
  EXPECT_EQ(Decode(shortened), Decode(kExample1.substr(0, 24)));
  // RAWSIZE shorter than the text cuts it.
  std::string capped = kExample1;
  capped[4] = 10;
  EXPECT_EQ(Decode(capped), kText1.substr(0, 10));
}

TEST(CompressedRtf, HugeRawSizeWithTinyDataStaysSmall) {
  // 4 GB claimed, 5 bytes of data: the output is what the data produces, and nothing
  // near RAWSIZE is allocated (a failure here would be an out-of-memory abort).
  std::string stream =
      WithHeader(0xFFFFFFFF, kRtfMagicCompressed, std::string("\xFF\x00\x0F\x00\x0F\x00", 6));
  int64_t value_size;
  std::string text = Decode(stream, nullptr, &value_size);
  EXPECT_EQ(text.size(), 34u);  // two references of 17 bytes; the last byte is half of one
  EXPECT_EQ(value_size, 2 * int64_t{0xFFFFFFFF});

  std::string mela = WithHeader(0xFFFFFFFF, kRtfMagicUncompressed, "abc");
  EXPECT_EQ(Decode(mela), "abc");
}

// The fixed text the format's dictionary starts with.
const std::string kInitial =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

// The decoder as the format describes it: a 4096-byte ring that starts with the fixed text,
// written and read one byte at a time. The library's decoder copies from its output
// instead; on any input the two must agree.
std::string RingDecode(std::string_view data, uint64_t raw_size) {
  unsigned char ring[4096] = {};
  std::memcpy(ring, kInitial.data(), kInitial.size());
  size_t write = kInitial.size();
  const uint64_t limit = std::min<uint64_t>(raw_size, data.size() * 8);
  std::string out;
  auto put = [&](unsigned char c) {
    if (out.size() >= limit) return;
    ring[write] = c;
    write = (write + 1) % 4096;
    out.push_back(static_cast<char>(c));
  };
  size_t pos = 0;
  while (pos < data.size()) {
    unsigned control = static_cast<unsigned char>(data[pos++]);
    for (int bit = 0; bit < 8 && pos < data.size(); ++bit, control >>= 1) {
      if ((control & 1) == 0) {
        put(static_cast<unsigned char>(data[pos++]));
      } else if (data.size() - pos < 2) {
        pos = data.size();
      } else {
        const unsigned word =
            static_cast<unsigned char>(data[pos]) << 8 | static_cast<unsigned char>(data[pos + 1]);
        pos += 2;
        for (unsigned k = 0; k < (word & 0xF) + 2; ++k) put(ring[((word >> 4) + k) % 4096]);
      }
    }
  }
  return out;
}

TEST(CompressedRtf, DecodesAsTheDictionaryRingOnAnyInput) {
  // Random streams reach every path: references into the fixed text and the zeros after
  // it, to the slot being written (4096 back), overlapping copies at every distance, and
  // RAWSIZE cutting a reference short. Offsets are drawn near the write position half the
  // time, where short distances are.
  uint32_t x = 12345;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int round = 0; round < 400; ++round) {
    std::string data;
    const size_t size = 1 + next() % (round < 200 ? 64 : 6000);
    size_t written = 207;
    while (data.size() < size) {
      const auto control = static_cast<unsigned char>(next() % (round % 4 == 0 ? 256 : 64));
      data.push_back(static_cast<char>(control));
      for (int bit = 0; bit < 8; ++bit) {
        if (((control >> bit) & 1) == 0) {
          data.push_back(static_cast<char>(next() % 4 == 0 ? 'a' : next()));
          ++written;
          continue;
        }
        const unsigned length = next() % 16;
        const unsigned offset =
            next() % 2 == 0 ? (written - 1 - next() % 20) % 4096 : next() % 4096;
        data.push_back(static_cast<char>(offset >> 4));
        data.push_back(static_cast<char>((offset & 0xF) << 4 | length));
        written += length + 2;
      }
    }
    data.resize(size);  // may cut a reference in half
    for (uint64_t raw_size : {uint64_t{0}, uint64_t{1}, uint64_t{size / 2 + 7}, uint64_t{size * 3},
                              uint64_t{0xFFFFFFFF}}) {
      const std::string stream =
          WithHeader(static_cast<uint32_t>(raw_size), kRtfMagicCompressed, data);
      ASSERT_EQ(Decode(stream), RingDecode(data, raw_size))
          << "round " << round << " raw size " << raw_size;
    }
  }
}

// What a compressed stream's data holds, read as the format describes it (as RingDecode,
// but ending where the data says: at the reference to the slot about to be written).
struct Walked {
  std::string text;
  bool ended = false;     // by the end reference
  size_t after_end = 0;   // data bytes after the end reference
  size_t references = 0;  // before the end
  size_t longest = 0;     // the longest reference
  size_t wrapping = 0;    // references whose source runs from slot 4095 on to slot 0
};

Walked Walk(std::string_view data) {
  unsigned char ring[4096] = {};
  std::memcpy(ring, kInitial.data(), kInitial.size());
  size_t write = kInitial.size();
  Walked walked;
  size_t pos = 0;
  while (pos < data.size() && !walked.ended) {
    unsigned control = static_cast<unsigned char>(data[pos++]);
    for (int bit = 0; bit < 8 && pos < data.size(); ++bit, control >>= 1) {
      if ((control & 1) == 0) {
        ring[write] = static_cast<unsigned char>(data[pos++]);
        walked.text.push_back(static_cast<char>(ring[write]));
        write = (write + 1) % 4096;
        continue;
      }
      if (data.size() - pos < 2) return walked;
      const unsigned word =
          static_cast<unsigned char>(data[pos]) << 8 | static_cast<unsigned char>(data[pos + 1]);
      pos += 2;
      const size_t offset = word >> 4;
      const size_t length = (word & 0xF) + 2;
      if (offset == write) {
        walked.ended = true;
        walked.after_end = data.size() - pos;
        break;
      }
      ++walked.references;
      walked.longest = std::max(walked.longest, length);
      if (offset + length > 4096) ++walked.wrapping;
      for (size_t k = 0; k < length; ++k) {
        ring[write] = ring[(offset + k) % 4096];
        walked.text.push_back(static_cast<char>(ring[write]));
        write = (write + 1) % 4096;
      }
    }
  }
  return walked;
}

uint32_t Le32At(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// RTF as mail programs write it, `size` bytes or a little more: font and colour tables,
// then paragraphs of words in formatting groups.
std::string RtfText(size_t size) {
  static const char* const kWords[] = {"meeting", "agenda", "report", "review",  "budget",
                                       "team",    "update", "Monday", "invoice", "draft"};
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
      "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n";
  uint32_t x = 2024;
  while (rtf.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) % 10];
    switch ((x >> 8) % 8) {
      case 0:
        rtf += std::string("{\\b ") + word + "} ";
        break;
      case 1:
        rtf += std::to_string(x % 10000) + " ";
        break;
      case 2:
        rtf += ".\\par\r\n\\pard\\plain\\f0\\fs20 ";
        break;
      default:
        rtf += std::string(word) + " ";
    }
  }
  return rtf + "}";
}

TEST(CompressedRtf, CompressedStreamsDecodeBackWhateverTheText) {
  std::string random(20000, '\0');
  uint32_t x = 99;
  for (char& c : random) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  // Over twice the dictionary of one 21-byte unit: references at that distance all along,
  // some of them with their source on both sides of the dictionary's last slot.
  std::string periodic;
  while (periodic.size() < 9000) periodic += "{\\f1 column one}\\tab ";
  struct Case {
    const char* what;
    std::string text;
    size_t most;          // the stream is at most this long
    bool needs_longest;   // references of 17 bytes, the most one can copy
    bool needs_wrapping;  // references whose source runs on over the dictionary's end
  } cases[] = {
      {"empty", "", 19, false, false},
      {"one byte", "x", 20, false, false},
      {"first worked example", kText1, kExample1.size() + 2, false, false},
      {"random bytes: no match to find", random, random.size() * 9 / 8 + 19, false, false},
      {"one byte 5000 times", std::string(5000, 'a'), 700, true, false},
      {"three bytes again and again",
       [] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += "ab\\";
         return text;
       }(),
       1200, true, false},
      {"periodic text across the dictionary's end", periodic, periodic.size() / 5, true, true},
      {"RTF of ten dictionaries", RtfText(41000), 41000 / 3, true, true},
      {"zero bytes", std::string(100, '\0'), 40, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = CompressRtfStream(c.text);
    ASSERT_GE(stream.size(), kRtfHeaderSize);
    const std::string_view data = std::string_view(stream).substr(kRtfHeaderSize);
    EXPECT_EQ(Le32At(stream, 0), stream.size() - 4);  // COMPSIZE counts from RAWSIZE on
    EXPECT_EQ(Le32At(stream, 4), c.text.size());
    EXPECT_EQ(stream.substr(8, 4), "LZFu");
    EXPECT_EQ(Le32At(stream, 12), RtfCrc32(data));
    EXPECT_LE(stream.size(), c.most);
    EXPECT_LE(stream.size(), c.text.size() + c.text.size() / 8 + 19);

    EXPECT_EQ(Decode(stream), c.text);
    const Walked walked = Walk(data);
    EXPECT_TRUE(walked.ended);
    EXPECT_EQ(walked.after_end, 0u);
    EXPECT_EQ(walked.text, c.text);
    if (c.needs_longest) {
      EXPECT_EQ(walked.longest, 17u);
    }
    if (c.needs_wrapping) {
      EXPECT_GT(walked.wrapping, 0u);
    }
  }
}

TEST(CompressedRtf, CompressedStreamsDecodeBackAtEveryLengthNearTheFirstWrap) {
  // The compressor reads the first 4096 bytes of history from a buffer of its own, the
  // rest from the text; matches of a few letters end at, cross and follow that point,
  // and run to the very end of texts of every length around it.
  std::string letters;
  uint32_t x = 7;
  while (letters.size() < 4200) {
    x = x * 1103515245u + 12345u;
    letters.push_back("ab{\\ "[(x >> 16) % 5]);
  }
  for (size_t size = 4040; size <= 4140; ++size) {
    const std::string text = letters.substr(0, size);
    const std::string stream = CompressRtfStream(text);
    ASSERT_EQ(Decode(stream), text) << size;
    const Walked walked = Walk(std::string_view(stream).substr(kRtfHeaderSize));
    ASSERT_TRUE(walked.ended) << size;
    ASSERT_EQ(walked.text, text) << size;
  }
}

TEST(CompressedRtf, CompressorFindsTheReferencesOfTheSecondWorkedExample) {
  // The published stream: the text from the initial dictionary, then "WXYZ" and one
  // reference that copies its own output.
  EXPECT_EQ(CompressRtfStream(kText2), kExample2);
}

TEST(CompressedRtf, RtfIsCompressedWell) {
  // Mail RTF repeats its control words at short distances: the greedy matcher finds them.
  const std::string text = RtfText(1 << 20);
  const std::string stream = CompressRtfStream(text);
  EXPECT_LT(stream.size(), text.size() / 4);
  EXPECT_EQ(Decode(stream), text);
}

TEST(CompressedRtf, ReferenceIntoTheHistoryRunsOnIntoItsOwnOutput) {
  // The first item reaches three bytes back, into the end of the fixed text ("\tx"), and
  // copies 17: after those three it reads what it is writing. Enough literals follow for
  // the decoder to take its unchecked path, as in a body of any length.
  std::string data("\x01\x0C\xCF", 3);  // offset 204, length 17
  data += "1234567";
  for (int i = 0; i < 4; ++i) data += std::string(1, '\0') + "abcdefgh";
  const std::string stream = WithHeader(100, kRtfMagicCompressed, data);
  EXPECT_EQ(Decode(stream).substr(0, 20), "\\tx\\tx\\tx\\tx\\tx\\t123");
  EXPECT_EQ(Decode(stream), RingDecode(data, 100));
}

TEST(CompressedRtf, RtfCrc32IsTheOneInOutlooksHeaders) {
  // Both published examples carry, in the header's last word, the CRC of the bytes after
  // the header; zlib's CRC-32 of the same bytes differs.
  for (std::string_view example : {std::string_view(kExample1), std::string_view(kExample2)}) {
    const auto* h = reinterpret_cast<const unsigned char*>(example.data()) + 12;
    const uint32_t stored = h[0] | h[1] << 8 | h[2] << 16 | static_cast<uint32_t>(h[3]) << 24;
    EXPECT_EQ(RtfCrc32(example.substr(16)), stored);
  }
  EXPECT_EQ(RtfCrc32(""), 0u);
  EXPECT_NE(RtfCrc32("123456789"), 0xCBF43926u);  // not zlib's
  EXPECT_EQ(RtfCrc32("6789", RtfCrc32("12345")), RtfCrc32("123456789"));
}

}  // namespace
}  // namespace kx
