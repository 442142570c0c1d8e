// Real compound files written by other programs: every one opens and reads to the end;
// the damaged ones fail with EStorageError or read partially.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cfb/cfb.h"
#include "tests/support/corpus_files.h"

namespace kx::cfb {
namespace {

namespace fs = std::filesystem;

struct WalkResult {
  size_t storages = 0;
  size_t streams = 0;
};

// Opens every storage and reads every stream, in pieces and whole. Every stream holds as
// many bytes as its directory entry says, unless the entry claims more than the whole file
// (of `file_size` bytes) could hold; one sample has such a damaged size.
WalkResult WalkAll(CompoundFile& file, uint64_t file_size) {
  WalkResult result;
  std::vector<std::unique_ptr<Storage>> pending;
  auto visit = [&](Storage& storage) {
    for (const ElementInfo& e : storage.EnumElements()) {
      if (e.type == ElementType::kStorage) {
        ++result.storages;
        pending.push_back(storage.OpenStorage(e.name));
        continue;
      }
      ++result.streams;
      auto stream = storage.OpenStream(e.name);
      std::string whole = stream->ReadAll();
      stream->Seek(0);
      std::string pieces;
      char buffer[1000];
      while (size_t got = stream->Read(buffer, sizeof buffer)) pieces.append(buffer, got);
      EXPECT_EQ(whole, pieces);
      if (e.size <= file_size) {
        EXPECT_EQ(whole.size(), e.size) << std::string(e.name.begin(), e.name.end());
      } else {
        EXPECT_LT(whole.size(), file_size);
      }
    }
  };
  visit(file.Root());
  while (!pending.empty()) {
    std::unique_ptr<Storage> storage = std::move(pending.back());
    pending.pop_back();
    visit(*storage);
  }
  return result;
}

TEST(CfbCorpus, EveryMessageFileReadsFully) {
  fs::path folder = fs::path(LODRIX_CORPUS_DIR) / "msg";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  size_t files = 0;
  for (const fs::path& path : test::FilesIn(folder)) {
    ++files;
    SCOPED_TRACE(path.filename().string());
    EXPECT_TRUE(CompoundFile::IsCompoundFile(path.string()));
    try {
      auto file = CompoundFile::OpenFile(path.string());
      WalkResult result = WalkAll(*file, fs::file_size(path));
      EXPECT_GT(result.streams, 0u);
    } catch (const Exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  EXPECT_GT(files, 0u);
}

TEST(CfbCorpus, DamagedMessageFilesFailCleanlyOrReadPartially) {
  fs::path folder = fs::path(LODRIX_CORPUS_DIR) / "broken" / "msg";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  for (const fs::path& path : test::FilesIn(folder)) {
    SCOPED_TRACE(path.filename().string());
    try {
      auto file = CompoundFile::OpenFile(path.string());
      std::vector<std::unique_ptr<Storage>> pending;
      auto visit = [&](Storage& storage) {
        for (const ElementInfo& e : storage.EnumElements()) {
          try {
            if (e.type == ElementType::kStorage) {
              pending.push_back(storage.OpenStorage(e.name));
            } else {
              storage.OpenStream(e.name)->ReadAll();
            }
          } catch (const EStorageError&) {
          }
        }
      };
      visit(file->Root());
      while (!pending.empty()) {
        std::unique_ptr<Storage> storage = std::move(pending.back());
        pending.pop_back();
        visit(*storage);
      }
    } catch (const EStorageError&) {
      // a clean failure
    }
  }
}

}  // namespace
}  // namespace kx::cfb
