// Compound files written by us and read back: trees, names, sizes around the mini-stream
// cutoff, the DIFAT, directory order and the red-black tree our writer lays out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/cfb/cfb.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/le_bytes.h"

namespace kx::cfb {
namespace {

using Content = std::map<std::u16string, std::string>;

// Widens byte by byte, which is right for ASCII only.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The map holds storages as keys ending in a slash as well as streams, so comparing it with the
// input also checks empty storages and the nesting.
Content RoundTrip(const Content& content) {
  std::string bytes = test::WriteCompoundFile(content);
  auto file = CompoundFile::OpenMemory(bytes);
  return test::ReadWholeCompoundFile(*file);
}

// Reads four bytes at any offset, not just in the header; RawDirectory uses it for FAT links too.
// memcpy avoids an unaligned access, and the value is right on a little-endian machine. The caller
// must keep offset + 4 within the string.
uint32_t HeaderU32(const std::string& bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

TEST(CfbRoundTrip, TreeNamesAndBytesSurvive) {
  Content content = {
      {u"plain", "hello"},
      {u"empty", ""},
      {u"\x0001Ole10Native", test::PseudoRandomBytes(300, 1)},
      {u"__substg1.0_0037001F", test::PseudoRandomBytes(64, 2)},
      {u"Ünïcödé ✓", test::PseudoRandomBytes(100, 3)},
      {u"Кириллица", test::PseudoRandomBytes(5000, 4)},
      {u"日本語の名前", test::PseudoRandomBytes(10, 5)},
      {u"sub/", ""},
      {u"sub/inner", test::PseudoRandomBytes(4095, 6)},
      {u"sub/deeper/", ""},
      {u"sub/deeper/leaf", test::PseudoRandomBytes(4096, 7)},
      {u"sub/deeper/empty storage/", ""},
      {u"1234567890123456789012345678901",
       test::PseudoRandomBytes(4097, 8)},  // 31 units, the longest
  };
  EXPECT_EQ(RoundTrip(content), content);
}

TEST(CfbRoundTrip, AViewReadsTheCallersBytesAsACopyDoes) {
  const Content content = {{u"big", test::PseudoRandomBytes(9000, 3)},
                           {u"small", test::PseudoRandomBytes(100, 4)},
                           {u"sub/", ""},
                           {u"sub/inner", test::PseudoRandomBytes(5000, 5)}};
  // The view reads from this string, so it has to outlive `view` and stay unchanged.
  const std::string bytes = test::WriteCompoundFile(content);
  auto view = CompoundFile::OpenView(bytes);
  EXPECT_EQ(test::ReadWholeCompoundFile(*view),
            test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(bytes)));
  // Streams read in place: the big stream lies in whole sectors of the caller's bytes.
  const char* data = view->Root().OpenStream(u"big")->ContiguousData();
  // The pointer may be null when the stream does not lie in one run; then there is no address to
  // check. If there is one, it must point into the caller's string and not into a copy.
  if (data != nullptr) {
    EXPECT_GE(data, bytes.data());
    EXPECT_LT(data, bytes.data() + bytes.size());
  }
  EXPECT_EQ(view->Bytes(), bytes);
  // 100 bytes are less than the 512-byte header.
  EXPECT_THROW(CompoundFile::OpenView(std::string_view(bytes).substr(0, 100)), EStorageError);
}

TEST(CfbRoundTrip, FileAfterFileOnOneThreadReadsAsOnAFreshOne) {
  // A thread keeps a closed file's tables for the next: files of other shapes (many
  // entries, mini streams, a large FAT, a damaged chain) read one after another on one
  // thread give what each gives on a thread of its own.
  Content many;
  // i * 37 % 5000 runs from 0 to nearly 5000, so the streams fall on both sides of the 4096-byte
  // cutoff and this file fills the mini FAT as well as the FAT.
  for (int i = 0; i < 300; ++i) {
    many[u"s" + U16(std::to_string(i))] =
        test::PseudoRandomBytes(static_cast<size_t>(i * 37 % 5000), static_cast<uint32_t>(i));
  }
  const Content small = {{u"a", "x"}, {u"b", test::PseudoRandomBytes(100, 7)}};
  const Content large = {{u"big", test::PseudoRandomBytes(3u << 20, 8)}, {u"tiny", "t"}};
  std::vector<std::string> files = {test::WriteCompoundFile(many), test::WriteCompoundFile(small),
                                    test::WriteCompoundFile(large)};
  // The small file again, with its last mini-FAT sector pointing back to itself.
  std::string looping = files[1];
  // Header offset 0x3C holds the first mini FAT sector. Sector n starts at (n + 1) * 512, because
  // the header takes up the first 512 bytes.
  const uint32_t first_mini_fat = HeaderU32(looping, 0x3C);
  const size_t mini_fat = (size_t{first_mini_fat} + 1) * 512;
  std::memcpy(looping.data() + mini_fat, "\x00\x00\x00\x00", 4);  // sector 0 -> 0
  files.push_back(looping);

  // Turns the result, good or bad, into one string. A failure becomes its message, so the damaged
  // file can be compared like the others.
  auto read = [](const std::string& bytes) -> std::string {
    try {
      auto file = CompoundFile::OpenView(bytes);
      std::string out;
      for (const auto& [name, data] : test::ReadWholeCompoundFile(*file)) {
        out += std::string(name.begin(), name.end()) + "=" + std::to_string(data.size()) + ":" +
               data + ";";
      }
      return out;
    } catch (const EStorageError& error) {
      return std::string("error: ") + error.what();
    }
  };
  std::vector<std::string> alone;
  for (const std::string& bytes : files) {
    // Each file gets a new thread, which has no tables left from an earlier file. Joining at once
    // keeps `alone` in file order and free of simultaneous writes.
    std::thread([&] { alone.push_back(read(bytes)); }).join();
  }
  // The order puts large files before small ones and the damaged file, number 3, before both file
  // 0 and file 1, so leftovers of either kind would show up as a difference.
  for (const size_t i : {0, 1, 2, 3, 0, 3, 1, 2, 0}) EXPECT_EQ(read(files[i]), alone[i]) << i;
}

TEST(CfbRoundTrip, SizesAroundTheMiniStreamCutoff) {
  // Sizes at the edges of mini sectors, regular sectors and the 4096-byte cutoff.
  Content content;
  // 4095 is the largest size kept in the mini stream and 4096 the smallest in regular sectors.
  // 70000 bytes need 137 sectors, more than the 128 links one FAT sector holds.
  const size_t sizes[] = {1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8191, 8192, 70000};
  for (size_t size : sizes) {
    // The size is also the seed, so each stream has its own bytes and a mix-up between streams
    // would be noticed.
    content[u"s" + U16(std::to_string(size))] =
        test::PseudoRandomBytes(size, static_cast<uint32_t>(size));
  }
  EXPECT_EQ(RoundTrip(content), content);
}

TEST(CfbRoundTrip, ManyStreamsInManyStorages) {
  Content content;
  for (int s = 0; s < 20; ++s) {
    std::u16string dir = u"storage" + std::u16string(1, static_cast<char16_t>(u'A' + s)) + u"/";
    content[dir] = "";
    for (int i = 0; i < 60; ++i) {
      // 37 has no common factor with 1000, so the 60 names in a storage are all different. The
      // sizes i * 53 % 700 begin with an empty stream and stay in the mini stream.
      content[dir + u"stream_" + U16(std::to_string(i * 37 % 1000))] = test::PseudoRandomBytes(
          static_cast<size_t>(i * 53 % 700), static_cast<uint32_t>(s * 100 + i));
    }
  }
  EXPECT_EQ(RoundTrip(content), content);
}

TEST(CfbRoundTrip, BigStreamNeedsDifatSectors) {
  // 8 MiB in 512-byte sectors needs more than the 109 FAT sectors the header can list.
  Content content = {{u"big", test::PseudoRandomBytes(8u << 20, 9)}, {u"small", "x"}};
  std::string bytes = test::WriteCompoundFile(content);
  // 8 MiB are 16384 sectors, and at 128 links per FAT sector that takes 128 FAT sectors for the
  // stream alone. Those past the 109th have to be listed in a DIFAT sector.
  EXPECT_GT(HeaderU32(bytes, 44), 109u);  // FAT sectors
  EXPECT_GE(HeaderU32(bytes, 72), 1u);    // DIFAT sectors
  auto file = CompoundFile::OpenMemory(bytes);
  EXPECT_EQ(test::ReadWholeCompoundFile(*file), content);
}

TEST(CfbRoundTrip, EnumeratesShorterNamesFirstThenWithoutCase) {
  auto file = CompoundFile::CreateMemory();
  // Created out of order, so the listing cannot come out right by keeping the order of creation.
  for (const char16_t* name : {u"b", u"aa", u"C", u"A", u"Ab", u"ab_", u"é", u"Z"}) {
    file->Root().CreateStream(name);
  }
  auto names = [](Storage& storage) {
    std::vector<std::u16string> out;
    for (const auto& e : storage.EnumElements()) out.push_back(e.name);
    return out;
  };
  // é (U+00E9) upper-cases to U+00C9, after every ASCII letter.
  const std::vector<std::u16string> expected = {u"A", u"b", u"C", u"Z", u"é", u"aa", u"Ab", u"ab_"};
  // The order is checked on the file being written and, after Commit, on the one read back; both
  // must follow the same rule.
  EXPECT_EQ(names(file->Root()), expected);
  file->Commit();
  auto read = CompoundFile::OpenMemory(file->Bytes());
  EXPECT_EQ(names(read->Root()), expected);
}

TEST(CfbRoundTrip, CreatingAnExistingNameReplacesIt) {
  auto file = CompoundFile::CreateMemory();
  Storage& root = file->Root();
  root.CreateStream(u"Data")->Write("old", 3);
  root.CreateStream(u"data")->Write("new!", 4);  // names compare without case
  root.CreateStream(u"kind")->Write("stream", 6);
  // A storage can take the place of a stream whose name differs in case only. The expected tree
  // keeps the newer spelling each time, and nothing of the older element.
  root.CreateStorage(u"KIND")->CreateStream(u"x")->Write("1", 1);
  file->Commit();
  auto read = CompoundFile::OpenMemory(file->Bytes());
  Content expected = {{u"data", "new!"}, {u"KIND/", ""}, {u"KIND/x", "1"}};
  EXPECT_EQ(test::ReadWholeCompoundFile(*read), expected);
}

TEST(CfbRoundTrip, StreamWriteSeekAndReadBack) {
  auto file = CompoundFile::CreateMemory();
  auto stream = file->Root().CreateStream(u"s");
  stream->Write("abc", 3);
  // The write at 6 leaves bytes 3 to 5 unwritten and brings the size to 9. Writing "B" at position
  // 1 afterwards must replace one byte and not cut the stream there.
  stream->Seek(6);
  stream->Write("xyz", 3);  // the gap reads as zeros
  stream->Seek(1);
  stream->Write("B", 1);
  EXPECT_EQ(stream->Size(), 9u);
  // The position is 2 at this point, yet ReadAll returns the stream from its start. The explicit
  // length is needed because the expected text contains zero bytes.
  EXPECT_EQ(stream->ReadAll(), std::string("aBc\0\0\0xyz", 9));
  file->Commit();
  auto read = CompoundFile::OpenMemory(file->Bytes());
  auto in = read->Root().OpenStream(u"S");
  EXPECT_EQ(in->ReadAll(), std::string("aBc\0\0\0xyz", 9));
}

TEST(CfbRoundTrip, CommitAgainAfterMoreWrites) {
  auto file = CompoundFile::CreateMemory();
  file->Root().CreateStream(u"a")->Write("1", 1);
  file->Commit();
  // A copy of the first result, so that the later commit can be shown to add "b" while this one
  // still holds one stream.
  std::string first = file->Bytes();
  file->Root().CreateStream(u"b")->Write(test::PseudoRandomBytes(10000, 1).data(), 10000);
  file->Commit();
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(first)).size(), 1u);
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(file->Bytes())).size(), 2u);
}

