/*
 * Exercises byte streams held in memory, in a read-only view and in a file, through the same
 * reading, writing and seeking calls. Each read or write starts where the previous one ended, so
 * the order of calls inside a test decides the bytes it expects. The file tests also fix which
 * exception type a failed open or create raises, and one test at the end checks the texts and the
 * code that exception objects carry.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/exception.h"

namespace kx {
namespace {

// The process id in the name keeps test programs that run at the same time apart. Nothing is
// created here, so the test that uses the path has to remove the file itself.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("lodrix_") + std::to_string(getpid()) + "_" + name))
      .string();
}

TEST(StreamTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteBytes("hello");
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(1);
  EXPECT_EQ(s.ReadBytes(3), "ell");
  s.Seek(-2, SeekOrigin::kEnd);
  EXPECT_EQ(s.ReadRest(), "lo");
  s.SetPosition(8);  // writing past the end fills the gap with zeros
  s.WriteBytes("!");
  // The length is given because the literal holds zeros: 5 bytes, a gap of 3 (positions 5 to 7)
  // and the mark at position 8 make 9.
  EXPECT_EQ(s.Bytes(), std::string("hello\0\0\0!", 9));
}

TEST(StreamTest, MemoryStreamGrowsPastTheLargeBufferSizeKeepingItsBytes) {
  // Appends that cross the size from which room is taken in huge pages, a write inside
  // the bytes, then appends again: every byte where it was written.
  std::string expected;
  TMemoryStream stream;
  for (const size_t piece : {size_t{3} << 20, size_t{2} << 20, size_t{7}, size_t{9} << 20}) {
    std::string bytes(piece, '\0');
    // `expected` grows after this loop, so its size here is the offset where the piece starts. As
    // 7 is odd, the pattern repeats after 256 bytes and a smaller shift shows up.
    for (size_t i = 0; i < piece; ++i) bytes[i] = static_cast<char>(expected.size() + i * 7);
    stream.WriteBytes(bytes);
    expected += bytes;
  }
  stream.SetPosition(5);
  stream.WriteBytes("xyz");
  expected.replace(5, 3, "xyz");
  stream.Seek(0, SeekOrigin::kEnd);
  stream.WriteBytes("end");
  expected += "end";
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, of over 14 MiB each,
  // on failure.
  EXPECT_TRUE(stream.Bytes() == expected);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
}

TEST(StreamTest, ReadsPastTheEndReturnFewerBytes) {
  TMemoryView view(std::string_view("\x01\x02\x03", 3));
  EXPECT_EQ(view.ReadBytes(1000000000), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(view.ReadBytes(5), "");
  view.SetPosition(2);
  EXPECT_EQ(view.ReadU32(), 3u);  // missing high bytes read as zero
  view.SetPosition(100);
  // A position past the end is kept, yet the remaining count stops at 0 instead of going to -97.
  EXPECT_EQ(view.Remaining(), 0);
  char c;
  EXPECT_EQ(view.Read(&c, 1), 0u);
  EXPECT_EQ(view.Seek(-10, SeekOrigin::kCurrent), 90);
  // From 90 this would reach -910; a seek before the start stops at 0.
  EXPECT_EQ(view.Seek(-1000, SeekOrigin::kCurrent), 0);
}

TEST(StreamTest, LittleEndianIntegers) {
  TMemoryView view(std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
  EXPECT_EQ(view.ReadU8(), 0x01);
  EXPECT_EQ(view.ReadU16(), 0x0302);
  view.SetPosition(0);
  EXPECT_EQ(view.ReadU64(), 0x0807060504030201ull);
}

TEST(StreamTest, ViewIsReadOnly) {
  TMemoryView view(std::string_view("abc"));
  EXPECT_THROW(view.WriteBytes("x"), EWriteError);
}

TEST(StreamTest, CopyFromCopiesUpToCount) {
  TMemoryView source(std::string_view("0123456789"));
  source.SetPosition(2);
  TMemoryStream dest;
  EXPECT_EQ(dest.CopyFrom(source, 5), 5);
  EXPECT_EQ(dest.Bytes(), "23456");
  // The first copy moved the source from 2 to 7, so 3 of the 10 bytes are left, and they are
  // appended.
  EXPECT_EQ(dest.CopyFrom(source, 100), 3);
  EXPECT_EQ(dest.Bytes(), "23456789");
}

TEST(StreamTest, FileStreamCreateTruncatesAndReadsBack) {
  std::string path = TempPath("stream.bin");
  {
    TFileStream out(path, FileMode::kCreate);
    out.WriteBytes("a long first content");
  }
  {
    TFileStream out(path, FileMode::kCreate);
    out.WriteBytes("short");
  }
  TFileStream in(path, FileMode::kOpenRead);
  // The first content had 20 bytes; a size of 5 shows that creating the file again dropped them
  // all.
  EXPECT_EQ(in.Size(), 5);
  EXPECT_EQ(in.ReadRest(), "short");
  EXPECT_THROW(in.WriteBytes("x"), EWriteError);
  EXPECT_EQ(ReadWholeFile(path), "short");
  EXPECT_TRUE(FileExists(path));
  // The reading stream is still open here; on POSIX systems the name goes away at once all the
  // same.
  std::remove(path.c_str());
  EXPECT_FALSE(FileExists(path));
}

TEST(StreamTest, FileErrorsNameTheFile) {
  try {
    TFileStream in("/nonexistent/dir/file.msg", FileMode::kOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open file \"/nonexistent/dir/file.msg\". No such file or directory");
  }
  EXPECT_THROW(TFileStream("/nonexistent/dir/out.msg", FileMode::kCreate), EFCreateError);
  // A directory exists but cannot be opened as a stream, and FileExists does not count it as a
  // file.
  EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), FileMode::kOpenRead),
               EFOpenError);
  EXPECT_FALSE(FileExists(std::filesystem::temp_directory_path().string()));
}

TEST(ExceptionTest, KindsCarryTheirTexts) {
  EXPECT_STREQ(EListError(5).what(), "List index out of bounds (5)");
  EStorageError storage(stg::kDocfileCorrupt, "sector chain loops");
  EXPECT_EQ(storage.Code(), 0x80030109u);
  EXPECT_EQ(storage.Message(), "sector chain loops");
  const Exception& base = storage;
  EXPECT_STREQ(base.what(), "sector chain loops");
}

}  // namespace
}  // namespace kx
