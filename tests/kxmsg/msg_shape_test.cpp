// ShapeForMsg: trees read from .eml and TNEF given the layout of a tree read from .msg,
// with the standard properties MAPI readers look for, and the accessors giving what they
// gave on the source.
#include "kxmsg/msg_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/stream.h"
#include "tests/support/corpus_files.h"
#include "tests/support/eml_builder.h"
#include "tests/support/tnef_builder.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(LODRIX_SOURCE_DIR) / "samples";
// Used here only to name the missing directory in the skip messages; the corpus tests get their
// files from test::CorpusFiles.
const fs::path kCorpus = fs::path(LODRIX_CORPUS_DIR);

// Takes the low 16 bits of a tag, the MAPI property type. Values of the listed types are held in
// the property-stream entry itself, while any other type, such as 0x001F text or 0x0102 binary, is
// expected to have a value node of its own. ShapeFaults uses this split for both the nodes and the
// entries.
bool IsFixed(uint16_t type) {
  static const std::set<uint16_t> kFixed = {0x0002, 0x0003, 0x0004, 0x0005, 0x0006,
                                            0x0007, 0x000A, 0x000B, 0x0014, 0x0040};
  return kFixed.count(type) != 0;
}

std::string Text(const TMSGProperties& list, uint32_t tag) {
  const TMSGProperty* node = list.FindProperty(tag, false, true);
  return node != nullptr ? NarrowAnsi(node->GetValueText()) : "<none>";
}