TEST(CfbRoundTrip, EmptyFileIsValid) {
  auto file = CompoundFile::CreateMemory();
  // Nothing has been committed yet: a new memory file must already hold a valid empty compound
  // file.
  EXPECT_TRUE(CompoundFile::IsCompoundData(file->Bytes()));
  auto read = CompoundFile::OpenMemory(file->Bytes());
  EXPECT_TRUE(read->Root().EnumElements().empty());
  EXPECT_EQ(read->Root().Name(), u"Root Entry");
}

TEST(CfbRoundTrip, InvalidNamesAreRefused) {
  auto file = CompoundFile::CreateMemory();
  // Zero units and 32 units are the nearest invalid lengths. A directory entry has room for 32
  // units, one of which is the closing zero, so 31 is the most a name can have.
  for (const std::u16string& name : {std::u16string(), std::u16string(32, u'x')}) {
    try {
      file->Root().CreateStream(name);
      ADD_FAILURE() << "accepted a name of " << name.size() << " units";
    } catch (const EStorageError& error) {
      EXPECT_EQ(error.Code(), stg::kInvalidName);
    }
  }
}

TEST(CfbRoundTrip, MissingElementsRaiseFileNotFound) {
  auto file = CompoundFile::OpenMemory(test::WriteCompoundFile({{u"s", "1"}, {u"d/", ""}}));
  Storage& root = file->Root();
  // An element of the other type counts as missing: the last two calls use names that exist and
  // must still get the same code as unknown ones.
  std::vector<std::function<void()>> calls = {
      [&] { root.OpenStream(u"nope"); },
      [&] { root.OpenStorage(u"nope"); },
      [&] { root.OpenStorage(u"s"); },  // a stream is no storage
      [&] { root.OpenStream(u"d"); },
  };
  for (auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EStorageError& error) {
      EXPECT_EQ(error.Code(), stg::kFileNotFound);
    }
  }
}

