// The property and property-list objects as a scripting client sees them: walking the
// tree, values and tags, attachments, and objects that have no node or list to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kxmsg/category.h"
#include "kxmsg/formats.h"
#include "platform/ansi.h"
#include "server/lodrix_module.h"
#include "tests/server/server_test_util.h"
#include "tests/support/msg_builder.h"

namespace kx::test {
namespace {

// Looks up an item that the test expects to be there. The check is not fatal, as a function that
// returns a value cannot use ASSERT; the message gives the tag in hexadecimal so that the failure
// shows what was sought.
AutoObject ItemWithTag(const AutoObject& list, uint32_t tag) {
  AutoObject item = FindTag(list, tag);
  EXPECT_TRUE(item) << "no item " << std::hex << tag;
  return item;
}

// Each test gets a fresh sample message on disk, so changes made through the objects do not reach
// other tests.
class PropertyObjects : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "sample.msg";
    WriteBytes(path_, SampleMsgBytes());
    reader_ = LoadReader(path_);
    root_ = reader_.GetObject("Properties");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the root
    // list without checking it again.
    ASSERT_TRUE(root_);
  }

  // Declared first, so it outlives the reader and the list when the fixture is destroyed.
  ScratchDir dir_;
  std::string path_;
  AutoObject reader_;
  AutoObject root_;
};

TEST_F(PropertyObjects, ItemsAcceptEveryIndexOfTheListAndNoOther) {
  const int32_t count = root_.Get("Count").ToInt32();
  ASSERT_GT(count, 0);
  EXPECT_EQ(count, LoadMessageFile(path_)->Properties().Count());
  EXPECT_TRUE(root_.GetObject("Items", {OleVariant(0)}));
  EXPECT_TRUE(root_.GetObject("Items", {OleVariant(count - 1)}));
  // The first index past the end, one far beyond it and a negative one all raise the same text
  // with the index in it. `Attachments` behaves differently and raises nothing.
  for (int32_t bad : {count, count + 100, -1}) {
    EXPECT_EQ(FailureText([&] { root_.GetObject("Items", {OleVariant(bad)}); }),
              "List index out of bounds (" + std::to_string(bad) + ")");
  }
}

TEST_F(PropertyObjects, EachCallGivesAnObjectOfItsOwnOverTheSameNode) {
  AutoObject first = root_.GetObject("Items", {OleVariant(0)});
  AutoObject again = root_.GetObject("Items", {OleVariant(0)});
  // Two calls give two distinct objects, so a client cannot compare pointers to learn whether it
  // holds the same property.
  EXPECT_NE(first.Dispatch(), again.Dispatch());
  first.Put("TagID", OleVariant(int32_t{0x66660003}));
  // The new tag, written through one object, is read through the other: the state lives in the
  // node they share and not in the objects.
  EXPECT_EQ(again.Get("TagID").ToInt32(), 0x66660003);
}

TEST_F(PropertyObjects, ValueIsTheValueTextAsAString) {
  // The importance, a 32-bit integer, comes back as its digits.
  const OleVariant importance = ItemWithTag(root_, 0x00170003).Get("Value");
  // The type is text even though the property is an integer, so a script always gets a string
  // here.
  EXPECT_EQ(importance.Type(), ole::VarType::kText);
  EXPECT_EQ(Text(importance), u"2");
  // A UTF-16 value keeps characters outside every single-byte code page.
  EXPECT_EQ(Text(ItemWithTag(root_, 0x0037001F).Get("Value")), kSampleSubject);
  // An 8-bit value is widened as the tree reads it.
  EXPECT_EQ(Text(ItemWithTag(root_, 0x001A001E).Get("Value")), u"IPM.Note");
  // A container has no value of its own in an .msg tree: an empty string.
  AutoObject attachment = root_.GetObject("Attachments", {OleVariant(0)});
  EXPECT_EQ(attachment.Get("Value").Type(), ole::VarType::kText);
}

TEST(PropertyObjectValues, EightBitValuesAreWidenedWithTheMessagesCodePage) {
  ScratchDir dir;
  const std::string path = dir / "cyrillic.msg";
  MsgBuilder msg;
  // Property 0x3FFD gives the message's code page. Under 1251 the byte 0xCF is U+041F, the first
  // letter of the word expected below; another code page would give other letters.
  msg.AddInt32(0x3FFD, 1251).AddString(0x0037, "\xCF\xF0\xE8\xE2\xE5\xF2");
  msg.WriteFile(path);
  AutoObject root = LoadReader(path).GetObject("Properties");
  EXPECT_EQ(Text(ItemWithTag(root, 0x0037001E).Get("Value")),
            u"\u041F\u0440\u0438\u0432\u0435\u0442");
  // The search by tag has to widen the bytes in the same way as the item's own Value does.
  EXPECT_EQ(Text(root.Call("GetPropertyAsString",
                           {OleVariant(int32_t{0x0037001E}), OleVariant::FromBool(false)})),
            u"\u041F\u0440\u0438\u0432\u0435\u0442");
}