// Checks one message level (root, embedded message, recipient or attachment storage) of a
// shaped tree against the layout the MSG reader gives: value nodes, one property-stream
// container of the right class, storages numbered from 0; every entry flagged 6, every
// variable-length entry paired with its value node and stating its size; no 8-bit string.
// Returns the failures as text, empty when the level has the shape.
std::string ShapeFaults(const TMSGProperties& list, const char* container_class, int depth = 0) {
  // Works in two passes. The first walks the nodes of the level, finds the container and collects
  // the value nodes in leaves; the second checks the container's entries against leaves, and then
  // leaves against the entries. Storages are checked by recursion, and their faults are added to
  // the same text without saying which level they came from.
  std::string faults;
  auto fault = [&](const std::string& text) { faults += text + "\n"; };
  const TMSGProperty* container = nullptr;
  std::map<uint32_t, const TMSGProperty*> leaves;
  int recipients = 0, attachments = 0;
  for (const auto& item : list) {
    const uint32_t tag = item->TagID();
    const std::string value = NarrowAnsi(item->GetValueText());
    // Tag 0 marks the property-stream container. It is remembered and examined after the loop,
    // because value nodes may still follow it in a badly ordered tree.
    if (tag == 0) {
      if (container != nullptr) fault("two containers");
      container = item.get();
      if (std::string(item->ClassName()) != container_class) fault("class " + value);
      if (value != "__properties_version1.0") fault("container named " + value);
    } else if (tag == kRecipientTag) {
      char name[40];
      // The number is counted in list order and printed as eight hex digits, so the second
      // recipient has to be __recip_version1.0_#00000001. A gap, a repeated number or a swapped
      // pair shows up as a naming fault. Attachments have their own counter and follow the same
      // rule.
      std::snprintf(name, sizeof name, "__recip_version1.0_#%08X", recipients++);
      if (value != name) fault("recipient named " + value);
      faults += ShapeFaults(item->SubProperties(), "TMSGPropertyRecipient", depth + 1);
    } else if (tag == kAttachmentTag) {
      char name[40];
      std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", attachments++);
      if (value != name) fault("attachment named " + value);
      faults += ShapeFaults(item->SubProperties(), "TMSGPropertyAttachment", depth + 1);
    } else if (tag == kNamedPropertyMapTag) {
      // The map belongs to the root alone, hence the depth test. It is not put into leaves, so no
      // property-stream entry is demanded for it.
      if (depth != 0 || value != "__nameid_version1.0") fault("named map " + value);
    } else if (!item->SubProperties().Empty()) {
      // Any other node with children has to be the attachment's data object holding an embedded
      // message. It still goes into leaves, since the container must have an entry for it just as
      // for a plain value.
      if (tag != kAttachDataObjectTag || value != "3701000D") fault("storage " + value);
      leaves[tag] = item.get();
      faults += ShapeFaults(item->SubProperties(), "TMSGPropertyEmbeddedMessage", depth + 1);
    } else {
      if (item->PropertyType() == 0x001E) fault("8-bit string " + std::to_string(tag));
      // A fixed value belongs in its entry inside the container, so a node for it beside the
      // container is a fault even when the value is right.
      if (IsFixed(item->PropertyType())) fault("fixed value outside the container");
      // emplace keeps the first node of a tag and reports the second. The pairing below relies on
      // one node per tag.
      if (!leaves.emplace(tag, item.get()).second) fault("tag twice");
    }
  }
  // Without a container there are no entries to compare, and the loop below would dereference
  // null, so the check ends here with what it has found so far.
  if (container == nullptr) return faults + "no container\n";
  std::set<uint32_t> entries;
  for (const auto& entry : container->SubProperties()) {
    const uint32_t tag = entry->TagID();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", tag);
    if (!entries.insert(tag).second) fault(std::string("entry twice ") + hex);
    if (entry->Reserved1() != 6) fault(std::string("flags of ") + hex);
    if (IsFixed(entry->PropertyType())) {
      // A fixed entry is complete in itself: it must carry the value, and it has no value node to
      // look up, so the rest of the loop body is skipped.
      if (entry->Value().IsEmptyOrNull()) fault(std::string("fixed entry without value ") + hex);
      continue;
    }
    auto leaf = leaves.find(tag);
    if (leaf == leaves.end()) {
      fault(std::string("entry without value node ") + hex);
      continue;
    }
    // A variable-length entry states a size and leaves the data to the value node. A value held
    // here as well would be a second copy of the property.
    if (!entry->Value().IsEmpty()) fault(std::string("variable entry with a value ") + hex);
    // The stated size is worked out from the value node. UTF-16 text counts two bytes more for the
    // terminator that the node does not hold, so a node of 16 bytes needs an entry stating 18.
    // Binary data is stated as it is, and a node with children, the embedded message, is stated as
    // -1.
    int32_t expected = leaf->second->ValueSize();
    if (!leaf->second->SubProperties().Empty()) expected = -1;
    if (entry->PropertyType() == 0x001F) expected += 2;
    if (entry->ValueSize() != expected) fault(std::string("stated size of ") + hex);
  }
  for (const auto& [tag, leaf] : leaves) {
    // The reverse check: a value node that no entry mentions would be missed by the loop above.
    // The tag is printed in decimal here, so 0x0037001F appears as 3604511, while the entry faults
    // print it in hex.
    if (entries.count(tag) == 0) fault("value node without entry " + std::to_string(tag));
  }
  return faults;
}

std::unique_ptr<TKXMessage> LoadFile(const fs::path& path) {
  std::unique_ptr<TKXMessage> message;
  const std::string ext = path.extension().string();
  if (ext == ".eml" || ext == ".mhtml") {
    message = std::make_unique<TKXEMLFile>();
  } else if (ext == ".msg") {
    message = std::make_unique<TKXMSGFile>();
  } else {
    message = std::make_unique<TKXTNEFFile>();
  }
  message->LoadFromFile(path.string());
  return message;
}

// What `lodrix show` shows of a message, field by field.
std::map<std::string, std::string> Fields(const TMSGProperties& list) {
  std::map<std::string, std::string> fields = {
      {"subject", NarrowAnsi(list.GetSubject())},
      {"sender", NarrowAnsi(list.GetSenderName())},
      {"address", NarrowAnsi(list.GetSenderAddress())},
      {"to", NarrowAnsi(list.GetRecipientName())},
      {"cc", NarrowAnsi(list.GetCC())},
      {"bcc", NarrowAnsi(list.GetBCC())},
      {"body", NarrowAnsi(list.GetBody())},
      {"html", NarrowAnsi(list.GetHTMLBody())},
      {"date", std::to_string(list.GetMessageDate())},
      {"attachments", std::to_string(list.GetAttachmentCount())},
  };
  for (int i = 0; i < list.GetAttachmentCount(); ++i) {
    const TMSGProperty* container = list.GetAttachment(i);
    const std::string key = "attachment " + std::to_string(i);
    fields[key + " name"] = container->GetAttachmentFileName(i);
    fields[key + " kind"] = std::to_string(container->AttachmentKind());
    TMemoryStream data;
    list.SaveAttachmentToStream(i, data);
    fields[key + " bytes"] = data.Bytes();
  }
  return fields;
}