TEST(CfbRoundTrip, OpenedFilesAreReadOnly) {
  auto file = CompoundFile::OpenMemory(test::WriteCompoundFile({{u"s", "1"}}));
  EXPECT_THROW(file->Root().CreateStream(u"t"), EStorageError);
  EXPECT_THROW(file->Root().CreateStorage(u"t"), EStorageError);
  auto stream = file->Root().OpenStream(u"s");
  EXPECT_THROW(stream->Write("x", 1), EStorageError);
  // Through the adapter, the same refused write has to surface as EWriteError.
  StreamAdapter adapter(*stream);
  EXPECT_THROW(adapter.Write("x", 1), EWriteError);
}

TEST(CfbRoundTrip, CopyToCopiesAWholeTree) {
  Content content = {{u"top", "t"},
                     {u"obj/", ""},
                     {u"obj/\x0001Ole", test::PseudoRandomBytes(20, 1)},
                     {u"obj/\x0001CompObj", test::PseudoRandomBytes(5000, 2)},
                     {u"obj/nested/", ""},
                     {u"obj/nested/x", test::PseudoRandomBytes(70, 3)}};
  auto source = CompoundFile::OpenMemory(test::WriteCompoundFile(content));

  auto whole = CompoundFile::CreateMemory();
  source->Root().CopyTo(whole->Root());
  whole->Commit();
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(whole->Bytes())), content);

  // One storage out on its own, as an embedded object is extracted.
  auto part = CompoundFile::CreateMemory();
  // Copies the children of "obj" and not "obj" itself, so they become top-level elements and the
  // expected paths lose the "obj/" prefix.
  source->Root().OpenStorage(u"obj")->CopyTo(part->Root());
  part->Commit();
  Content expected = {{u"\x0001Ole", test::PseudoRandomBytes(20, 1)},
                      {u"\x0001CompObj", test::PseudoRandomBytes(5000, 2)},
                      {u"nested/", ""},
                      {u"nested/x", test::PseudoRandomBytes(70, 3)}};
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(part->Bytes())), expected);
}

