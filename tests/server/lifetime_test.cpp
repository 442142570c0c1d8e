// Objects over a tree that the reader no longer shows: after a later Execute, a change of
// FileFormat or the release of the reader, property and list objects still answer from
// the tree they were made from (they hold a share of it), and objects can be released in
// any order. Run under the sanitizer build, these tests are what shows that no call
// touches freed memory and nothing leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "platform/ansi.h"
#include "server/lodrix_module.h"
#include "tests/server/server_test_util.h"
#include "tests/support/msg_builder.h"

namespace kx::test {
namespace {

constexpr int32_t kSubjectTag = 0x0037001F;

class ViewLifetime : public testing::Test {
 protected:
  void SetUp() override {
    first_ = dir_ / "first.msg";
    second_ = dir_ / "second.msg";
    WriteBytes(first_, SampleMsgBytes());
    MsgBuilder other;
    other.AddUnicode(0x0037, u"Second message");
    other.WriteFile(second_);
  }

  // The views a client typically keeps: the root list, the subject item, the embedded
  // message's own list and the attachment container.
  struct Views {
    AutoObject list, subject, inner, attachment;
  };
  static Views MakeViews(const AutoObject& reader) {
    Views v;
    v.list = reader.GetObject("Properties");
    v.subject = FindTag(v.list, kSubjectTag);
    v.attachment = v.list.GetObject("Attachments", {OleVariant(1)});
    v.inner =
        FindTag(v.attachment.GetObject("SubProperties"), 0x3701000D).GetObject("SubProperties");
    EXPECT_TRUE(v.list && v.subject && v.inner && v.attachment);
    return v;
  }
  // Every view still shows the first message.
  void ExpectFirstMessage(const Views& v) {
    if (v.list) {
      EXPECT_EQ(v.list.Get("AttachmentCount").ToInt32(), 2);
      EXPECT_EQ(Text(v.list.Call("GetPropertyAsString",
                                 {OleVariant(kSubjectTag), OleVariant::FromBool(false)})),
                kSampleSubject);
      const std::string text = dir_ / "report.txt";
      v.list.Call("SaveToText", {OleVariant(WidenAnsi(text)), OleVariant::FromBool(true)});
      EXPECT_NE(ReadBytes(text).find("report.txt"), std::string::npos);
    }
    if (v.subject) {
      EXPECT_EQ(Text(v.subject.Get("Value")), kSampleSubject);
    }
    if (v.inner) {
      EXPECT_EQ(Text(v.inner.Call("GetPropertyAsString",
                                  {OleVariant(kSubjectTag), OleVariant::FromBool(false)})),
                u"Inner note");
    }
    if (v.attachment) {
      EXPECT_EQ(Text(v.attachment.Call("GetAttachmentName", {OleVariant(1)})), u"Inner note");
    }
  }

  ScratchDir dir_;
  std::string first_, second_;
};

TEST_F(ViewLifetime, ViewsKeepTheirTreeAcrossALaterExecute) {
  AutoObject reader = LoadReader(first_);
  const Views views = MakeViews(reader);
  reader.Put("FileName", OleVariant(WidenAnsi(second_)));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Subject")), u"Second message");
  ExpectFirstMessage(views);
  // The reader's new list is another tree; the old views do not see it.
  AutoObject now = reader.GetObject("Properties");
  EXPECT_EQ(now.Get("AttachmentCount").ToInt32(), 0);
  // A view may still change its own tree; the reader's message stays as loaded.
  views.subject.Put("Value", OleVariant(u"changed"));
  EXPECT_EQ(Text(reader.Get("Subject")), u"Second message");

  // Once the views are gone, loading again reuses the component without trouble.
  reader.Put("FileName", OleVariant(WidenAnsi(first_)));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Subject")), kSampleSubject);
}

TEST_F(ViewLifetime, ViewsKeepTheirTreeAcrossAFileFormatChange) {
  AutoObject reader = LoadReader(first_);
  const Views views = MakeViews(reader);
  reader.Put("FileFormat", OleVariant(int32_t{lodrix::mfEML}));
  EXPECT_EQ(Text(reader.Get("Subject")), u"");
  ExpectFirstMessage(views);
}

TEST_F(ViewLifetime, ViewsKeepTheirTreeWhenExecuteFails) {
  AutoObject reader = LoadReader(first_);
  const Views views = MakeViews(reader);

  // A missing file leaves the reader's message as it is, as a reload would.
  reader.Put("FileName", OleVariant(u"/no/such/file.msg"));
  EXPECT_EQ(FailureText([&] { reader.Call("Execute"); }), "File /no/such/file.msg is not found.");
  EXPECT_EQ(Text(reader.Get("Subject")), kSampleSubject);

  // A file that fails to load ends the reader's message, not the views'.
  const std::string broken = dir_ / "broken.msg";
  WriteBytes(broken, "not a compound file");
  reader.Put("FileName", OleVariant(WidenAnsi(broken)));
  FailureOf([&] { reader.Call("Execute"); });
  EXPECT_EQ(Text(reader.Get("Subject")), u"");
  ExpectFirstMessage(views);
}

TEST_F(ViewLifetime, ObjectsMayBeReleasedInAnyOrder) {
  const long before = lodrix::LodrixModule().ObjectCount();
  // Each permutation of releasing the reader and its four views; after every release the
  // objects left must still work.
  std::array<int, 5> order = {0, 1, 2, 3, 4};
  do {
    AutoObject reader = LoadReader(first_);
    Views views = MakeViews(reader);
    EXPECT_GE(lodrix::LodrixModule().ObjectCount(), before + 5);
    std::array<AutoObject*, 5> objects = {&reader, &views.list, &views.subject, &views.inner,
                                          &views.attachment};
    for (int which : order) {
      *objects[which] = AutoObject();
      if (reader) {
        EXPECT_EQ(Text(reader.Get("Subject")), kSampleSubject);
      }
      ExpectFirstMessage(views);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(lodrix::LodrixModule().ObjectCount(), before);
}

TEST_F(ViewLifetime, EveryObjectCountsInTheModule) {
  const long before = lodrix::LodrixModule().ObjectCount();
  {
    AutoObject reader = LoadReader(first_);
    EXPECT_EQ(lodrix::LodrixModule().ObjectCount(), before + 1);
    AutoObject list = reader.GetObject("Properties");
    AutoObject item = list.GetObject("Items", {OleVariant(0)});
    AutoObject none = list.GetObject("Attachments", {OleVariant(7)});
    AutoObject sub = item.GetObject("SubProperties");
    EXPECT_EQ(lodrix::LodrixModule().ObjectCount(), before + 5);
    EXPECT_FALSE(lodrix::LodrixModule().CanUnload());
  }
  EXPECT_EQ(lodrix::LodrixModule().ObjectCount(), before);
}

}  // namespace
}  // namespace kx::test