// --- Layout ------------------------------------------------------------------------------

TEST(MsgShape, SampleEmlHasTheLayoutOfAnMsgTree) {
  TKXEMLFile source;
  source.LoadFromFile((kSamples / "quarterly-review.eml").string());
  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& root = shaped->Properties();
  EXPECT_EQ(ShapeFaults(root, "TMSGPropertyTopLevel"), "");

  // The order a compound file lists the elements in: the named-property map, the value
  // streams by tag, the property stream, the recipients, the attachments.
  std::vector<std::string> order;
  // Tag 0 is handled as the container, so any value node's tag is above this start value. The
  // strict comparison then demands rising tags and rules out duplicates.
  uint32_t last_leaf = 0;
  for (const auto& item : root) {
    const std::string value = NarrowAnsi(item->GetValueText());
    if (item->TagID() == kNamedPropertyMapTag || item->TagID() == 0 ||
        item->TagID() == kRecipientTag || item->TagID() == kAttachmentTag) {
      order.push_back(value);
    } else {
      EXPECT_GT(item->TagID(), last_leaf);
      last_leaf = item->TagID();
      // A run of value nodes is recorded as one "values". A value node placed after the property
      // stream or between storages would add a second "values" and break the comparison below.
      if (order.empty() || order.back() != "values") order.push_back("values");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "__nameid_version1.0", "values", "__properties_version1.0",
                       "__recip_version1.0_#00000000", "__recip_version1.0_#00000001",
                       "__attach_version1.0_#00000000", "__attach_version1.0_#00000001"}));
  // The named-property map holds its three streams, empty.
  const TMSGProperty* map = root.Items(0);
  ASSERT_EQ(map->SubProperties().Count(), 3);
  EXPECT_EQ(map->SubProperties().Items(1)->TagID(), 0x00030102u);
}

TEST(MsgShape, BodyPartsDoNotBecomeAttachments) {
  // A mixed message whose first part is an alternative of a plain and an HTML body.
  TKXEMLFile source;
  test::LoadEml(source, test::Crlf("From: a@x\nTo: b@y\nSubject: s\n"
                                   "Content-Type: multipart/mixed; boundary=mix\n\n"
                                   "--mix\nContent-Type: multipart/alternative; boundary=alt\n\n"
                                   "--alt\nContent-Type: text/plain; charset=UTF-8\n\nplain text\n"
                                   "--alt\nContent-Type: text/html; charset=UTF-8\n\n<p>html</p>\n"
                                   "--alt--\n"
                                   "--mix\nContent-Type: image/png\n"
                                   "Content-Disposition: inline; filename=\"a.png\"\n"
                                   "Content-ID: <img1@x>\nContent-Transfer-Encoding: base64\n\n"
                                   "iVBORw0K\n--mix--\n"));
  // Three parts are bodies or multiparts; one is an attachment.
  ASSERT_EQ(source.Properties().GetAttachmentCount(), 1);

  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& root = shaped->Properties();
  EXPECT_EQ(ShapeFaults(root, "TMSGPropertyTopLevel"), "");
  int storages = 0;
  // Counts the storage nodes directly, so the result does not rest on GetAttachmentCount, which
  // could pass over a storage wrongly made for a body part.
  for (const auto& item : root) storages += item->TagID() == kAttachmentTag;
  EXPECT_EQ(storages, 1);
  EXPECT_EQ(root.GetAttachmentCount(), 1);
  const TMSGProperties& attachment = root.GetAttachment(0)->SubProperties();
  EXPECT_EQ(Text(attachment, 0x3707001F), "a.png");
  EXPECT_EQ(Text(attachment, 0x370E001F), "image/png");
  // The angle brackets of the Content-ID header are not part of the stored value: <img1@x> becomes
  // img1@x.
  EXPECT_EQ(Text(attachment, 0x3712001F), "img1@x");
  EXPECT_EQ(Text(root, 0x1000001F), "plain text");
  // The HTML body is kept as binary, type 0x0102, so ShapeFaults expects its entry to state the
  // plain byte count with no terminator added.
  EXPECT_EQ(Text(root, 0x10130102), "<p>html</p>");
}