TEST_F(PropertyObjects, ValuePutStoresAnyValueAndKeepsTheSize) {
  AutoObject subject = ItemWithTag(root_, 0x0037001F);
  const int32_t length = subject.Get("ValueLength").ToInt32();
  // The length is in bytes, two for each UTF-16 unit, with no terminator counted.
  EXPECT_EQ(length, static_cast<int32_t>(std::u16string_view(kSampleSubject).size() * 2));

  subject.Put("Value", OleVariant(int32_t{42}));
  EXPECT_EQ(Text(subject.Get("Value")), u"42");
  // The text "42" would take 4 bytes, but the length stays that of the loaded value: putting a
  // value does not recompute it.
  EXPECT_EQ(subject.Get("ValueLength").ToInt32(), length);
  subject.Put("Value", OleVariant(u"\u00C5 new subject"));
  EXPECT_EQ(Text(subject.Get("Value")), u"\u00C5 new subject");
  // The reader answers from the same tree.
  EXPECT_EQ(Text(reader_.Get("Subject")), u"\u00C5 new subject");
  // An empty value is accepted and reads back as an empty string.
  subject.Put("Value", OleVariant());
  EXPECT_EQ(Text(subject.Get("Value")), u"");
  // An object is no value of a property.
  EXPECT_EQ(FailureOf([&] { subject.Put("Value", OleVariant::FromDispatch(root_.Ptr())); }).Code(),
            ole::DISP_E_TYPEMISMATCH);
}

TEST_F(PropertyObjects, TagIdPutChangesTheCategoryAndNothingElse) {
  AutoObject subject = ItemWithTag(root_, 0x0037001F);
  EXPECT_EQ(subject.Get("Category").ToInt32(), pcEnvelope);
  const int32_t length = subject.Get("ValueLength").ToInt32();
  subject.Put("TagID", OleVariant(int32_t{0x0C15001F}));
  EXPECT_EQ(subject.Get("TagID").ToInt32(), 0x0C15001F);
  // The category follows from the tag at the time of the call: with identifier 0x0C15 in place of
  // 0x0037, the same node moves from envelope to recipient.
  EXPECT_EQ(subject.Get("Category").ToInt32(), pcRecipient);
  EXPECT_EQ(subject.Get("ValueLength").ToInt32(), length);
  EXPECT_EQ(Text(subject.Get("Value")), kSampleSubject);
  // Identifiers past 0x7FFF cross as negative 32-bit integers and come back whole.
  subject.Put("TagID", OleVariant(static_cast<int32_t>(0x8005001Fu)));
  EXPECT_EQ(static_cast<uint32_t>(subject.Get("TagID").ToInt32()), 0x8005001Fu);
  EXPECT_EQ(subject.Get("Category").ToInt32(), pcUserProperty);
}

TEST(PropertyListGetPropertyAsString, MatchesTheExactTagOnly) {
  ScratchDir dir;
  struct Case {
    bool eight_bit;
    std::u16string expected;
  };
  // Both messages hold identifier 0x0037, once with the 8-bit type 001E and once with the Unicode
  // type 001F. The search asks for 0x0037001E, so it finds the first and gives an empty string for
  // the second, without trying the other type.
  for (const Case& c : {Case{true, u"Hello"}, Case{false, u""}}) {
    MsgBuilder msg;
    if (c.eight_bit) {
      msg.AddString(0x0037, "Hello");
    } else {
      msg.AddUnicode(0x0037, u"Hello");
    }
    const std::string path = dir / "subject.msg";
    msg.WriteFile(path);
    AutoObject root = LoadReader(path).GetObject("Properties");
    EXPECT_EQ(Text(root.Call("GetPropertyAsString",
                             {OleVariant(int32_t{0x0037001E}), OleVariant::FromBool(false)})),
              c.expected);
  }
}

