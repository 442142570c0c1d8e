// Compound files laid out by hand: version 4, and damaged files. Damage must give an
// EStorageError or a partial read, never a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/cfb/cfb.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/le_bytes.h"

namespace kx::cfb {
namespace {

using test::EncodeDirectory;
using test::EncodeIds;
using test::kCfbEndOfChain;
using test::kCfbFreeSector;
using test::kCfbNoStream;
using test::RawDirEntry;

// Pads the given links with free entries to exactly one sector, which is 128 links for 512 bytes
// and 1024 for 4096. A longer list would be cut off at that length, so the helper serves only
// files whose mini FAT fits one sector.
std::string MiniFat(std::vector<uint32_t> links, size_t sector_size) {
  links.resize(sector_size / 4, kCfbFreeSector);
  return EncodeIds(links);
}

// Entry fields run name, type, colour, left, right, child, start, size. The root's child is entry
// 2, "sub", with "big" to its left and "tiny" to its right. The in-order walk therefore gives big,
// sub, tiny, which the checks on `top` rely on.
TEST(CfbHandmade, ReadsVersion4) {
  test::RawCompoundFile file(4);
  std::string big = test::PseudoRandomBytes(5000, 1);  // two 4096-byte sectors
  std::string tiny = test::PseudoRandomBytes(100, 2);  // mini sectors 0 and 1
  std::string inner = test::PseudoRandomBytes(10, 3);  // mini sector 2
  // The 28 zeros fill "tiny" up to 128 bytes, two whole mini sectors of 64, so "inner" begins
  // exactly at mini sector 2. The total of 138 bytes is rounded up to 192, three mini sectors, in
  // the root entry's size.
  std::string mini_stream = tiny + std::string(28, '\0') + inner;
  uint32_t big_start = file.AppendChain(big);
  uint32_t mini_start = file.AppendChain(mini_stream);
  // Mini sector 0 links to 1, which ends "tiny"; mini sector 2 is a chain of its own for "inner".
  uint32_t mini_fat = file.AppendChain(MiniFat({1, kCfbEndOfChain, kCfbEndOfChain}, 4096));
  std::vector<RawDirEntry> entries(5);
  entries[0] = {u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 2, mini_start, 192};
  entries[1] = {u"big", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, big_start, 5000};
  entries[2] = {u"sub", 1, 1, 1, 3, 4, 0, 0};
  entries[3] = {u"tiny", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, 0, 100};
  entries[4] = {u"inner", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, 2, 10};
  file.first_directory = file.AppendChain(EncodeDirectory(entries, 4096));
  // A version 4 header counts its directory sectors, while version 3 leaves that field zero, so
  // only this test sets it. Five entries of 128 bytes fit easily in one 4096-byte sector.
  file.directory_count = 1;
  file.first_mini_fat = mini_fat;
  file.mini_fat_count = 1;
  std::string bytes = file.Build();

  ASSERT_TRUE(CompoundFile::IsCompoundData(bytes));
  auto cf = CompoundFile::OpenMemory(bytes);
  std::map<std::u16string, std::string> expected = {
      {u"big", big}, {u"sub/", ""}, {u"sub/inner", inner}, {u"tiny", tiny}};
  EXPECT_EQ(test::ReadWholeCompoundFile(*cf), expected);
  std::vector<ElementInfo> top = cf->Root().EnumElements();
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, u"big");
  EXPECT_EQ(top[0].size, 5000u);
  EXPECT_EQ(top[1].type, ElementType::kStorage);
  EXPECT_EQ(top[2].size, 100u);
}

TEST(CfbHandmade, Version3IgnoresTheHighHalfOfStreamSizes) {
  // The size field is 64 bits wide, but a version 3 file uses only its low half. Some junk,
  // 0xABCD, is put in the high half here; a reader that took it at face value would see a size of
  // many terabytes instead of 5000.
  test::RawCompoundFile file(3);
  std::string data = test::PseudoRandomBytes(5000, 4);
  uint32_t start = file.AppendChain(data);
  std::vector<RawDirEntry> entries(2);
  entries[0] = {u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 1, kCfbEndOfChain, 0};
  entries[1] = {
      u"s", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, start, (uint64_t{0xABCD} << 32) | 5000};
  file.first_directory = file.AppendChain(EncodeDirectory(entries, 512));
  auto cf = CompoundFile::OpenMemory(file.Build());
  EXPECT_EQ(cf->Root().EnumElements()[0].size, 5000u);
  EXPECT_EQ(cf->Root().OpenStream(u"s")->ReadAll(), data);
}

// A small version 3 file: "big" (5000 bytes, regular sectors) and "small" (100 bytes in
// the mini stream). Tests damage its parts before Finish lays out the directory.
struct Sample {
  test::RawCompoundFile file{3};
  std::vector<RawDirEntry> entries;
  // 5000 bytes fill ten 512-byte sectors with 120 bytes of padding in the last. The tests count on
  // these sectors being consecutive, so that `big_start + k` is the k-th link of the chain.
  std::string big = test::PseudoRandomBytes(5000, 5);
  std::string small = test::PseudoRandomBytes(100, 6);
  uint32_t big_start, mini_start, mini_fat_start;
  // "small" takes mini sectors 0 and 1. This is a plain list until Finish encodes it, so a test
  // that wants a damaged mini FAT has to change it before that call.
  std::vector<uint32_t> mini_fat = {1, kCfbEndOfChain};