// --- Standard properties -----------------------------------------------------------------

TEST(MsgShape, StandardPropertiesOfTheSampleEml) {
  TKXEMLFile source;
  source.LoadFromFile((kSamples / "quarterly-review.eml").string());
  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& root = shaped->Properties();

  struct Case {
    uint32_t tag;
    std::string value;
  };
  const Case kMessage[] = {
      {0x001A001F, "IPM.Note"},
      {0x0037001F, "Quarterly review \u2013 agenda and venue"},
      {0x0C1A001F, "Alice Example"},
      {0x0042001F, "Alice Example"},
      {0x0C1F001F, "alice@example.com"},
      {0x0C1E001F, "SMTP"},
      {0x5D01001F, "alice@example.com"},
      {0x0E04001F, "Bob Builder"},
      {0x0E03001F, "Carol Jones"},
      {0x0E02001F, ""},
      {0x00390040, "2024-05-14 09:30:00"},
      {0x0E060040, "2024-05-14 09:30:00"},
      {0x1035001F, "<20240514093000.4711@mail.example.com>"},
      {0x0E070003, "1"},
      {0x340D0003, std::to_string(0x00040000)},
      {0x00170003, "2"},
      {0x3FFD0003, "65001"},
      {0x3FDE0003, "65001"},
  };
  for (const Case& c : kMessage) EXPECT_EQ(Text(root, c.tag), c.value) << std::hex << c.tag;
  // Compares the first 12 characters, the length of "Return-Path:", which shows that the header
  // block is stored from its first line without repeating it all here.
  EXPECT_EQ(Text(root, 0x007D001F).substr(0, 12), "Return-Path:");

  // A recipient type of 2 is Cc in MAPI, which agrees with Carol Jones being the 0x0E03001F value
  // of the message above.
  const Case kRecipient[] = {
      {0x0C150003, "2"},    {0x3001001F, "Carol Jones"},       {0x3003001F, "carol@example.net"},
      {0x3002001F, "SMTP"}, {0x39FE001F, "carol@example.net"}, {0x30000003, "1"}};
  const TMSGProperty* carol = root.FindProperty(kRecipientTag, false, false);
  // Starts at the first recipient and steps through the following nodes by index until the display
  // name matches. The bound also ends the walk at the last node when nothing matches, so a
  // non-null result does not prove that she was found; the 0x3001001F row of kRecipient does that.
  while (carol != nullptr && carol->Index() + 1 < root.Count() &&
         Text(carol->SubProperties(), 0x3001001F) != "Carol Jones") {
    carol = root.Items(carol->Index() + 1);
  }
  ASSERT_NE(carol, nullptr);
  for (const Case& c : kRecipient) {
    EXPECT_EQ(Text(carol->SubProperties(), c.tag), c.value) << std::hex << c.tag;
  }

  // The file name appears under three tags, and the extension keeps its dot. -1 is the signed
  // reading of 0xFFFFFFFF, the MAPI value for an attachment with no position in the body text.
  const Case kAttachment[] = {{0x37050003, "1"},
                              {0x3707001F, "quarterly-agenda.txt"},
                              {0x3704001F, "quarterly-agenda.txt"},
                              {0x3001001F, "quarterly-agenda.txt"},
                              {0x3703001F, ".txt"},
                              {0x370E001F, "text/plain"},
                              {0x0E200003, "158"},
                              {0x0E210003, "0"},
                              {0x370B0003, "-1"}};
  const TMSGProperties& agenda = root.GetAttachment(0)->SubProperties();
  for (const Case& c : kAttachment) EXPECT_EQ(Text(agenda, c.tag), c.value) << std::hex << c.tag;
  // The enclosed message stays bytes, named as the accessors name it.
  const TMSGProperties& enclosed = root.GetAttachment(1)->SubProperties();
  // Method 1, data by value, as for the text file. An embedded message turned into a storage has
  // method 5 instead, as TnefEmbeddedMessageBecomesAStorage shows.
  EXPECT_EQ(Text(enclosed, 0x37050003), "1");
  EXPECT_EQ(Text(enclosed, 0x370E001F), "message/rfc822");
  EXPECT_EQ(Text(enclosed, 0x3707001F), "Re: Room booking for 16 May.eml");
}