TEST_F(PropertyObjects, GetPropertyAsStringSearchesChildListsOnRequest) {
  EXPECT_EQ(root_.DispIdOf("GetPropertyAsString"), 5);
  // Tags are passed as signed 32-bit integers, the form in which they cross the interface. The
  // second argument decides whether child lists are searched too.
  const auto find = [&](uint32_t tag, bool iterate) {
    return Text(root_.Call("GetPropertyAsString",
                           {OleVariant(static_cast<int32_t>(tag)), OleVariant::FromBool(iterate)}));
  };
  // The file name is stored in the attachment's child list, so a search of the root list alone
  // gives an empty string.
  EXPECT_EQ(find(0x3707001F, false), u"");
  EXPECT_EQ(find(0x3707001F, true), u"report.txt");
  // The embedded message has a subject of its own, "Inner note", yet the deep search has to return
  // the outer one.
  EXPECT_EQ(find(0x0037001F, true), kSampleSubject);
  // A tag found nowhere gives an empty string and no error, so a caller cannot tell it from an
  // empty value.
  EXPECT_EQ(find(0x12340003, true), u"");
}

TEST_F(PropertyObjects, AttachmentsAreTheContainersAndNameThemselves) {
  EXPECT_EQ(root_.Get("AttachmentCount").ToInt32(), 2);
  AutoObject file = root_.GetObject("Attachments", {OleVariant(0)});
  EXPECT_EQ(file.Get("TagID").ToInt32(), 0x37000000);
  // The shorter enumeration has no attachment range: it reads as general.
  EXPECT_EQ(file.Get("Category").ToInt32(), pcGeneral);
  EXPECT_EQ(Text(file.Call("GetAttachmentName", {OleVariant(0)})), u"report.txt");
  // The attachment's bytes are an ordinary item, 0x37010102, in the container's child list.
  EXPECT_EQ(Text(ItemWithTag(file.GetObject("SubProperties"), 0x37010102).Get("Value")),
            u"report body");

  AutoObject embedded = root_.GetObject("Attachments", {OleVariant(1)});
  EXPECT_EQ(Text(embedded.Call("GetAttachmentName", {OleVariant(1)})), u"Inner note");
  // One more level down, under the attachment's object node, is the message itself.
  AutoObject object = ItemWithTag(embedded.GetObject("SubProperties"), 0x3701000D);
  AutoObject inner = object.GetObject("SubProperties");
  EXPECT_EQ(Text(inner.Call("GetPropertyAsString",
                            {OleVariant(int32_t{0x0037001F}), OleVariant::FromBool(false)})),
            u"Inner note");
}

TEST(PropertyObjectNames, AttachmentWithoutNamesIsNumberedByTheIndexGiven) {
  ScratchDir dir;
  const std::string path = dir / "nameless.msg";
  MsgBuilder msg;
  msg.AddUnicode(0x0037, u"s");
  msg.AddAttachment().AddBinary(0x3701, "x");
  msg.WriteFile(path);
  AutoObject attachment =
      LoadReader(path).GetObject("Properties").GetObject("Attachments", {OleVariant(0)});
  EXPECT_EQ(Text(attachment.Call("GetAttachmentName", {OleVariant(0)})), u"Attachment 1");
  // The same container answers with another number: the index serves only to build the text, as
  // index plus one, so 4 gives "Attachment 5".
  EXPECT_EQ(Text(attachment.Call("GetAttachmentName", {OleVariant(4)})), u"Attachment 5");
}

TEST_F(PropertyObjects, SaveAttachmentWritesTheDataAndEmbeddedMessagesAsMsg) {
  EXPECT_EQ(root_.DispIdOf("SaveAttachment"), 6);
  const std::u16string data_name = WidenAnsi(dir_.path()) + u"/r\u00E9sum\u00E9 \u2713.txt";
  root_.Call("SaveAttachment", {OleVariant(0), OleVariant(data_name)});
  // The path is narrowed with the library's current 8-bit text, UTF-8 by default, which can hold
  // the accents and the check mark.
  EXPECT_EQ(ReadBytes(NarrowAnsi(data_name)), kSampleAttachmentData);

  const std::string inner = dir_ / "inner.msg";
  root_.Call("SaveAttachment", {OleVariant(1), OleVariant(WidenAnsi(inner))});
  // The saved attachment is loaded as a message again, which shows that a complete .msg was
  // written.
  EXPECT_EQ(LoadMessageFile(inner)->GetSubject(), u"Inner note");

  // An index that names no attachment still creates the file, empty.
  const std::string none = dir_ / "none.bin";
  root_.Call("SaveAttachment", {OleVariant(9), OleVariant(WidenAnsi(none))});
  EXPECT_EQ(ReadBytes(none), "");

  const std::string unwritable = dir_ / "no-such-folder/a.txt";
  // The failure text must contain the path, so that a script can report which file could not be
  // written.
  EXPECT_NE(FailureText([&] {
              root_.Call("SaveAttachment", {OleVariant(0), OleVariant(WidenAnsi(unwritable))});
            }).find(unwritable),
            std::string::npos);
}