  // The data chains come first because the directory entries need their start sectors. "small"
  // hangs to the right of "big" since shorter names sort first, and the root entry's size of 512
  // covers all eight mini sectors, not just the two in use.
  Sample() {
    big_start = file.AppendChain(big);
    mini_start = file.AppendChain(small);  // a whole sector: 8 mini sectors
    entries = {
        {u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 1, mini_start, 512},
        {u"big", 2, 1, kCfbNoStream, 2, kCfbNoStream, big_start, 5000},
        {u"small", 2, 0, kCfbNoStream, kCfbNoStream, kCfbNoStream, 0, 100},
    };
  }
  // `damage` may change the FAT once every chain, the directory's included, is laid out.
  std::string Finish(const std::function<void(test::RawCompoundFile&, uint32_t)>& damage = {}) {
    // The mini FAT and the directory are encoded here, so edits to `mini_fat` and `entries` count
    // only if made earlier. Each call appends both chains again; a sample is meant to be finished
    // once.
    mini_fat_start = file.AppendChain(MiniFat(mini_fat, 512));
    uint32_t dir = file.AppendChain(EncodeDirectory(entries, 512));
    file.first_directory = dir;
    file.first_mini_fat = mini_fat_start;
    file.mini_fat_count = 1;
    // The hook runs after the last AppendChain, which would otherwise write links of its own, and
    // before Build, which turns the changed FAT into bytes. It gets the directory's first sector
    // because no test can know that number beforehand.
    if (damage) damage(file, dir);
    return file.Build();
  }
};

// Opens the bytes afresh on each call, so a stream that failed in one call leaves no state behind
// for the next.
std::string ReadStream(const std::string& bytes, const std::u16string& name) {
  auto cf = CompoundFile::OpenMemory(bytes);
  return cf->Root().OpenStream(name)->ReadAll();
}

// Passes only if `call` throws an EStorageError with the corrupt-file code and some message. An
// exception of another type is not caught here and fails the test through the framework.
void ExpectCorrupt(const std::function<void()>& call, const char* what) {
  try {
    call();
    ADD_FAILURE() << what << ": no error";
  } catch (const EStorageError& error) {
    EXPECT_EQ(error.Code(), stg::kDocfileCorrupt) << what;
    EXPECT_FALSE(error.Message().empty());
  }
}

// The baseline for the tests below: the sample reads in full and without warnings before any
// damage. Without it, a mistake in the hand-made layout could pass for the effect of the damage,
// and counting one warning per damaged stream would prove nothing.
TEST(CfbDamage, SampleIsSound) {
  Sample sample;
  std::string bytes = sample.Finish();
  auto cf = CompoundFile::OpenMemory(bytes);
  EXPECT_EQ(cf->Root().OpenStream(u"big")->ReadAll(), sample.big);
  EXPECT_EQ(cf->Root().OpenStream(u"small")->ReadAll(), sample.small);
  EXPECT_TRUE(cf->Warnings().Empty());
}

TEST(CfbDamage, LoopingStreamChainRaisesAndSparesTheOthers) {
  Sample sample;
  std::string bytes = sample.Finish([&](test::RawCompoundFile& f, uint32_t) {
    // The chain now runs 0, 1, 2, 3, 4, 5 and back to 2, counted from `big_start`. The error has
    // to name sector 2, the first one met twice, and not sector 5, which holds the bad link.
    f.Fat()[sample.big_start + 5] = sample.big_start + 2;
  });
  auto cf = CompoundFile::OpenMemory(bytes);
  try {
    // Nothing is read here: the loop has to be found while the stream is being opened.
    cf->Root().OpenStream(u"big");
    ADD_FAILURE();
  } catch (const EStorageError& error) {
    EXPECT_EQ(error.Code(), stg::kDocfileCorrupt);
    EXPECT_NE(error.Message().find("loops at sector " + std::to_string(sample.big_start + 2)),
              std::string::npos)
        << error.Message();
  }
  // The same open file is used on purpose, to show that one failed stream leaves its neighbours
  // readable.
  EXPECT_EQ(cf->Root().OpenStream(u"small")->ReadAll(), sample.small);
}

TEST(CfbDamage, LoopingMiniChainRaises) {
  Sample sample;
  // Mini sector 0 links to 1 and 1 back to 0. At 100 bytes the two sectors would already satisfy
  // the stream, so the size is raised to 1000, which asks for 16 mini sectors and makes the reader
  // go round. It stays below 4096, which keeps the stream in the mini stream.
  sample.mini_fat = {1, 0};
  sample.entries[2].size = 1000;
  std::string bytes = sample.Finish();
  ExpectCorrupt([&] { ReadStream(bytes, u"small"); }, "mini FAT loop");
  EXPECT_EQ(ReadStream(bytes, u"big"), sample.big);
}

TEST(CfbDamage, LoopingDirectoryChainRaises) {
  Sample sample;
  std::string bytes =
      sample.Finish([](test::RawCompoundFile& f, uint32_t dir) { f.Fat()[dir] = dir; });
  // The directory is needed before anything can be looked up, so this loop has to stop the open
  // itself, unlike a loop in one stream.
  ExpectCorrupt([&] { CompoundFile::OpenMemory(bytes); }, "directory loop");
}

TEST(CfbDamage, LoopingDifatRaises) {
  test::RawCompoundFile file(3);
  // 300 one-sector chains make the file big enough for sector 0 to be given up. Its contents are
  // overwritten after Build, so the builder's own FAT knows nothing of the DIFAT sector.
  for (int i = 0; i < 300; ++i) file.AppendChain(std::string(512, 'f'));
  // Sector 0 becomes a DIFAT sector whose link points back to itself.
  std::vector<uint32_t> difat(128, kCfbFreeSector);
  // A 512-byte DIFAT sector holds 127 FAT sector numbers and, in its last slot, the number of the
  // next DIFAT sector.
  difat[127] = 0;
  uint32_t dir = file.AppendChain(EncodeDirectory(
      {{u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, kCfbEndOfChain, 0}}, 512));
  file.first_directory = dir;
  std::string bytes = file.Build();
  // Sector 0 lies right behind the 512-byte header, hence offset 512.
  bytes.replace(512, 512, EncodeIds(difat));
  auto put32 = [&](size_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); };
  // The header lists 109 FAT sectors and one DIFAT sector 127 more, 236 in all. Asking for 290
  // forces the reader to follow the link, and the DIFAT count of 5 below keeps it from stopping
  // after the first sector.
  put32(44, 290);  // FAT sectors: more than the header and one DIFAT sector list
  put32(68, 0);    // first DIFAT sector
  put32(72, 5);
  ExpectCorrupt([&] { CompoundFile::OpenMemory(bytes); }, "DIFAT loop");
}

