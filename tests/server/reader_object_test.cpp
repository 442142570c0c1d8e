// The reader object as a scripting client sees it: every member called by name on objects
// the server's makers made, over messages built in code and the bundled samples.
#include "server/reader_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kxmsg/formats.h"
#include "kxmsg/message.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "tests/server/server_test_util.h"
#include "tests/support/msg_builder.h"
#include "tests/support/scoped_environment.h"

namespace kx::test {
namespace {

using lodrix::mfEML;
using lodrix::mfMSG;
using lodrix::mfTNEF;

// Every name here must answer a string variant even with nothing loaded. Text() reports a failure
// for a variant of another type, so an empty or null variant would not pass as an empty string.
const char* const kTextFields[] = {"Body",          "HTMLBody",        "RTFBody", "Subject",
                                   "SenderName",    "RecipientName",   "CC",      "BCC",
                                   "SenderAddress", "RecipientAddress"};

std::string Sample(const char* name) { return SamplesDir() + "/" + name; }

TEST(ReaderObject, NewReaderAnswersItsInitialValues) {
  AutoObject reader = NewReader();
  EXPECT_EQ(reader.Get("FileFormat").ToInt32(), mfMSG);
  // The variant's type is asserted apart from its value, since a script client sees both and
  // ToBool alone would not show which type was answered.
  const OleVariant allow_ui = reader.Get("AllowUI");
  EXPECT_EQ(allow_ui.Type(), ole::VarType::kBool);
  EXPECT_TRUE(allow_ui.ToBool());
  EXPECT_EQ(Text(reader.Get("FileName")), u"");
  EXPECT_EQ(Text(reader.Get("LastErrorMessage")), u"");
  for (const char* field : kTextFields) EXPECT_EQ(Text(reader.Get(field)), u"") << field;
  const OleVariant date = reader.Get("MessageDate");
  // Without a message the answer is still a date variant, holding zero, so a caller can read the
  // field before loading and get no failure.
  EXPECT_EQ(date.Type(), ole::VarType::kDate);
  EXPECT_EQ(date.ToDate(), 0.0);
  EXPECT_EQ(reader.Get("Priority").ToInt32(), lodrix::mmpNormal);
  // Before the first Execute there is no list at all. This differs from a failed load, after which
  // a list exists and counts zero items.
  EXPECT_FALSE(reader.GetObject("Properties"));
}

TEST(ReaderObject, FieldsOfALoadedMessageAreTheAccessorResultsWhole) {
  // The sample stores its submit time in UTC. Pinning the zone keeps the expected 14:30 the same
  // on a machine set to another zone, whatever conversion the date passes through.
  ScopedTimeZone utc("UTC");
  ScratchDir dir;
  const std::string path = dir / "sample.msg";
  WriteBytes(path, SampleMsgBytes());
  AutoObject reader = LoadReader(path);
  EXPECT_EQ(Text(reader.Get("FileName")), WidenAnsi(path));

  // Characters far outside any single-byte code page arrive as they were stored.
  EXPECT_EQ(Text(reader.Get("Subject")), kSampleSubject);
  EXPECT_EQ(Text(reader.Get("Body")), u"Plain body \u2713");
  EXPECT_NE(Text(reader.Get("HTMLBody")).find(u"HTML body"), std::u16string::npos);
  // The sample stores the name and the address as two properties; the field joins them, with the
  // name in quotes and the address in angle brackets. SenderAddress below must give the bare
  // address.
  EXPECT_EQ(Text(reader.Get("SenderName")), u"\"Ann Lee\" <ann@example.com>");
  EXPECT_EQ(Text(reader.Get("SenderAddress")), u"ann@example.com");
  const std::u16string to = Text(reader.Get("RecipientName"));
  EXPECT_NE(to.find(u"bob@example.com"), std::u16string::npos) << Utf8(to);
  // Carl is stored as a recipient of type 2 and so belongs to CC only. Finding him here would mean
  // that the recipient types had been mixed.
  EXPECT_EQ(to.find(u"Carl"), std::u16string::npos) << Utf8(to);
  // RecipientAddress has no accessor of its own: it gives the same text as RecipientName, which
  // the table further down repeats by pairing it with GetRecipientName.
  EXPECT_EQ(Text(reader.Get("RecipientAddress")), to);
  EXPECT_NE(Text(reader.Get("CC")).find(u"carl@example.com"), std::u16string::npos);
  EXPECT_NE(Text(reader.Get("BCC")).find(u"dora@example.com"), std::u16string::npos);
  // A date is a count of days whose fraction is the time, so 14:30 adds 14.5 / 24, about 0.604.
  // The comparison is exact: the trip through the stored file time must give back the same double.
  EXPECT_EQ(reader.Get("MessageDate").ToDate(), EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0));
  // Importance high without a priority property.
  EXPECT_EQ(reader.Get("Priority").ToInt32(), lodrix::mmpHigh);