TEST(MsgShape, SourceValuesWinOverStandardOnes) {
  TKXMessage source;
  test::TreeBuilder root(source.Properties());
  // Each line sets up one rule: an 8-bit value with no UTF-16 twin, a property given both ways,
  // flags that must be merged, a repeated tag, a type unknown to MAPI and a display list that must
  // not be worked out again.
  root.Text(0x001A001E, u"IPM.Note.Custom")
      .Text(0x0037001E, u"8-bit subject")
      .Text(0x0037001F, u"UTF-16 subject")
      .Int(0x340D0003, 0x1)
      .Int(0x00260003, -1)
      .Int(0x00260003, 1)             // a second value of the tag: dropped
      .Bytes(0x00069007, "\x01\x02")  // a TNEF attribute kept by its own tag: no MAPI type
      .Text(0x0E04001F, u"Display To");
  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& list = shaped->Properties();
  EXPECT_EQ(ShapeFaults(list, "TMSGPropertyTopLevel"), "");
  // The source has this as 8-bit text alone. It must come back under the UTF-16 tag and must not
  // be replaced by the standard "IPM.Note".
  EXPECT_EQ(Text(list, 0x001A001F), "IPM.Note.Custom");
  EXPECT_EQ(Text(list, 0x0037001F), "UTF-16 subject");
  // The source bit and the standard bit are both kept: 0x1 together with 0x00040000 gives
  // 0x00040001, which Text returns as 262145.
  EXPECT_EQ(Text(list, 0x340D0003), std::to_string(0x00040001));
  EXPECT_EQ(Text(list, 0x00260003), "-1");
  // The source has no 0x0017 value, so this one is supplied by the shaping. In MAPI terms, 0 is
  // low importance, which agrees with the non-urgent priority of -1 that the source does have.
  EXPECT_EQ(Text(list, 0x00170003), "0");
  EXPECT_EQ(Text(list, 0x0E04001F), "Display To");
  EXPECT_EQ(list.FindProperty(0x00069007, false, true), nullptr);
  EXPECT_EQ(list.FindProperty(0x0037001E, false, true), nullptr);
}

// --- Text --------------------------------------------------------------------------------