TEST(CfbDamage, ShortOrBrokenChainsGivePartialStreams) {
  struct Case {
    const char* what;
    // `before` edits the sample ahead of Finish, for damage in the directory entry; `fat` edits
    // the links once they are laid out. Either may be null, and must be tested before the call, as
    // an empty std::function throws when called.
    std::function<void(Sample&)> before;
    std::function<void(test::RawCompoundFile&, Sample&)> fat;
    size_t expected_size;
  };
  // A bad link costs only what follows it: the sector that holds the link is still read. With the
  // link of sector 3 broken, sectors 0 to 3 give 4 * 512 = 2048 bytes. Where the entry claims too
  // much, the ten sectors of the chain set the limit, 5120 bytes, whatever the claimed size.
  const Case cases[] = {
      {"chain leaves the FAT", nullptr,
       [](test::RawCompoundFile& f, Sample& s) { f.Fat()[s.big_start + 3] = 999999; }, 4 * 512},
      {"chain ends early", nullptr,
       [](test::RawCompoundFile& f, Sample& s) { f.Fat()[s.big_start + 1] = kCfbEndOfChain; },
       2 * 512},
      {"chain hits a free sector", nullptr,
       [](test::RawCompoundFile& f, Sample& s) { f.Fat()[s.big_start] = kCfbFreeSector; }, 512},
      {"start out of range", [](Sample& s) { s.entries[1].start = 0xFFFFFF00; }, nullptr, 0},
      {"size beyond the chain", [](Sample& s) { s.entries[1].size = 50000; }, nullptr, 10 * 512},
      {"size of 4 GB", [](Sample& s) { s.entries[1].size = 0xFFFFFFFF; }, nullptr, 10 * 512},
  };
  for (const Case& c : cases) {
    Sample sample;
    if (c.before) c.before(sample);
    std::string bytes = sample.Finish([&](test::RawCompoundFile& f, uint32_t) {
      if (c.fat) c.fat(f, sample);
    });
    auto cf = CompoundFile::OpenMemory(bytes);
    std::string got = cf->Root().OpenStream(u"big")->ReadAll();
    EXPECT_EQ(got.size(), c.expected_size) << c.what;
    // The shortened stream is told, by its directory entry, once however often it opens.
    cf->Root().OpenStream(u"big");
    // Needs exactly one item although the stream was opened twice. The ASSERT also guards the
    // indexing below, which would be out of bounds on an empty list.
    ASSERT_EQ(cf->Warnings().Items().size(), 1u) << c.what;
    EXPECT_EQ(cf->Warnings().Items()[0].where, "directory entry 1 \"big\"") << c.what;
    EXPECT_NE(cf->Warnings().Items()[0].what.find("the sector chain ends early"),
              std::string::npos);
    // A size beyond 5000 lets the read run into the 120 zero bytes that fill the last sector, so
    // the expected text is padded to ten full sectors before its prefix is compared.
    std::string padded = sample.big + std::string(5120 - 5000, '\0');
    EXPECT_EQ(got, padded.substr(0, got.size())) << c.what;
  }
}