  // Every field is the accessor of the same message loaded directly.
  const auto direct = LoadMessageFile(path, kx::MessageFormat::kMsg);
  // This refers into the message that direct owns, so direct has to stay alive until the table
  // below has been filled.
  const TMSGProperties& root = direct->Properties();
  // The second load goes past the automation layer, so a difference found in the loop points at
  // that layer and not at the parser. A new text field needs a row here as well as in kTextFields.
  const std::vector<std::pair<const char*, std::u16string>> expected = {
      {"Body", root.GetBody()},
      {"HTMLBody", root.GetHTMLBody()},
      {"RTFBody", root.GetRTFBody()},
      {"Subject", root.GetSubject()},
      {"SenderName", root.GetSenderName()},
      {"RecipientName", root.GetRecipientName()},
      {"CC", root.GetCC()},
      {"BCC", root.GetBCC()},
      {"SenderAddress", root.GetSenderAddress()},
      {"RecipientAddress", root.GetRecipientName()}};
  for (const auto& [field, text] : expected) EXPECT_EQ(Text(reader.Get(field)), text) << field;
}

TEST(ReaderObject, PriorityMapsTheAccessorsScale) {
  // Worked through the table: a stored priority of 3 gives 5 and -3 gives -1, both outside the
  // named levels and so normal, while a stored importance of 2 gives 3, which is high.
  struct Case {
    uint16_t property_id;
    int32_t stored;
    int32_t expected;
  };
  // Priority -2..3 lands on 0..5 (stored value + 2), importance 0..2 (low, normal, high)
  // on 1..3; only 0..4 name a level, everything else reads as normal.
  const Case cases[] = {{0x0026, -2, lodrix::mmpLowest}, {0x0026, -1, lodrix::mmpLow},
                        {0x0026, 0, lodrix::mmpNormal},  {0x0026, 1, lodrix::mmpHigh},
                        {0x0026, 2, lodrix::mmpHighest}, {0x0026, 3, lodrix::mmpNormal},
                        {0x0026, -3, lodrix::mmpNormal}, {0x0017, 0, lodrix::mmpLow},
                        {0x0017, 1, lodrix::mmpNormal},  {0x0017, 2, lodrix::mmpHigh}};
  ScratchDir dir;
  for (const Case& c : cases) {
    MsgBuilder msg;
    // Each message carries just one of the two properties, so the result can come from no other
    // source. The file is written again under the same name on every pass.
    msg.AddUnicode(0x0037, u"p").AddInt32(c.property_id, c.stored);
    const std::string path = dir / "priority.msg";
    msg.WriteFile(path);
    EXPECT_EQ(LoadReader(path).Get("Priority").ToInt32(), c.expected)
        << std::hex << c.property_id << " = " << std::dec << c.stored;
  }
}

TEST(ReaderObject, MissingFileFailsWithTheReadersTextAndLeavesLastErrorMessage) {
  AutoObject reader = NewReader();
  const std::string missing = testing::TempDir() + "no-such-folder/none.msg";
  // Storing the name must not fail even though the folder does not exist; the file is looked for
  // only when Execute runs.
  reader.Put("FileName", OleVariant(WidenAnsi(missing)));
  // The lambda holds nothing but Execute, so a failure in the earlier Put could not be mistaken
  // for the expected one.
  const ole::EDispatchError failure = FailureOf([&] { reader.Call("Execute"); });
  EXPECT_EQ(Utf8(failure.Description()), "File " + missing + " is not found.");
  EXPECT_EQ(failure.Code(), ole::E_UNEXPECTED);
  EXPECT_EQ(Utf8(failure.Source()), lodrix::kProgIdVandrellMsgReader);
  // The error reaches the caller through the exception alone. LastErrorMessage stays empty, so a
  // script cannot find load failures by polling it.
  EXPECT_EQ(Text(reader.Get("LastErrorMessage")), u"");
}

TEST(ReaderObject, FailedLoadKeepsTheComponentWithWhatTheLoadLeft) {
  ScratchDir dir;
  const std::string not_msg = dir / "plain.msg";
  WriteBytes(not_msg, "Subject: not a compound file\r\n\r\nbody\r\n");
  AutoObject reader = NewReader();
  reader.Put("FileName", OleVariant(WidenAnsi(not_msg)));
  // Only the path is looked for in the text, which leaves the rest of the wording free to change.
  EXPECT_NE(FailureText([&] { reader.Call("Execute"); }).find(not_msg), std::string::npos);
  // The reader made for the load stays, with the emptied tree.
  AutoObject list = reader.GetObject("Properties");
  // The assertion stops the test here, because the Count call below needs a list object.
  ASSERT_TRUE(list);
  EXPECT_EQ(list.Get("Count").ToInt32(), 0);
  EXPECT_EQ(Text(reader.Get("Subject")), u"");
}

TEST(ReaderObject, EachFormatLoadsWithItsReader) {
  struct Case {
    const char* file;
    int32_t format;
    kx::MessageFormat reader;
  };
  // Each row pairs the number a script puts in FileFormat with the library format that must read
  // the same file. The direct load uses the second as its reference.
  const Case cases[] = {{"quarterly-review.msg", mfMSG, kx::MessageFormat::kMsg},
                        {"quarterly-review.eml", mfEML, kx::MessageFormat::kEml},
                        {"winmail.dat", mfTNEF, kx::MessageFormat::kTnef}};
  for (const Case& c : cases) {
    AutoObject reader = LoadReader(Sample(c.file), c.format);
    const auto direct = LoadMessageFile(Sample(c.file), c.reader);
    // This guards the comparisons below: if both loads gave an empty subject, they would agree
    // without proving anything.
    EXPECT_FALSE(direct->GetSubject().empty()) << c.file;
    EXPECT_EQ(Text(reader.Get("Subject")), direct->GetSubject()) << c.file;
    EXPECT_EQ(Text(reader.Get("SenderName")), direct->GetSenderName()) << c.file;
    EXPECT_EQ(Text(reader.Get("Body")), direct->GetBody()) << c.file;
  }
  // A format that does not match the file fails with the reader's text.
  AutoObject wrong = NewReader();
  // FileFormat is left at its initial mfMSG, so the mail text is handed to the .msg reader and has
  // to be refused.
  wrong.Put("FileName", OleVariant(WidenAnsi(Sample("quarterly-review.eml"))));
  EXPECT_FALSE(FailureText([&] { wrong.Call("Execute"); }).empty());
}

// The reader object always reads with the reader FileFormat names (it detects nothing):
// with mfEML, binary content that is no message fails in the words the command uses, and
// a text still loads as a body.
TEST(ReaderObject, EmlReaderRefusesBinaryContentThatIsNoMessage) {
  ScratchDir dir;
  const std::string pdf = dir / "report.eml";
  WriteBytes(pdf, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  AutoObject reader = NewReader();
  // The format is put once and outlives the failed Execute, so the second load below uses the same
  // reader without setting it again.
  reader.Put("FileFormat", OleVariant(int32_t{mfEML}));
  reader.Put("FileName", OleVariant(WidenAnsi(pdf)));
  EXPECT_EQ(FailureText([&] { reader.Call("Execute"); }),
            "File " + pdf + " is a PDF document, not a mail message");
  const std::string text = dir / "notes.eml";
  // The line has a colon, yet it must not be taken for a header: the body is expected to hold the
  // whole text, line end included.
  WriteBytes(text, "Hello world: this is a text.\r\n");
  reader.Put("FileName", OleVariant(WidenAnsi(text)));
  // Execute runs on the object that has just failed, which shows that a refused file does not
  // block the next load.
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Body")), u"Hello world: this is a text.\r\n");
}

TEST(ReaderObject, FileFormatChangeDropsTheMessageAndTheSameValueKeepsIt) {
  AutoObject reader = LoadReader(Sample("quarterly-review.msg"), mfMSG);
  const std::u16string subject = Text(reader.Get("Subject"));
  // With an empty subject, the checks for a kept and for a dropped message would look the same, so
  // the test stops here.
  ASSERT_FALSE(subject.empty());
  // Putting the value already held is no change, so the loaded message must survive. A setter that
  // cleared without comparing would break scripts that set every property before each read.
  reader.Put("FileFormat", OleVariant(int32_t{mfMSG}));
  EXPECT_EQ(Text(reader.Get("Subject")), subject);

  // A real change drops the message at once and not at the next Execute. All the fields go back to
  // what a new reader answers, including the null Properties object.
  reader.Put("FileFormat", OleVariant(int32_t{mfEML}));
  EXPECT_EQ(reader.Get("FileFormat").ToInt32(), mfEML);
  EXPECT_EQ(Text(reader.Get("Subject")), u"");
  EXPECT_EQ(reader.Get("MessageDate").ToDate(), 0.0);
  EXPECT_EQ(reader.Get("Priority").ToInt32(), lodrix::mmpNormal);
  EXPECT_FALSE(reader.GetObject("Properties"));

  // The next Execute reads with the new format's reader.
  reader.Put("FileName", OleVariant(WidenAnsi(Sample("quarterly-review.eml"))));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Subject")),
            LoadMessageFile(Sample("quarterly-review.eml"))->GetSubject());
}

TEST(ReaderObject, UnknownFileFormatReadsMsgFiles) {
  // The three numbers stand for values that name no format of their own. None is rejected when
  // put, and loading falls back to the .msg reader.
  for (int32_t format : {7, -1, 3}) {
    AutoObject reader = NewReader();
    reader.Put("FileFormat", OleVariant(format));
    // The number comes back as it was put. The fallback applies to the choice of reader and does
    // not rewrite the property.
    EXPECT_EQ(reader.Get("FileFormat").ToInt32(), format);
    reader.Put("FileName", OleVariant(WidenAnsi(Sample("quarterly-review.msg"))));
    reader.Call("Execute");
    EXPECT_EQ(Text(reader.Get("Subject")),
              LoadMessageFile(Sample("quarterly-review.msg"))->GetSubject());
  }
}

TEST(ReaderObject, NextExecuteReplacesTheMessage) {
  ScratchDir dir;
  const std::string first = dir / "first.msg";
  const std::string second = dir / "second.msg";
  MsgBuilder a;
  // The first message has high importance and an attachment, and the second has neither. Anything
  // carried over from the first load would therefore show as a wrong priority or attachment count,
  // even with the right subject.
  a.AddUnicode(0x0037, u"First").AddInt32(0x0017, 2);
  a.AddAttachment().AddUnicode(0x3707, u"a.txt").AddBinary(0x3701, "a");
  a.WriteFile(first);
  MsgBuilder b;
  b.AddUnicode(0x0037, u"Second");
  b.WriteFile(second);

  AutoObject reader = LoadReader(first);
  EXPECT_EQ(Text(reader.Get("Subject")), u"First");
  reader.Put("FileName", OleVariant(WidenAnsi(second)));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Subject")), u"Second");
  EXPECT_EQ(reader.Get("Priority").ToInt32(), lodrix::mmpNormal);
  // The list is fetched again after the second Execute, so the count is that of the new message.
  EXPECT_EQ(reader.GetObject("Properties").Get("AttachmentCount").ToInt32(), 0);
}

TEST(ReaderObject, NonAsciiFileNamesLoad) {
  ScratchDir dir;
  // The name mixes an accented letter, a dash, two CJK characters and one character that takes two
  // UTF-16 units, so no single-byte code page can hold all of it.
  const std::u16string name = u"\u00DCberblick \u2013 \u5831\u544A \U0001F4E7.msg";
  const std::string path = dir / Utf16ToUtf8(name);
  WriteBytes(path, SampleMsgBytes());
  AutoObject reader = NewReader();
  // Only the folder goes through WidenAnsi. The name is appended as UTF-16, so it reaches the
  // object without a code page conversion.
  reader.Put("FileName", OleVariant(WidenAnsi(dir.path()) + u"/" + name));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("Subject")), kSampleSubject);
}