TEST(MsgShape, CyrillicAndJapaneseSurviveAsUtf16) {
  struct Case {
    const char* name;
    std::string eml;
    std::u16string subject, sender, body;
  };
  // The charsets differ within a message, so one charset applied to the whole of it would fail.
  // The Cyrillic case has a KOI8-R sender with a windows-1251 subject and body; the Japanese case
  // has an ISO-2022-JP sender, a UTF-8 subject and a Shift_JIS body. The bodies are raw 8-bit
  // bytes, and in each case subject and body are the same word.
  const Case kCases[] = {
      {"cyrillic",
       "From: =?KOI8-R?B?89XQxdLNxc4=?= <s@x.ru>\nTo: b@y\n"
       "Subject: =?windows-1251?B?z/Do4uXy?=\n"
       "Content-Type: text/plain; charset=windows-1251\n\n\xcf\xf0\xe8\xe2\xe5\xf2\n",
       u"\u041f\u0440\u0438\u0432\u0435\u0442", u"\u0421\u0443\u043f\u0435\u0440\u043c\u0435\u043d",
       u"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"japanese",
       "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <y@x.jp>\nTo: b@y\n"
       "Subject: =?UTF-8?B?44GT44KT44Gr44Gh44Gv?=\n"
       "Content-Type: text/plain; charset=Shift_JIS\n\n\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n",
       u"\u3053\u3093\u306b\u3061\u306f", u"\u5c71\u7530", u"\u3053\u3093\u306b\u3061\u306f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TKXEMLFile source;
    test::LoadEml(source, test::Crlf(c.eml));
    // Checks the reader first, so that a decoding error there ends the test here and is not taken
    // for a fault of the shaping.
    ASSERT_EQ(source.Properties().GetSubject(), c.subject);
    const auto shaped = ShapeForMsg(source.Properties());
    const TMSGProperties& root = shaped->Properties();
    EXPECT_EQ(ShapeFaults(root, "TMSGPropertyTopLevel"), "");
    const TMSGProperty* subject = root.FindProperty(0x0037001F, false, false);
    ASSERT_NE(subject, nullptr);
    // Compares the UTF-16 value itself rather than going through Text, so the result does not
    // depend on what NarrowAnsi does with these characters.
    EXPECT_EQ(subject->Value().Text(), c.subject);
    EXPECT_EQ(root.FindProperty(0x0C1A001F, false, false)->Value().Text(), c.sender);
    // Compares just the length of the expected word, because the message text ends with a line
    // break that the body may keep.
    EXPECT_EQ(root.FindProperty(0x1000001F, false, false)->GetValueText().substr(0, c.body.size()),
              c.body);
    EXPECT_EQ(root.GetSenderName(), source.Properties().GetSenderName());
  }
}

// --- TNEF --------------------------------------------------------------------------------

TEST(MsgShape, SampleWinmailKeepsItsCodePageRtfAndUnicodeValues) {
  TKXTNEFFile source;
  source.LoadFromFile((kSamples / "winmail.dat").string());
  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& root = shaped->Properties();
  EXPECT_EQ(ShapeFaults(root, "TMSGPropertyTopLevel"), "");
  // Where the stream holds a property both ways, the UTF-16 value is the one kept.
  EXPECT_EQ(Text(root, 0x0037001F), "Quarterly review \u2013 agenda and venue");
  EXPECT_EQ(Text(root, 0x001A001F), "IPM.Note");
  EXPECT_EQ(Text(root, 0x3FFD0003), "1252");
  const auto* rtf =
      dynamic_cast<const TMSGPropertyCompressedRTF*>(root.FindProperty(0x10090102, false, false));
  // Null means either that the property is absent or that its node is of another class. Both are
  // failures: the compressed body needs its own class for the stream kind checked next.
  ASSERT_NE(rtf, nullptr);
  EXPECT_NE(rtf->StreamKind(), TMSGPropertyCompressedRTF::kKindNone);
  EXPECT_EQ(root.GetRTFBody(), source.Properties().GetRTFBody());
  EXPECT_EQ(Text(root.GetAttachment(0)->SubProperties(), 0x3707001F), "quarterly-agenda.txt");
}

TEST(MsgShape, TnefEmbeddedMessageBecomesAStorage) {
  using test::Cstr;
  namespace att = test::tnef;
  // The inner message is a complete TNEF stream. Its class is given as a TNEF attribute and not
  // among the MAPI properties, so the last check of this test also covers the move from attribute
  // to property.
  test::TnefPropertyBlock inner_props;
  inner_props.Unicode(0x0037001F, u"Inner subject").Unicode(0x1000001F, u"Inner body");
  const std::string inner = test::TnefBuilder()
                                .Version()
                                .Message(att::kAttMessageClass, Cstr("IPM.Note"))
                                .MessageProps(inner_props)
                                .Bytes();
  test::TnefPropertyBlock attachment_props;
  // Method 5 is MAPI's embedded message. The object value consists of an interface GUID and the
  // inner TNEF stream, which the shaping has to turn into child nodes.
  attachment_props.Unicode(0x3001001F, u"Forwarded")
      .Int32(0x37050003, 5)
      .Object(kAttachDataObjectTag, test::SampleGuid(), inner);
  const std::string outer = test::TnefBuilder()
                                .Version()
                                .Message(att::kAttSubject, Cstr("Outer"))
                                .Attachment(att::kAttAttachRendData, std::string(14, '\0'))
                                .AttachmentProps(attachment_props)
                                .Bytes();
  TKXTNEFFile source;
  TMemoryView view(outer);
  source.LoadFromStream(view);
  ASSERT_EQ(source.Properties().GetAttachmentCount(), 1);

  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& root = shaped->Properties();
  EXPECT_EQ(ShapeFaults(root, "TMSGPropertyTopLevel"), "");
  const TMSGProperty* attachment = root.GetAttachment(0);
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->AttachmentKind(), akEmbeddedMessage);
  EXPECT_EQ(Text(attachment->SubProperties(), 0x37050003), "5");
  const TMSGProperty* object =
      attachment->SubProperties().FindProperty(kAttachDataObjectTag, false, false);
  ASSERT_NE(object, nullptr);
  // These accessors work on the child nodes of the data object, so they succeed only if the inner
  // stream was parsed into properties rather than kept as bytes.
  EXPECT_EQ(object->SubProperties().GetSubject(), u"Inner subject");
  EXPECT_EQ(object->SubProperties().GetBody(), u"Inner body");
  EXPECT_EQ(Text(object->SubProperties(), 0x001A001F), "IPM.Note");
}