TEST(CfbDamage, MissingRootEntryRaises) {
  Sample sample;
  // Entry 0 must have type 5, root; here it becomes an ordinary storage, type 1.
  sample.entries[0].type = 1;
  std::string bytes = sample.Finish();
  ExpectCorrupt([&] { CompoundFile::OpenMemory(bytes); }, "no root");
}

// Keeps the order in which the elements are enumerated, since callers compare the order as well as
// the names.
std::vector<std::u16string> Names(Storage& storage) {
  std::vector<std::u16string> out;
  for (const auto& e : storage.EnumElements()) out.push_back(e.name);
  return out;
}

TEST(CfbDamage, DirectoryTreeLoopsAreCut) {
  // Entries: 0 root, 1 "a", 2 "b", 3 storage "c", 4 "d" inside "c".
  struct Case {
    const char* what;
    std::function<void(std::vector<RawDirEntry>&)> damage;
  };
  // In the sound tree, entry 2 "b" is the root's child, with "a" on its left and "c" on its right,
  // and "d" is the child of "c". Each case bends links of that tree; the directory is built anew
  // per case, so damage does not add up.
  const Case cases[] = {
      {"sibling points to itself", [](auto& e) { e[1].left = 1; }},
      {"two siblings point at each other", [](auto& e) { e[1].right = 2; }},
      {"storage child is the root", [](auto& e) { e[4].right = 0; }},
      {"storage child is its parent", [](auto& e) { e[3].child = 3; }},
      {"grandchild points to an uncle", [](auto& e) { e[4].left = 2; }},
      {"links out of range",
       [](auto& e) {
         // "c" hangs from this link alone, so the storage is lost in this case, while "a" and "b"
         // stay reachable as the checks below require.
         e[2].right = 0xFFFFFF00;
         e[4].left = 77;
       }},
  };
  for (const Case& c : cases) {
    test::RawCompoundFile file(3);
    std::vector<RawDirEntry> entries = {
        {u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 2, kCfbEndOfChain, 0},
        {u"a", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, kCfbEndOfChain, 0},
        {u"b", 2, 1, 1, 3, kCfbNoStream, kCfbEndOfChain, 0},
        {u"c", 1, 1, kCfbNoStream, kCfbNoStream, 4, 0, 0},
        {u"d", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, kCfbEndOfChain, 0},
    };
    c.damage(entries);
    file.first_directory = file.AppendChain(EncodeDirectory(entries, 512));
    auto cf = CompoundFile::OpenMemory(file.Build());
    std::map<std::u16string, std::string> all = test::ReadWholeCompoundFile(*cf);
    // Every entry appears at most once, and the undamaged top level is intact.
    std::multiset<std::u16string> leaves;
    for (const auto& [path, bytes] : all) {
      // Takes the last path component. The search starts one before the final character to step
      // over a storage's closing slash: "c/d" gives "d" and "c/" stays "c/". For a one-letter
      // path, size() - 2 wraps round to npos, which searches the whole string.
      leaves.insert(path.substr(path.find_last_of(u'/', path.size() - 2) + 1));
    }
    for (const auto& leaf : leaves) EXPECT_EQ(leaves.count(leaf), 1u) << c.what;
    EXPECT_TRUE(all.count(u"a") && all.count(u"b")) << c.what;
    // Each cut link is told where it was found.
    ASSERT_FALSE(cf->Warnings().Empty()) << c.what;
    EXPECT_NE(cf->Warnings().Items()[0].what.find("link to entry"), std::string::npos)
        << c.what << ": " << cf->Warnings().Items()[0].what;
  }
}

