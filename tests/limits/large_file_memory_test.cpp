// The memory of one load of a large, sound file: at most the file's size, twice the decoded
// content the tree keeps and the tree's cost per element. The peak over the file size is
// printed for each size, so that a change in what a load copies shows at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_tracker.h"
#include "codepage/codecs.h"
#include "kxmsg/kxmsg.h"
#include "kxmsg/limits.h"
#include "tests/support/le_bytes.h"
#include "tests/support/tnef_builder.h"

namespace kx {
namespace {

// A handful of nodes beside the attachment: message, container, name, data, sizes.
constexpr size_t kElements = 16;

template <class Reader>
void ExpectPeakWithinBound(const char* format, const std::string& file, size_t content) {
  const size_t peak = kx::testing::PeakExtraBytes([&] {
    Reader reader;
    TMemoryView view(file);
    reader.LoadFromStream(view);
    ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  });
  const size_t bound = file.size() + 2 * content + kElements * limits::kTreeBytesPerElement;
  EXPECT_LE(peak, bound) << format << " " << file.size();
  std::printf("%s %zu MB: peak %.2f x the file (bound %.2f x)\n", format, content >> 20,
              static_cast<double>(peak) / static_cast<double>(file.size()),
              static_cast<double>(bound) / static_cast<double>(file.size()));
}

TEST(LargeFileMemoryTest, OneLoadStaysWithinFileSizePlusTwiceItsContent) {
  for (const size_t megabytes : {1, 16, 64}) {
    const std::string data = test::PseudoRandomBytes(megabytes << 20);

    const std::string tnef = test::TnefBuilder().Version().SimpleAttachment("a.bin", data).Bytes();
    ExpectPeakWithinBound<TKXTNEFFile>("tnef", tnef, data.size());

    std::string eml =
        "Subject: large\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nsee the file\r\n--b\r\n"
        "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64Lines(data, eml);
    eml += "--b--\r\n";
    ExpectPeakWithinBound<TKXEMLFile>("eml", eml, data.size());
  }
}

}  // namespace
}  // namespace kx