// --- Trees of other origins --------------------------------------------------------------

TEST(MsgShape, TreeInMsgShapeIsCopiedAsItStands) {
  TKXMSGFile source;
  source.LoadFromFile((kSamples / "quarterly-review.msg").string());
  // A precondition of the test: without it, the comparisons below would be about converting a tree
  // and not about copying one.
  ASSERT_TRUE(HasMsgShape(source.Properties()));
  const auto shaped = ShapeForMsg(source.Properties());
  EXPECT_EQ(test::DumpTree(shaped->Properties()), test::DumpTree(source.Properties()));
  std::vector<std::string> source_classes, shaped_classes;
  // Lists class, stream header and flags of every node, parents before children, in addition to
  // the DumpTree comparison. A lambda cannot refer to itself by name, so it is passed in as self
  // for the recursion.
  auto classes = [](const TMSGProperties& list, std::vector<std::string>& out, auto& self) -> void {
    for (const auto& item : list) {
      std::string header;
      if (auto* with = dynamic_cast<const TMSGPropertyWithHeader*>(item.get())) {
        header = with->Header();
      }
      out.push_back(item->ClassName() + header + std::to_string(item->Reserved1()));
      self(item->SubProperties(), out, self);
    }
  };
  classes(source.Properties(), source_classes, classes);
  classes(shaped->Properties(), shaped_classes, classes);
  EXPECT_EQ(shaped_classes, source_classes);
}

TEST(MsgShape, BuiltTreeWithEmbeddedMessageIsShapedAtEveryLevel) {
  TKXMessage source;
  test::TreeBuilder root(source.Properties());
  root.Text(0x0037001F, u"Outer");
  root.Recipient(u"Ann Lee", u"ann@example.com");
  test::TreeBuilder inner = root.EmbeddedMessage();
  // The inner subject is 8-bit on purpose: ShapeFaults rejects 0x001E at any level, so the
  // conversion has to reach the embedded message too. The date is a day count whose half is exact
  // in binary, which lets the test below compare it with plain equality.
  inner.Text(0x0037001E, u"Inner").Date(0x00390040, 45000.5);
  // The length is given because the data starts with a zero byte; built from the literal alone,
  // the string would be empty.
  inner.Attachment(u"deep.bin", std::string("\0\1\2", 3));
  const auto shaped = ShapeForMsg(source.Properties());
  const TMSGProperties& list = shaped->Properties();
  EXPECT_EQ(ShapeFaults(list, "TMSGPropertyTopLevel"), "");
  EXPECT_EQ(list.GetRecipientName(), u"\"Ann Lee\" <ann@example.com>");
  const TMSGProperty* object =
      list.GetAttachment(0)->SubProperties().FindProperty(kAttachDataObjectTag, false, false);
  ASSERT_NE(object, nullptr);
  const TMSGProperties& message = object->SubProperties();
  EXPECT_EQ(message.GetSubject(), u"Inner");
  EXPECT_EQ(message.GetMessageDate(), 45000.5);
  ASSERT_EQ(message.GetAttachmentCount(), 1);
  TMemoryStream bytes;
  message.SaveAttachmentToStream(0, bytes);
  EXPECT_EQ(bytes.Bytes(), std::string("\0\1\2", 3));
  // An embedded message has no named-property map of its own.
  EXPECT_EQ(message.FindProperty(kNamedPropertyMapTag, false, false), nullptr);
}