TEST(CfbDamage, DeepTreesNeedNoRecursion) {
  // 20000 siblings linked through left pointers only, and 3000 storages nested in a line.
  const uint32_t siblings = 20000;
  const uint32_t depth = 3000;  // named "n" to keep the paths short
  std::vector<RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 1, kCfbEndOfChain, 0});
  for (uint32_t i = 0; i < siblings; ++i) {
    std::string name = "s" + std::to_string(i);
    // Stream i is entry i + 1 and points left to entry i + 2; the last one points to the first
    // nested storage. That storage is thus the leftmost node and comes first in order, which is
    // why `names.front()` is "n".
    entries.push_back({std::u16string(name.begin(), name.end()), 2, 1,
                       i + 1 < siblings ? i + 2 : siblings + 1, kCfbNoStream, kCfbNoStream,
                       kCfbEndOfChain, 0});
  }
  for (uint32_t d = 0; d < depth; ++d) {
    uint32_t id = siblings + 1 + d;
    // Each storage has the next one as its only child. Paths grow by two characters a level, up to
    // 6000, so a longer name would swell the map of paths quickly.
    entries.push_back(
        {u"n", 1, 1, kCfbNoStream, kCfbNoStream, d + 1 < depth ? id + 1 : kCfbNoStream, 0, 0});
  }
  test::RawCompoundFile file(3);
  file.first_directory = file.AppendChain(EncodeDirectory(entries, 512));
  auto cf = CompoundFile::OpenMemory(file.Build());
  std::vector<std::u16string> names = Names(cf->Root());
  EXPECT_EQ(names.size(), siblings + 1);
  EXPECT_EQ(names.front(), u"n");
  EXPECT_EQ(test::ReadWholeCompoundFile(*cf).size(), siblings + depth);

  auto copy = CompoundFile::CreateMemory();
  // Copying and committing put the same depth through the writer, so neither side may use the call
  // stack for nesting.
  cf->Root().CopyTo(copy->Root());
  copy->Commit();
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(copy->Bytes())).size(),
            siblings + depth);
}