TEST(CfbRoundTrip, StreamAdapterReadsAndSeeks) {
  std::string data = test::PseudoRandomBytes(9000, 4);
  auto file = CompoundFile::OpenMemory(test::WriteCompoundFile({{u"s", data}}));
  auto stream = file->Root().OpenStream(u"s");
  StreamAdapter adapter(*stream);
  EXPECT_EQ(adapter.Size(), 9000);
  // Ten bytes before the end of 9000 is 8990, and ReadRest then moves to the end. The next seek
  // would land far below zero from there and must stop at 0 instead of failing.
  EXPECT_EQ(adapter.Seek(-10, SeekOrigin::kEnd), 8990);
  EXPECT_EQ(adapter.ReadRest(), data.substr(8990));
  EXPECT_EQ(adapter.Seek(-100000, SeekOrigin::kCurrent), 0);
  adapter.SetPosition(1000);
  EXPECT_EQ(adapter.ReadBytes(3000), data.substr(1000, 3000));
  // Our writer keeps a regular stream in one run, so the adapter can hand out its bytes.
  ASSERT_NE(adapter.Data(), nullptr);
  // The position is 4000 after the last read, but Data points to the start of the stream, so all
  // 9000 bytes can be compared.
  EXPECT_EQ(std::string(adapter.Data(), 9000), data);
}

