// The memory of one load of a large, sound .msg file: at most the file's size, twice the
// decoded content the tree keeps and the tree's cost per element. A load from memory reads
// the compound file where it lies, so the peak is the values the tree keeps and the
// compound file's own tables. The peak over the file size is printed for each size, so
// that a change in what a load copies shows at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_tracker.h"
#include "kxmsg/kxmsg.h"
#include "kxmsg/limits.h"
#include "tests/support/le_bytes.h"
#include "tests/support/msg_builder.h"

namespace kx {
namespace {

// The message, its property stream entries, subject, body, the attachment storage with its
// own property stream, name and data, the recipient: a few dozen nodes at most.
constexpr size_t kElements = 32;

TEST(MsgMemoryTest, OneLoadStaysWithinFileSizePlusTwiceItsContent) {
  for (const size_t megabytes : {1, 16, 64}) {
    const std::string data = test::PseudoRandomBytes(megabytes << 20);
    test::MsgBuilder builder;
    builder.AddUnicode(0x0037, u"large").AddUnicode(0x1000, u"see the file");
    builder.AddRecipient().AddUnicode(0x3001, u"Ann Example");
    builder.AddAttachment().AddUnicode(0x3707, u"a.bin").AddBinary(0x3701, data);
    const std::string file = builder.Build();

    const size_t peak = kx::testing::PeakExtraBytes([&] {
      TKXMSGFile reader;
      TMemoryView view(file);
      reader.LoadFromStream(view);
      ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
    });
    const size_t bound = file.size() + 2 * data.size() + kElements * limits::kTreeBytesPerElement;
    EXPECT_LE(peak, bound) << file.size();
    std::printf("msg %zu MB: peak %.2f x the file (bound %.2f x)\n", megabytes,
                static_cast<double>(peak) / static_cast<double>(file.size()),
                static_cast<double>(bound) / static_cast<double>(file.size()));
  }
}

}  // namespace
}  // namespace kx