TEST(ReaderObject, AboutWithoutUiGoesToLastErrorMessage) {
  AutoObject reader = NewReader();
  // With AllowUI off, About has to store its text instead of showing it, and nothing may appear on
  // standard error.
  reader.Put("AllowUI", OleVariant::FromBool(false));
  EXPECT_FALSE(reader.Get("AllowUI").ToBool());
  testing::internal::CaptureStderr();
  reader.Call("About");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::u16string about = Text(reader.Get("LastErrorMessage"));
  EXPECT_EQ(about, lodrix::AboutText());
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the product name.
  EXPECT_EQ(about.rfind(u"Lodrix ", 0), 0u);
  EXPECT_NE(about.find(u"Copyright (c) 2026 The Lodrix developers"), std::u16string::npos);

  // The next Execute starts with an empty message, whatever it makes of its file.
  reader.Put("FileName", OleVariant(WidenAnsi(Sample("quarterly-review.msg"))));
  reader.Call("Execute");
  EXPECT_EQ(Text(reader.Get("LastErrorMessage")), u"");
  // About fills the message again. Without this the field would already be empty, and the check
  // after the failed Execute would prove nothing about clearing.
  reader.Call("About");
  reader.Put("FileName", OleVariant(u"/no/such/file.msg"));
  // The returned error is not used; the call still checks that Execute fails, and it keeps the
  // exception from ending the test.
  FailureOf([&] { reader.Call("Execute"); });
  EXPECT_EQ(Text(reader.Get("LastErrorMessage")), u"");
}