TEST(CfbRoundTrip, ReadsInPiecesAcrossSectors) {
  std::string data = test::PseudoRandomBytes(100000, 5);
  auto file = CompoundFile::OpenMemory(test::WriteCompoundFile({{u"s", data}, {u"m", "mini"}}));
  auto stream = file->Root().OpenStream(u"s");
  std::string out;
  // 777 bytes do not fit evenly into 512-byte sectors, so the pieces begin and end at changing
  // places within a sector.
  char buffer[777];
  while (size_t got = stream->Read(buffer, sizeof buffer)) out.append(buffer, got);
  EXPECT_EQ(out, data);
  stream->Seek(99990);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 10u);
  // Seeking past the end is allowed; the read there returns 0 bytes and no error.
  stream->Seek(200000);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u);

  auto target = CompoundFile::CreateMemory();
  auto copy = target->Root().CreateStream(u"c");
  stream->Seek(500);
  // Copies from the current position, 500, and returns the number of bytes copied. The target is
  // read back without a commit.
  EXPECT_EQ(stream->CopyTo(*copy, 1000), 1000u);
  EXPECT_EQ(copy->ReadAll(), data.substr(500, 1000));
}

TEST(CfbRoundTrip, FilesOnDisk) {
  std::string path = ::testing::TempDir() + "cfb_roundtrip_file.cfb";
  {
    auto file = CompoundFile::CreateFile(path);
    // Nothing has been committed at this point, so CreateFile itself must have written a valid
    // empty file. The enclosing block closes the file before it is opened again for reading.
    EXPECT_TRUE(CompoundFile::IsCompoundFile(path));  // valid from the start
    file->Root().CreateStream(u"s")->Write("on disk", 7);
    file->Commit();
  }
  auto file = CompoundFile::OpenFile(path);
  EXPECT_EQ(file->Root().OpenStream(u"s")->ReadAll(), "on disk");
  std::remove(path.c_str());

  EXPECT_FALSE(CompoundFile::IsCompoundFile(path));
  try {
    CompoundFile::OpenFile(path);
    ADD_FAILURE();
  } catch (const EStorageError& error) {
    EXPECT_EQ(error.Code(), stg::kFileNotFound);
  }
  EXPECT_THROW(CompoundFile::CreateFile("/nonexistent-dir/x.cfb"), EStorageError);
}

