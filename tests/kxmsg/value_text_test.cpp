// The text of 8-bit values: read in the code page of the message they belong to, ended at
// the terminating zero, and handed out as the library's 8-bit text without loss.
#include <gtest/gtest.h>

#include <string>

#include "kxmsg/message.h"
#include "kxmsg/property.h"
#include "platform/ansi.h"

namespace kx {
namespace {

// The size is taken from the string before the string is moved into the value; after the move its
// length can no longer be relied on.
TMSGProperty* AddBytes(TMSGProperties& list, uint32_t tag, std::string bytes) {
  TMSGProperty* node = list.AddItem();
  node->SetTagID(tag);
  node->SetValueSize(static_cast<int32_t>(bytes.size()));
  node->SetValue(Variant::FromBytes(std::move(bytes)));
  return node;
}

TMSGProperty* AddInt(TMSGProperties& list, uint32_t tag, int32_t value) {
  TMSGProperty* node = list.AddItem();
  node->SetTagID(tag);
  node->SetValue(Variant::FromInt(value));
  return node;
}

// "Privet" in windows-1251, with the zero that ends stored strings.
const std::string kPrivet1251("\xcf\xf0\xe8\xe2\xe5\xf2", 6);
const std::u16string kPrivet = u"\u041f\u0440\u0438\u0432\u0435\u0442";

// Pins the order in which a code page is chosen: the message's own, then the Internet one, then
// the fallback. A page that cannot serve 8-bit text is passed over instead of ending the search.
TEST(ValueTextTest, EightBitValuesReadInTheMessagesOwnCodePage) {
  struct Case {
    const char* what;
    uint32_t message_codepage;  // 0x3FFD, 0 for none
    uint32_t internet_cpid;     // 0x3FDE, 0 for none
    std::string bytes;
    std::u16string text;
  };
  // In the 1200 row the search goes on to 1251, so \xcf reads as U+041F. The 4242 row and the last
  // row have no usable page and rely on the default fallback, where \xe9 is U+00E9 and \x80 is
  // U+20AC. They therefore need that process-wide setting to be unchanged when this test runs.
  const Case cases[] = {
      {"message code page", 1251, 0, kPrivet1251, kPrivet},
      {"message code page before the Internet one", 1251, 1252, kPrivet1251, kPrivet},
      {"Internet code page alone", 0, 932, "\x82\xa0\x82\xa2", u"\u3042\u3044"},
      {"UTF-8 named by the message", 65001, 0, "\xd0\x96", u"\u0416"},
      {"a page of 16-bit units is no 8-bit page", 1200, 1251, kPrivet1251, kPrivet},
      {"a page nothing converts", 4242, 0, "caf\xe9", u"caf\u00e9"},
      {"none named: the fallback", 0, 0, "\x80 caf\xe9", u"\u20ac caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh message for each row, so that no code page carries over from the row before.
    TKXMessage message;
    TMSGProperties& root = message.Properties();
    // Zero adds no property at all, which is a different case from a stored code page of 0.
    if (c.message_codepage != 0) AddInt(root, 0x3FFD0003, static_cast<int32_t>(c.message_codepage));
    if (c.internet_cpid != 0) AddInt(root, 0x3FDE0003, static_cast<int32_t>(c.internet_cpid));
    // The terminating zero is appended here, so kPrivet1251 is stored as seven bytes and must come
    // back as six characters.
    AddBytes(root, 0x0037001E, c.bytes + std::string(1, '\0'));
    EXPECT_EQ(root.GetSubject(), c.text);
  }
}

// The code page sits one level down, in the container with tag 0, yet both the root and a sibling
// recipient container must find it.
TEST(ValueTextTest, CodePageFromThePropertyStreamContainerAndForEveryContainerOfTheMessage) {
  TKXMessage message;
  TMSGProperties& root = message.Properties();
  auto* top = root.AddItemOf<TMSGPropertyTopLevel>();
  top->SetTagID(0x00000000);
  AddInt(top->SubProperties(), 0x3FFD0003, 1251);
  TMSGProperty* recipient = root.AddItem();
  recipient->SetTagID(0x0C000000);
  TMSGProperty* name = AddBytes(recipient->SubProperties(), 0x3001001E, kPrivet1251);
  EXPECT_EQ(root.StringCodePage(), 1251u);
  EXPECT_EQ(recipient->SubProperties().StringCodePage(), 1251u);
  EXPECT_EQ(name->GetValueText(), kPrivet);
}

// The same container is asked before and after it gets a code page, so the steps must stay in this
// order: first the inherited 1251, then its own 1253.
TEST(ValueTextTest, EmbeddedMessageHasItsOwnCodePageElseItsParents) {
  TKXMessage message;
  TMSGProperties& root = message.Properties();
  AddInt(root, 0x3FFD0003, 1251);
  TMSGProperty* attachment = root.AddItem();
  attachment->SetTagID(0x37000000);
  TMSGProperty* object = attachment->SubProperties().AddItem();
  object->SetTagID(0x3701000D);
  TMSGProperties& embedded = object->SubProperties();
  // No code page of its own: the parent's.
  EXPECT_EQ(embedded.StringCodePage(), 1251u);
  auto* embedded_top = embedded.AddItemOf<TMSGPropertyEmbeddedMessage>();
  AddInt(embedded_top->SubProperties(), 0x3FFD0003, 1253);
  // This byte tells the two pages apart: \xe1 is U+03B1 in 1253 but U+0431 in 1251.
  AddBytes(embedded, 0x0037001E, "\xe1");
  EXPECT_EQ(embedded.StringCodePage(), 1253u);
  EXPECT_EQ(embedded.GetSubject(), u"\u03b1");
  // The attachment's own names stay in the outer message's code page.
  EXPECT_EQ(attachment->SubProperties().StringCodePage(), 1251u);
}

// One stored value is read under two settings without being rebuilt, so the fallback is applied
// when the text is read: \xcf gives U+041F under 1251 and U+00CF under the default.
TEST(ValueTextTest, FallbackCodePageIsASetting) {
  TKXMessage message;
  AddBytes(message.Properties(), 0x0037001E, kPrivet1251);
  ASSERT_TRUE(SetFallbackCodePage(1251));
  EXPECT_EQ(message.GetSubject(), kPrivet);
  // This also restores the global setting for later tests. The check above is an EXPECT, so its
  // failure does not skip this line.
  ASSERT_TRUE(SetFallbackCodePage(kDefaultFallbackCodePage));
  EXPECT_EQ(message.GetSubject(), u"\u00cf\u00f0\u00e8\u00e2\u00e5\u00f2");
}

TEST(ValueTextTest, StringTextEndsAtTheFirstZeroWhileTheStoredValueStays) {
  TMSGProperties list(nullptr);
  // The explicit length keeps the bytes after the zero; built from the literal alone, the string
  // would stop at "Hello".
  TMSGProperty* eight_bit = AddBytes(list, 0x0037001E, std::string("Hello\0junk", 10));
  TMSGProperty* wide = list.AddItem();
  wide->SetTagID(0x0037001F);
  wide->SetValue(Variant::FromText(std::u16string(u"Hi\0\0", 4)));
  // The size counts bytes, not characters: four 16-bit units make 8.
  wide->SetValueSize(8);
  TMSGProperty* binary = AddBytes(list, 0x0FFF0102, std::string("a\0b", 3));
  EXPECT_EQ(eight_bit->GetValueText(), u"Hello");
  EXPECT_EQ(eight_bit->Value().Bytes().size(), 10u);
  EXPECT_EQ(eight_bit->ValueSize(), 10);
  EXPECT_EQ(wide->GetValueText(), u"Hi");
  EXPECT_EQ(wide->Value().Text().size(), 4u);
  // Binary values are no strings: every byte stays in their text.
  EXPECT_EQ(binary->GetValueText(), std::u16string(u"a\0b", 3));
}

TEST(ValueTextTest, AttachmentNamesComeOutAsTheLibrarysEightBitText) {
  TKXMessage message;
  TMSGProperties& root = message.Properties();
  AddInt(root, 0x3FFD0003, 1251);
  TMSGProperty* attachment = root.AddItem();
  attachment->SetTagID(0x37000000);
  AddBytes(attachment->SubProperties(), 0x3707001E, kPrivet1251 + ".txt" + std::string(1, '\0'));
  TMSGProperty* display = attachment->SubProperties().AddItem();
  display->SetTagID(0x3001001F);
  // Code page 1251 has no such characters, so the name would be lost if it passed through the
  // message's code page.
  display->SetValue(Variant::FromText(u"\u5831\u544a.jpg"));
  EXPECT_EQ(attachment->GetAttachmentFileName(0), NarrowAnsi(kPrivet + u".txt"));
  // Spells out the bytes NarrowAnsi must give, U+041F becoming \xd0\x9f, so the test needs UTF-8
  // as the ANSI code page.
  EXPECT_EQ(attachment->GetAttachmentFileName(0),
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt");
  EXPECT_EQ(attachment->GetAttachmentDisplayName(0), "\xe5\xa0\xb1\xe5\x91\x8a.jpg");
}

}  // namespace
}  // namespace kx
