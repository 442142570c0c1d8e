/*
 * Makes reader objects, drives them by name and turns their variants and exceptions into plain
 * values that tests can compare. A test usually gets its object from LoadReader, reads fields from
 * it and passes them through Text, or wraps a call that should fail in FailureOf. When something
 * unexpected happens, the helpers record a failure in the running test and still return a value,
 * so the test goes on to its next check.
 */
#include "tests/server/server_test_util.h"

#include "kxmsg/formats.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "server/lodrix_module.h"
#include "tests/support/msg_builder.h"

namespace kx::test {

AutoObject Wrap(const ole::ComPtr<ole::IUnknown>& object) {
  ole::ComPtr<ole::IDispatch> dispatch = object.As<ole::IDispatch>();
  EXPECT_TRUE(dispatch) << "the object answers no IDispatch";
  return AutoObject(std::move(dispatch));
}

AutoObject NewReader() { return Wrap(lodrix::NewVandrellMsgReader()); }

AutoObject LoadReader(const std::string& path, int32_t format) {
  AutoObject reader = NewReader();
  // Both properties must be in place before Execute. The order of the two does not matter here,
  // since a format change only drops a message and none is loaded yet.
  reader.Put("FileName", OleVariant(WidenAnsi(path)));
  reader.Put("FileFormat", OleVariant(format));
  try {
    reader.Call("Execute");
  } catch (const ole::EDispatchError& e) {
    ADD_FAILURE() << "Execute of " << path << " failed: " << Utf8(e.Description());
  }
  return reader;
}

AutoObject FindTag(const AutoObject& list, uint32_t tag) {
  const int32_t count = list.Get("Count").ToInt32();
  // The whole level is checked before any item is entered, so a match among siblings wins over one
  // nested below an earlier sibling.
  for (int32_t i = 0; i < count; ++i) {
    AutoObject item = list.GetObject("Items", {OleVariant(i)});
    // TagID arrives as a signed number. A tag such as 0x80050003 would be negative there, so it is
    // cast back before comparing.
    if (static_cast<uint32_t>(item.Get("TagID").ToInt32()) == tag) return item;
  }
  for (int32_t i = 0; i < count; ++i) {
    AutoObject item = list.GetObject("Items", {OleVariant(i)});
    if (AutoObject below = FindTag(item.GetObject("SubProperties"), tag)) return below;
  }
  return AutoObject();
}

int32_t FormatOf(const std::string& path) { return AutomationFormat(DetectFileFormat(path)); }

int32_t AutomationFormat(kx::MessageFormat format) {
  switch (format) {
    case kx::MessageFormat::kEml:
      return lodrix::mfEML;
    case kx::MessageFormat::kTnef:
      return lodrix::mfTNEF;
    default:
      return lodrix::mfMSG;
  }
}

std::u16string Text(const OleVariant& value) {
  EXPECT_EQ(value.Type(), ole::VarType::kText) << "a " << ole::VarTypeName(value.Type());
  // The type is tested again because EXPECT_EQ does not stop the function, and Text() is to be
  // read only from a text value.
  return value.Type() == ole::VarType::kText ? value.Value().Text() : std::u16string();
}

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

ole::EDispatchError FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ole::EDispatchError& e) {
    return e;
  }
  ADD_FAILURE() << "the call succeeded";
  return ole::EDispatchError(ole::S_OK, u"", u"");
}

std::string FailureText(const std::function<void()>& call) {
  return Utf8(FailureOf(call).Description());
}

std::string SampleMsgBytes() {
  MsgBuilder msg;
  msg.AddUnicode(0x0037, kSampleSubject);
  msg.AddString(0x001A, "IPM.Note");
  msg.AddUnicode(0x0C1A, u"Ann Lee");
  msg.AddUnicode(0x0C1F, u"ann@example.com");
  msg.AddUnicode(0x0C1E, u"SMTP");
  msg.AddUnicode(0x1000, u"Plain body \u2713");
  msg.AddBinary(0x1013, "<html><body><p>HTML body</p></body></html>");
  // 2024-03-05 14:30:00 UTC.
  const double date = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  msg.AddFileTime(0x0039, DateTimeToFileTime(date));
  msg.AddInt32(0x0017, 2);  // importance high, no priority
  struct Recipient {
    const char16_t* name;
    const char16_t* address;
    int32_t type;
  };
  // The types 1, 2 and 3 are To, CC and BCC, with one recipient each, so a name found in the wrong
  // field shows which list was mixed up.
  for (const Recipient& r :
       {Recipient{u"Bob", u"bob@example.com", 1}, Recipient{u"Carl", u"carl@example.com", 2},
        Recipient{u"Dora", u"dora@example.com", 3}}) {
    msg.AddRecipient()
        .AddUnicode(0x3001, r.name)
        .AddUnicode(0x39FE, r.address)
        .AddUnicode(0x3003, r.address)
        .AddUnicode(0x3002, u"SMTP")
        .AddInt32(0x0C15, r.type);
  }
  MsgStorage& file = msg.AddAttachment();
  file.AddUnicode(0x3707, u"report.txt").AddBinary(0x3701, kSampleAttachmentData);
  file.AddInt32(0x3705, 1);
  MsgStorage& embedded = msg.AddAttachment();
  embedded.AddUnicode(0x3001, u"Inner note");
  embedded.AddEmbeddedMessage().AddString(0x001A, "IPM.Note").AddUnicode(0x0037, u"Inner note");
  return msg.Build();
}

}  // namespace kx::test