TEST(CfbDamage, RepeatedNamesAreListedOnce) {
  // Every storage holds two storages named "x" (and the last level two streams): walking
  // or copying the tree by name must not double its work at every level.
  const uint32_t levels = 60;
  std::vector<RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 1, kCfbEndOfChain, 0});
  for (uint32_t level = 0; level < levels; ++level) {
    uint32_t first = 1 + 2 * level;
    // Both storages of a level share the same child entry. Following both would double the paths
    // at every level, towards 2^60 of them, from a directory of only 121 entries.
    uint32_t child = level + 1 < levels ? first + 2 : kCfbNoStream;
    uint8_t type = level + 1 < levels ? 1 : 2;
    entries.push_back({u"x", type, 1, kCfbNoStream, first + 1, child, kCfbEndOfChain, 0});
    entries.push_back({u"x", type, 1, kCfbNoStream, kCfbNoStream, child, kCfbEndOfChain, 0});
  }
  test::RawCompoundFile file(3);
  file.first_directory = file.AppendChain(EncodeDirectory(entries, 512));
  auto cf = CompoundFile::OpenMemory(file.Build());
  EXPECT_EQ(Names(cf->Root()), std::vector<std::u16string>{u"x"});
  EXPECT_EQ(test::ReadWholeCompoundFile(*cf).size(), levels);
  // One warning per level, for the repeat left unread there; the ones below an unread
  // repeat are never reached.
  EXPECT_EQ(cf->Warnings().Total(), levels);
  EXPECT_EQ(cf->Warnings().Items()[0].where, "directory entry 2 \"x\"");
  EXPECT_NE(cf->Warnings().Items()[0].what.find("repeats the name"), std::string::npos);
  auto copy = CompoundFile::CreateMemory();
  cf->Root().CopyTo(copy->Root());
  copy->Commit();
  EXPECT_EQ(test::ReadWholeCompoundFile(*CompoundFile::OpenMemory(copy->Bytes())).size(), levels);
}

TEST(CfbDamage, NamesEqualWithoutCaseOpenTheExactSpellingInAnyOrder) {
  // Three storages and a stream whose names differ in case only. A lookup takes the exact
  // spelling of the type asked for, else the first of that type; whatever was opened
  // before must not change the answer.
  std::vector<RawDirEntry> entries;
  entries.push_back({u"Root Entry", 5, 1, kCfbNoStream, kCfbNoStream, 1, kCfbEndOfChain, 0});
  entries.push_back({u"ab", 1, 1, kCfbNoStream, 2, kCfbNoStream, kCfbEndOfChain, 0});
  entries.push_back({u"AB", 1, 1, kCfbNoStream, 3, kCfbNoStream, kCfbEndOfChain, 0});
  entries.push_back({u"Ab", 1, 1, kCfbNoStream, 4, kCfbNoStream, kCfbEndOfChain, 0});
  entries.push_back({u"aB", 2, 1, kCfbNoStream, kCfbNoStream, kCfbNoStream, kCfbEndOfChain, 0});
  test::RawCompoundFile file(3);
  file.first_directory = file.AppendChain(EncodeDirectory(entries, 512));
  auto cf = CompoundFile::OpenMemory(file.Build());
  // Names that differ only in case are all listed, unlike exact repeats, of which one is kept.
  EXPECT_EQ(Names(cf->Root()), (std::vector<std::u16string>{u"ab", u"AB", u"Ab", u"aB"}));
  struct Case {
    std::u16string asked;
    std::u16string opened;
  };
  // The last pair is the fallback: "aB" exists only as a stream, so asking for a storage of that
  // name gives the first storage, "ab".
  const Case storages[] = {{u"ab", u"ab"}, {u"AB", u"AB"}, {u"Ab", u"Ab"}, {u"aB", u"ab"}};
  // Forwards, then backwards, twice over, so that each name is asked for after different earlier
  // lookups.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : storages) EXPECT_EQ(cf->Root().OpenStorage(c.asked)->Name(), c.opened);
    for (auto it = std::rbegin(storages); it != std::rend(storages); ++it) {
      EXPECT_EQ(cf->Root().OpenStorage(it->asked)->Name(), it->opened);
      EXPECT_NO_THROW(cf->Root().OpenStream(it->asked));
    }
  }
  // One name is longer than those present, one shorter, and one, at 40 units, is beyond the 31 a
  // directory entry can hold.
  for (const std::u16string& missing :
       {std::u16string(u"abc"), std::u16string(u"a"), std::u16string(40, u'a')}) {
    EXPECT_THROW(cf->Root().OpenStorage(missing), EStorageError);
    EXPECT_THROW(cf->Root().OpenStream(missing), EStorageError);
  }
}