TEST(ReaderObject, AboutWithUiGoesToStandardErrorUnderItsCaption) {
  AutoObject reader = NewReader();
  // Capturing starts after the reader is made, so only what About writes is compared.
  // GetCapturedStderr ends the capture and must be called before another one begins.
  testing::internal::CaptureStderr();
  reader.Call("About");
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, "About Lodrix\n" + Utf8(lodrix::AboutText()) + "\n");
  // Text that was shown is not stored as well: About uses one channel or the other.
  EXPECT_EQ(Text(reader.Get("LastErrorMessage")), u"");
}

TEST(ReaderObject, MalformedDateFailsOnlyMessageDate) {
  ScratchDir dir;
  const std::string path = dir / "date.msg";
  MsgBuilder msg;
  // The stored time is valid and its exact value does not matter, because the test overwrites it
  // after loading.
  msg.AddUnicode(0x0037, u"Dated").AddFileTime(0x0039, 133000000000000000ull);
  msg.WriteFile(path);
  AutoObject reader = LoadReader(path);
  // A caller may store anything as a value; a date that is no number fails the field.
  AutoObject date = FindTag(reader.GetObject("Properties"), 0x00390040);
  ASSERT_TRUE(date);
  // The new value goes in through the list item, and MessageDate must then see it. So the list
  // works on the loaded message itself, and dates are converted when read, not once at load time.
  date.Put("Value", OleVariant(u"not a date"));
  EXPECT_FALSE(FailureText([&] { reader.Get("MessageDate"); }).empty());
  EXPECT_EQ(Text(reader.Get("Subject")), u"Dated");
}