// Every member of a property object without node, but SubProperties, fails with a clear
// error and touches nothing.
void ExpectUnboundProperty(const AutoObject& property) {
  // Kept in a vector so that one loop can demand the same error from each; the position printed on
  // failure tells which member it was. Reads and writes of one property are separate entries.
  const std::vector<std::function<void()>> calls = {
      [&] { property.Get("Category"); },
      [&] { property.Get("TagID"); },
      [&] { property.Put("TagID", OleVariant(1)); },
      [&] { property.Get("Value"); },
      [&] { property.Put("Value", OleVariant(1)); },
      [&] { property.Get("ValueLength"); },
      [&] { property.Call("GetAttachmentName", {OleVariant(0)}); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(FailureText(calls[i]), "The property object is not bound to a message") << i;
  }
  // SubProperties is the exception: it returns no object instead of raising, as it would for a
  // node that has no children to show.
  EXPECT_FALSE(property.GetObject("SubProperties"));
}

TEST_F(PropertyObjects, AttachmentsOutsideTheRangeGiveAnObjectWithoutNode) {
  // The sample has two attachments, so 2 is the first index past the end. A script gets an object
  // in each case and meets the error when it uses a member that needs a node.
  for (int32_t index : {2, 100, -1}) {
    AutoObject none = root_.GetObject("Attachments", {OleVariant(index)});
    ASSERT_TRUE(none) << index;
    ExpectUnboundProperty(none);
  }
}

TEST(FactoryObjects, PropertyObjectWithoutNodeFailsClearly) {
  // An object made by the factory, without a reader, has to behave just like one from an index out
  // of range.
  ExpectUnboundProperty(Wrap(lodrix::NewVandrellMessageProperty()));
}

TEST(FactoryObjects, ListObjectWithoutListFailsClearlyButCountsNoAttachments) {
  ScratchDir dir;
  const std::string file = dir / "out";
  AutoObject list = Wrap(lodrix::NewVandrellMessageProperties());
  const OleVariant name(WidenAnsi(file));
  const OleVariant yes = OleVariant::FromBool(true);
  // Each call has valid arguments, so the error can come only from the missing list. Attachments
  // raises here too, although on a bound list it accepts an index out of range.
  const std::vector<std::function<void()>> calls = {
      [&] { list.Get("Count"); },
      [&] { list.Get("Items", {OleVariant(0)}); },
      [&] { list.Get("Attachments", {OleVariant(0)}); },
      [&] {
        list.Call("SaveAttachment", {OleVariant(0), name});
      },
      [&] {
        list.Call("GetPropertyAsString", {OleVariant(0x0037001F), yes});
      },
      [&] {
        list.Call("SaveToMsg", {name, yes});
      },
      [&] {
        list.Call("SaveToEML", {name, yes});
      },
      [&] {
        list.Call("SaveToText", {name, yes});
      },
      [&] {
        list.Call("SaveToHTML", {name, yes});
      },
      [&] {
        list.Call("SaveToXML", {name, yes});
      },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(FailureText(calls[i]), "The property list object is not bound to a message") << i;
  }
  // The count is the one member that answers without a list, so a loop over the attachments simply
  // runs zero times.
  EXPECT_EQ(list.Get("AttachmentCount").ToInt32(), 0);
  // None of the failed saves may leave a file behind, so the list has to be checked before the
  // output is created.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(FactoryObjects, TypeInformationOfThePropertyInterfaces) {
  const std::vector<ole::FuncDesc> property = Wrap(lodrix::NewVandrellMessageProperty()).Members();
  const std::vector<ole::FuncDesc> list = Wrap(lodrix::NewVandrellMessageProperties()).Members();
  // Reading and writing a property count as two members: TagID and Value give four, and Category,
  // ValueLength, GetAttachmentName and SubProperties the other four.
  EXPECT_EQ(property.size(), 8u);
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(Utf8(list[4].name), "SaveAttachment");
  // Member order and dispatch ids are separate: SaveAttachment stands before GetPropertyAsString
  // but has id 6 against 5. Sorting the members by id would break this.
  EXPECT_EQ(list[4].memid, 6);
  EXPECT_EQ(Utf8(list[5].name), "GetPropertyAsString");
  EXPECT_EQ(list[5].memid, 5);
}

}  // namespace
}  // namespace kx::test