// Reads everything that can be read; EStorageError is the only failure allowed. Returns
// the streams read.
std::map<std::u16string, std::string> WalkDamaged(const std::string& bytes) {
  std::map<std::u16string, std::string> out;
  // Declared before `pending`, so that on return the storages are destroyed before the file they
  // came from.
  std::unique_ptr<CompoundFile> cf;
  try {
    cf = CompoundFile::OpenMemory(bytes);
  } catch (const EStorageError&) {
    return out;
  }
  std::vector<std::pair<std::u16string, std::unique_ptr<Storage>>> pending;
  // The null pointer stands for the root, which belongs to the file and cannot be owned by this
  // list.
  pending.emplace_back(u"", nullptr);
  while (!pending.empty()) {
    auto [prefix, owned] = std::move(pending.back());
    pending.pop_back();
    Storage& storage = owned ? *owned : cf->Root();
    for (const ElementInfo& e : storage.EnumElements()) {
      // The try block covers one element, so a damaged one does not hide its siblings.
      // EnumElements stays outside it: an error there fails the calling test.
      try {
        if (e.type == ElementType::kStorage) {
          pending.emplace_back(prefix + e.name + u"/", storage.OpenStorage(e.name));
        } else {
          // The right side of an assignment is evaluated first, so a stream that throws leaves no
          // empty entry in the map.
          out[prefix + e.name] = storage.OpenStream(e.name)->ReadAll();
        }
      } catch (const EStorageError&) {
      }
    }
  }
  return out;
}

TEST(CfbDamage, TruncatedFilesReadAsPrefixes) {
  std::map<std::u16string, std::string> content = {{u"big", test::PseudoRandomBytes(20000, 1)},
                                                   {u"sub/", ""},
                                                   {u"sub/big2", test::PseudoRandomBytes(9000, 2)}};
  for (int i = 0; i < 40; ++i) {
    std::string name = "m" + std::to_string(i);
    content[std::u16string(name.begin(), name.end())] =
        test::PseudoRandomBytes(static_cast<size_t>(i * 50), i);
  }
  std::string whole = test::WriteCompoundFile(content);
  // Steps of 97 bytes go finely through the first 4096 bytes and steps of 1531 through the rest.
  // Neither divides a sector, so cuts fall inside sectors as well as near their edges.
  for (size_t cut = 0; cut <= whole.size(); cut += (cut < 4096 ? 97 : 1531)) {
    std::map<std::u16string, std::string> got = WalkDamaged(whole.substr(0, cut));
    for (const auto& [path, bytes] : got) {
      auto it = content.find(path);
      ASSERT_NE(it, content.end()) << "cut " << cut;
      // A stream may come back short or even empty, but what it returns must be the true beginning
      // of its content.
      EXPECT_EQ(bytes, it->second.substr(0, bytes.size())) << "cut " << cut;
    }
  }
}

TEST(CfbDamage, RandomlyFlippedBytesNeverCrash) {
  std::map<std::u16string, std::string> content = {{u"big", test::PseudoRandomBytes(6000, 1)},
                                                   {u"a/", ""},
                                                   {u"a/b", test::PseudoRandomBytes(300, 2)},
                                                   {u"c", "ccc"}};
  std::string whole = test::WriteCompoundFile(content);
  // A fixed seed and unsigned arithmetic that wraps at 2^32 make every run flip the same bytes, so
  // a failing round can be repeated.
  uint32_t x = 12345;
  auto next = [&] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = whole;
    int flips = 1 + static_cast<int>(next() % 8);
    for (int k = 0; k < flips; ++k) {
      // Mostly the header, FAT and directory, where damage changes the structure.
      size_t limit = (next() & 3) ? std::min<size_t>(bytes.size(), 512 * 8) : bytes.size();
      bytes[next() % limit] = static_cast<char>(next() >> 24);
    }
    // The result is dropped: after random damage no content can be expected. Only EStorageError is
    // swallowed inside, so another exception would fail the test.
    WalkDamaged(bytes);
  }
}

TEST(CfbDamage, AbsurdHeaderCountsStayBounded) {
  Sample sample;
  std::string bytes = sample.Finish();
  auto put32 = [&](size_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); };
  put32(44, 0xFFFFFFFF);  // FAT sectors
  put32(64, 0xFFFFFFFF);  // mini FAT sectors
  put32(72, 0xFFFFFFFF);  // DIFAT sectors
  put32(56, 0xFFFFFFFF);  // every stream below the cutoff
  std::map<std::u16string, std::string> got = WalkDamaged(bytes);
  // Both streams must still open despite the counts and the cutoff; their contents are not
  // compared.
  EXPECT_EQ(got.size(), 2u);
}

}  // namespace
}  // namespace kx::cfb