TEST(ReaderObject, TypeInformationListsTheMembersInSlotOrder) {
  AutoObject reader = NewReader();
  EXPECT_EQ(reader.DispIdOf("Execute"), 3);
  // Names are matched without regard to case, as script languages without case expect, so both
  // spellings must give one id.
  EXPECT_EQ(reader.DispIdOf("execute"), 3);
  const std::vector<ole::FuncDesc> members = reader.Members();
  // A name listed twice is a property that can be read and written, with one entry for each
  // accessor. The others are methods or read-only properties and appear once.
  const char* const names[] = {"FileName",
                               "FileName",
                               "Execute",
                               "FileFormat",
                               "FileFormat",
                               "About",
                               "AllowUI",
                               "AllowUI",
                               "LastErrorMessage",
                               "Body",
                               "HTMLBody",
                               "RTFBody",
                               "Subject",
                               "SenderName",
                               "RecipientName",
                               "CC",
                               "BCC",
                               "MessageDate",
                               "Properties",
                               "Priority",
                               "SenderAddress",
                               "RecipientAddress"};
  // The sizes must agree before the loop starts, since the loop runs over members and uses the
  // same index into names.
  ASSERT_EQ(members.size(), std::size(names));
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(Utf8(members[i].name), names[i]) << i;
    // The members follow the inherited dispatch slots without gaps: Execute, at index 2, sits at
    // kDispatchSlots + 2. Inserting a member in the middle would move every later slot and break
    // clients bound to them.
    EXPECT_EQ(members[i].vtable_slot, ole::kDispatchSlots + i) << names[i];
  }
}

}  // namespace
}  // namespace kx::test