// --- The corpus --------------------------------------------------------------------------

// Fields that differ on purpose, by file: what the shaped tree gives is what a reader of
// the written file should see.
struct Departure {
  const char* file;
  const char* field;
  const char* reason;
};
// None today: the shaped tree reads as its source does.
const std::vector<Departure> kDepartures = {};

// Loads a file, shapes it and compares what the accessors give before and after. It has to return
// void, because ASSERT_NE leaves the function with a plain return.
void ExpectSameFields(const fs::path& path) {
  SCOPED_TRACE(path.filename().string());
  std::unique_ptr<TKXMessage> source;
  try {
    source = LoadFile(path);
  } catch (const std::exception&) {
    return;  // files that do not load are the readers' tests' business
  }
  const auto shaped = ShapeForMsg(source->Properties());
  // Runs for any file that loads and has no exceptions: a field excused below does not excuse a
  // fault in the layout.
  EXPECT_EQ(ShapeFaults(shaped->Properties(), "TMSGPropertyTopLevel"), "");
  const auto before = Fields(source->Properties());
  const auto after = Fields(shaped->Properties());
  // Goes through the fields of the source, so one found only in the shaped tree is not reported by
  // itself. Additional attachments are still noticed, because their number is a field too.
  for (const auto& [field, value] : before) {
    bool excepted = false;
    for (const Departure& e : kDepartures) {
      excepted |= path.filename() == e.file && field.find(e.field) == 0;
    }
    // A TNEF attachment holding a message as a TNEF stream becomes an embedded message:
    // its bytes are no longer the TNEF stream.
    const std::string prefix = field.substr(0, field.rfind(' '));
    // The bytes are excused only where the kind changed to embedded message. If the source already
    // reported that kind, they still have to agree. before.at cannot throw here, since Fields
    // stores a kind for each attachment whose bytes it stores.
    if (field.ends_with(" bytes") && after.count(prefix + " kind") != 0 &&
        after.at(prefix + " kind") == std::to_string(akEmbeddedMessage) &&
        before.at(prefix + " kind") != after.at(prefix + " kind")) {
      excepted = true;
    }
    if (field.ends_with(" kind") && after.count(field) != 0 &&
        after.at(field) == std::to_string(akEmbeddedMessage)) {
      excepted = true;
    }
    if (excepted) continue;
    auto it = after.find(field);
    ASSERT_NE(it, after.end()) << field;
    // Comparing the first 300 characters keeps the failure message of a large body or attachment
    // readable; the full length is compared separately on the next line.
    EXPECT_EQ(it->second.substr(0, 300), value.substr(0, 300)) << field;
    EXPECT_EQ(it->second.size(), value.size()) << field;
  }
}

TEST(MsgShape, AccessorsAgreeOnTheSamples) {
  ExpectSameFields(kSamples / "quarterly-review.eml");
  ExpectSameFields(kSamples / "winmail.dat");
}

TEST(MsgShape, AccessorsAgreeOnTheEmlCorpus) {
  const auto files = test::CorpusFiles("eml");
  // A machine without the corpus reports the test as skipped, not as passed or failed. The samples
  // test above needs no corpus and still runs there.
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const fs::path& path : files) ExpectSameFields(path);
}

TEST(MsgShape, AccessorsAgreeOnTheTnefCorpus) {
  const auto files = test::CorpusFiles("tnef");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const fs::path& path : files) ExpectSameFields(path);
}

}  // namespace
}  // namespace kx