TEST(CfbRoundTrip, HeaderTests) {
  std::string good = test::WriteCompoundFile({{u"s", "1"}});
  // Replaces as many bytes as it inserts, so all other offsets stay the same and each case differs
  // from the good file in one field only.
  auto patched = [&](size_t offset, std::string bytes) {
    std::string out = good;
    out.replace(offset, bytes.size(), bytes);
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  // Values with a zero byte need a std::string with an explicit length, or they would end at the
  // zero. The sector size is stored as a power of two: 0x0C means 4096 bytes, and 7 for the mini
  // sector means 128 instead of the required 64.
  const Case cases[] = {
      {"written by us", good, true},
      {"too short", good.substr(0, 511), false},
      {"signature", patched(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE0"), false},
      {"byte order", patched(28, "\xFF\xFE"), false},
      {"version 3 with 4096-byte sectors", patched(30, std::string("\x0C\x00", 2)), false},
      {"version 4 with 512-byte sectors", patched(26, std::string("\x04\x00", 2)), false},
      {"mini sector size", patched(32, std::string("\x07\x00", 2)), false},
      {"text", std::string(600, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompoundFile::IsCompoundData(c.bytes), c.valid) << c.what;
    if (!c.valid) {
      try {
        CompoundFile::OpenMemory(c.bytes);
        ADD_FAILURE() << c.what;
      } catch (const EStorageError& error) {
        // A bad header means that this is no compound file at all, which has a code of its own,
        // apart from the one for a damaged file.
        EXPECT_EQ(error.Code(), stg::kNotCompoundFile) << c.what;
      }
    }
  }
}

// --- The directory our writer lays out ------------------------------------------------

struct RawEntry {
  std::u16string name;
  // Colour 0 is red and 1 is black.
  uint8_t type, color;
  // Indexes into the directory; 0xFFFFFFFF means no entry.
  uint32_t left, right, child;
};

// Reads the directory of a file our writer made (one FAT sector suffices here).
std::vector<RawEntry> RawDirectory(const std::string& bytes) {
  // Offset 76 is the first slot of the header's FAT sector list and offset 48 the first directory
  // sector. With only that FAT sector read, the directory must lie within the first 128 sectors.
  uint32_t first_fat = HeaderU32(bytes, 76);
  uint32_t sector = HeaderU32(bytes, 48);
  std::vector<RawEntry> out;
  // 0xFFFFFFFE ends the chain. The guard stops the walk after 1000 sectors, should the links ever
  // run in a circle.
  for (int guard = 0; sector != 0xFFFFFFFE && guard < 1000; ++guard) {
    const char* base = bytes.data() + 512 + size_t{sector} * 512;
    for (int i = 0; i < 4; ++i) {
      const char* p = base + i * 128;
      RawEntry e;
      uint16_t length;
      std::memcpy(&length, p + 64, 2);
      // The stored length is in bytes and includes the closing zero unit. For "n1" it is 6, that
      // is 3 units, and the loop takes the first 2. For a free slot it is 0 and the name stays
      // empty.
      for (int k = 0; k + 1 < length / 2; ++k) {
        char16_t c;
        std::memcpy(&c, p + 2 * k, 2);
        e.name += c;
      }
      e.type = static_cast<uint8_t>(p[66]);
      e.color = static_cast<uint8_t>(p[67]);
      std::memcpy(&e.left, p + 68, 4);
      std::memcpy(&e.right, p + 72, 4);
      std::memcpy(&e.child, p + 76, 4);
      out.push_back(e);
    }
    // Skips the header and the FAT sectors before this one, then takes the 4-byte link of the
    // current sector.
    sector = HeaderU32(bytes, 512 + size_t{first_fat} * 512 + 4 * sector);
  }
  return out;
}

// Checks one sibling tree; returns its black height, or -1 when it is not a valid
// red-black search tree.
int CheckRedBlack(const std::vector<RawEntry>& dir, uint32_t node, const std::u16string* low,
                  const std::u16string* high, bool parent_red, int& count) {
  // A missing child counts as a black leaf of height 1, so a valid tree never returns 0 and a
  // single black node returns 2.
  if (node == 0xFFFFFFFF) return 1;
  // The count limit ends the recursion if links form a loop; the index check stops links that
  // leave the directory.
  if (node >= dir.size() || count > 10000) return -1;
  const RawEntry& e = dir[node];
  ++count;
  auto less = [](const std::u16string& a, const std::u16string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;  // ASCII names only here
  };
  // `low` and `high` are the nearest ancestors' names on each side, not just the parent's, so a
  // name on the wrong side of a distant ancestor is caught too. The comparison is strict, which
  // also rules out equal names.
  if ((low && !less(*low, e.name)) || (high && !less(e.name, *high))) return -1;
  bool red = e.color == 0;
  if (red && parent_red) return -1;
  int left = CheckRedBlack(dir, e.left, low, &e.name, red, count);
  int right = CheckRedBlack(dir, e.right, &e.name, high, red, count);
  // Every path down must pass the same number of black nodes. A red node adds nothing to the
  // height and a black one adds 1.
  if (left < 0 || right < 0 || left != right) return -1;
  return left + (red ? 0 : 1);
}

TEST(CfbRoundTrip, DirectoryIsAValidRedBlackTree) {
  // Each count from 1 to 70 gives the tree another shape, full levels as well as partly filled
  // ones.
  for (int children = 1; children <= 70; ++children) {
    Content content;
    for (int i = 0; i < children; ++i) {
      // 7919 shares no factor with 1000, so the names never repeat and the map holds exactly
      // `children` entries.
      content[U16("n" + std::to_string(i * 7919 % 1000))] = "x";
    }
    std::string bytes = test::WriteCompoundFile(content);
    std::vector<RawEntry> dir = RawDirectory(bytes);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0].type, 5);
    EXPECT_EQ(dir[0].name, u"Root Entry");
    uint32_t top = dir[0].child;
    // Also fails when the root has no child, since 0xFFFFFFFF is beyond every directory size.
    ASSERT_LT(top, dir.size());
    EXPECT_EQ(dir[top].color, 1) << "the root of a sibling tree is black";
    int count = 0;
    EXPECT_GT(CheckRedBlack(dir, top, nullptr, nullptr, false, count), 0) << children;
    // With the height check above, this shows that no child was left out of the tree.
    EXPECT_EQ(count, children);
    // Slots past the last entry are free: type 0 and no links.
    for (size_t i = content.size() + 1; i < dir.size(); ++i) {
      // Four entries fill a 512-byte sector. With 2 children and the root, slots 0 to 2 are used
      // and slot 3 is free.
      EXPECT_EQ(dir[i].type, 0);
      EXPECT_EQ(dir[i].left, 0xFFFFFFFFu);
      EXPECT_EQ(dir[i].right, 0xFFFFFFFFu);
      EXPECT_EQ(dir[i].child, 0xFFFFFFFFu);
    }
  }
}

TEST(CfbRoundTrip, ListedElementsOpenByIndexAsByName) {
  // Names with letters of other scripts at the start, the middle and the end of the name
  // field (31 units is the longest a name can be), so the upper-case keys made for every
  // entry when a file is read must agree with those made for a name asked for.
  const std::vector<std::u16string> names = {u"__substg1.0_0037001F",
                                             u"é",
                                             u"Abc",
                                             u"__substg1.0_1000001f",
                                             u"x23456789012345678901234567890\u0434",
                                             u"\u03b1lpha_0123456789_\u00e9"};
  auto file = CompoundFile::CreateMemory();
  for (size_t i = 0; i < names.size(); ++i) {
    auto stream = file->Root().CreateStream(names[i]);
    // The sizes run from 0 to 5000: the first stream is empty, those up to 4000 bytes lie in the
    // mini stream and the last one in regular sectors. The letter tells which stream was opened.
    const std::string bytes(i * 1000, static_cast<char>('a' + i));  // mini and regular
    stream->Write(bytes.data(), bytes.size());
  }
  auto sub = file->Root().CreateStorage(u"__attach_version1.0_#00000000");
  sub->CreateStream(u"inner")->Write("xyz", 3);
  file->Commit();
  auto read = CompoundFile::OpenMemory(file->Bytes());

  auto content = [](Stream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Read(bytes.data(), bytes.size());
    return bytes;
  };
  // The file just written and the one read back must behave alike, although their entries were
  // made in different ways.
  for (CompoundFile* each : {file.get(), read.get()}) {
    Storage& root = each->Root();
    const std::vector<ElementInfo> infos = root.EnumElements();
    const std::vector<ElementRef> refs = root.ListElements();
    ASSERT_EQ(refs.size(), names.size() + 1);
    ASSERT_EQ(infos.size(), refs.size());
    // Both listings have to agree position by position, because i from the listing is what the
    // opening calls by index are given.
    for (size_t i = 0; i < refs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::u16string(refs[i].name), infos[i].name);
      EXPECT_EQ(refs[i].type, infos[i].type);
      EXPECT_EQ(refs[i].size, infos[i].size);
      const std::u16string name = infos[i].name;
      if (infos[i].type == ElementType::kStorage) {
        EXPECT_EQ(root.OpenStorageAt(i, name)->EnumElements().size(), 1u);
        continue;
      }
      const std::string expected = content(*root.OpenStream(name));
      EXPECT_EQ(content(*root.OpenStreamAt(i, name)), expected);
      // A listing that no longer fits (another index, none at all) falls back to the name.
      EXPECT_EQ(content(*root.OpenStreamAt((i + 1) % refs.size(), name)), expected);
      EXPECT_EQ(content(*root.OpenStreamAt(refs.size() + 5, name)), expected);
    }
    // Names compare without case in every script the ordering knows.
    EXPECT_EQ(content(*root.OpenStream(u"\u00c9")), std::string(1000, 'b'));
    EXPECT_EQ(content(*root.OpenStream(u"X23456789012345678901234567890\u0414")),
              std::string(4000, 'e'));
    EXPECT_EQ(content(*root.OpenStream(u"\u0391LPHA_0123456789_\u00c9")), std::string(5000, 'f'));
    try {
      // Index 0 exists, but its name differs. The name decides, so this has to fail and not hand
      // out whatever lies at that index.
      root.OpenStreamAt(0, u"nope");
      ADD_FAILURE() << "no error";
    } catch (const EStorageError& error) {
      EXPECT_EQ(error.Code(), stg::kFileNotFound);
    }
  }
}

}  // namespace
}  // namespace kx::cfb
