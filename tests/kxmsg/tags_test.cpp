// The tag dictionary and the TNEF attribute map.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "kxmsg/KXMSGTags.h"
#include "kxmsg/tags_internal.h"

namespace kx {
namespace {

// Builds a std::string so that comparisons go by content and not by pointer. The row is not
// range-checked here, so callers must stay within 0 to kKXMSGTagCount - 1, and the field must not
// be null.
std::string NameOf(int row) { return KXMSGTags[row].Name; }
std::string DescriptionOf(int row) { return KXMSGTags[row].Description; }
// The size test has to come first: the sizes are unsigned, so for a text shorter than the tail the
// subtraction would wrap and compare() would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
// No size test is needed here, because compare() clamps the count to the text's length and a
// shorter text simply compares unequal.
bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}
// These names contain a space and their rows have no Unicode twin, so the tests for name
// characters and for string triples leave them out.
bool IsCdoRow(int row) { return StartsWith(NameOf(row), "Cdo "); }

// 717 rows over 613 tags means that 104 rows repeat the tag of an earlier row. The "_A" rows make
// up 101 of them, since each repeats the tag of the plain row two places before it.
TEST(TagDictionary, HoldsSevenHundredSeventeenRowsOverSixHundredThirteenTags) {
  std::set<uint32_t> tags;
  for (const TKXMSGTag& row : KXMSGTags) {
    // The helpers above pass both pointers straight to std::string, for which a null pointer is
    // undefined behaviour.
    ASSERT_NE(row.Name, nullptr);
    ASSERT_NE(row.Description, nullptr);
    tags.insert(row.Tag);
  }
  EXPECT_EQ(kKXMSGTagCount, 717);
  EXPECT_EQ(tags.size(), 613u);
}

// Starts from each Unicode row and checks its neighbours: plain name before, "_A" name after, both
// with the 8-bit string type. For example SUBJECT_W (0x0037001F) must stand between SUBJECT and
// SUBJECT_A, both 0x0037001E.
TEST(TagDictionary, EveryUnicodeRowSitsInAPlainUnicodeAnsiTriple) {
  int triples = 0;
  for (int i = 0; i < kKXMSGTagCount; ++i) {
    const TKXMSGTag& row = KXMSGTags[i];
    // The low 16 bits of a tag hold the value type and the high 16 the property identifier; 0x001F
    // is the Unicode string type.
    if ((row.Tag & 0xFFFF) != 0x001F) continue;
    // This Unicode row stands alone, without the "_W" ending or the two neighbours.
    // AuthenticationWarningNamesItsHeader checks it instead.
    if (NameOf(i) == "AUTHENTICATION_WARNING") continue;
    SCOPED_TRACE(NameOf(i));
    // Must stop the test on failure, because the substr() below cuts two characters on the
    // strength of this ending.
    ASSERT_TRUE(EndsWith(NameOf(i), "_W"));
    // Both neighbours are indexed below, so a Unicode row may be neither the first nor the last of
    // the table.
    ASSERT_GT(i, 0);
    ASSERT_LT(i + 1, kKXMSGTagCount);
    const std::string base = NameOf(i).substr(0, NameOf(i).size() - 2);
    // Keeps the identifier and swaps the type: 0x0037001F becomes 0x0037001E.
    const uint32_t ansi_tag = (row.Tag & 0xFFFF0000u) | 0x001E;
    EXPECT_EQ(NameOf(i - 1), base);
    EXPECT_EQ(KXMSGTags[i - 1].Tag, ansi_tag);
    EXPECT_EQ(DescriptionOf(i), DescriptionOf(i - 1) + " (Unicode)");
    EXPECT_EQ(NameOf(i + 1), base + "_A");
    EXPECT_EQ(KXMSGTags[i + 1].Tag, ansi_tag);
    EXPECT_TRUE(DescriptionOf(i + 1) == DescriptionOf(i - 1) + " (ANSI)" ||
                DescriptionOf(i + 1) == DescriptionOf(i - 1) + " (ASNI)")
        << DescriptionOf(i + 1);
    ++triples;
  }
  // The exact count also keeps the test from passing when the loop finds no Unicode rows at all.
  EXPECT_EQ(triples, 101);
}

// The converse of the test above: it starts from the plain 8-bit string rows and asks for a "_W"
// row right after each. Together the two tests mean that a plain string row added without its two
// companions fails.
TEST(TagDictionary, EveryPlainStringRowStartsATriple) {
  for (int i = 0; i < kKXMSGTagCount; ++i) {
    if ((KXMSGTags[i].Tag & 0xFFFF) != 0x001E) continue;
    // An "_A" row closes a triple and has the same type as the plain row, so just its name tells
    // them apart.
    if (IsCdoRow(i) || EndsWith(NameOf(i), "_A")) continue;
    SCOPED_TRACE(NameOf(i));
    ASSERT_LT(i + 1, kKXMSGTagCount);
    EXPECT_EQ(NameOf(i + 1), NameOf(i) + "_W");
  }
}

// Collects descriptions in a set, so the eight are distinct texts. Changing the spelling of one
// row in the table brings the size down to 7 and fails here.
TEST(TagDictionary, EightAnsiRowsCarryTheAsniSpelling) {
  std::set<std::string> asni;
  for (int i = 0; i < kKXMSGTagCount; ++i) {
    if (EndsWith(DescriptionOf(i), "(ASNI)")) {
      EXPECT_TRUE(EndsWith(NameOf(i), "_A")) << NameOf(i);
      asni.insert(DescriptionOf(i));
    }
  }
  EXPECT_EQ(asni.size(), 8u);
  EXPECT_EQ(asni.count("Initials (ASNI)"), 1u);
  EXPECT_EQ(asni.count("SurName (ASNI)"), 1u);
}

// The directory count covers names that begin with "EMS_AB_", so the three that begin with
// "PR_EMS_AB_" are not among the 123.
TEST(TagDictionary, NamesDropThePrefixExceptForThreeDirectoryNames) {
  std::set<std::string> prefixed;
  int directory_rows = 0;
  for (int i = 0; i < kKXMSGTagCount; ++i) {
    const std::string name = NameOf(i);
    if (StartsWith(name, "PR_")) prefixed.insert(name);
    if (StartsWith(name, "EMS_AB_")) ++directory_rows;
    // Placed before the character check because the space and lower-case letters of "Cdo " would
    // fail it.
    if (IsCdoRow(i)) continue;
    for (char c : name) {
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << name;
    }
  }
  // Comparing whole sets catches both a fourth prefixed name and the loss of one of these three.
  EXPECT_EQ(prefixed,
            (std::set<std::string>{"PR_EMS_AB_TAGGED_X509_CERT", "PR_EMS_AB_CLOCK_WARNING_OFFSET",
                                   "PR_EMS_AB_DESTINATION_INDICATOR"}));
  EXPECT_EQ(directory_rows, 123);
}

TEST(TagDictionary, OnlyRecipientTypeAndInternetCodePageAppearTwice) {
  std::map<std::string, int> uses;
  for (int i = 0; i < kKXMSGTagCount; ++i) ++uses[NameOf(i)];
  std::set<std::string> twice;
  for (const auto& [name, count] : uses) {
    // A name used three times would not enter the set below, which takes counts of exactly 2, so
    // it has to be caught here.
    EXPECT_LE(count, 2) << name;
    if (count == 2) twice.insert(name);
  }
  EXPECT_EQ(twice, (std::set<std::string>{"RECIPIENT_TYPE", "INTERNET_CPID"}));
}

// The Cdo rows run through consecutive identifiers in table order. Row k has tag 0x1030001E + k *
// 0x10000, so k = 5 gives 0x1035001E and the last, k = 17, gives 0x1041001E.
TEST(TagDictionary, CdoRowsCoverTheInternetNewsRange) {
  std::vector<int> rows;
  for (int i = 0; i < kKXMSGTagCount; ++i) {
    if (IsCdoRow(i)) rows.push_back(i);
  }
  // Stops the test on a wrong count, since rows[5] is read below without a further check.
  ASSERT_EQ(rows.size(), 18u);
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(KXMSGTags[rows[k]].Tag, 0x1030001Eu + (static_cast<uint32_t>(k) << 16));
    EXPECT_TRUE(StartsWith(DescriptionOf(rows[k]), "CDO ")) << DescriptionOf(rows[k]);
  }
  EXPECT_EQ(NameOf(rows[5]), "Cdo INTERNET_MESSAGE_ID");
}

TEST(TagDictionary, AuthenticationWarningNamesItsHeader) {
  const TKXMSGTag* row = FindTagInfo(0x8003001F);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->Name, "AUTHENTICATION_WARNING");
  EXPECT_STREQ(row->Description, "Authentication-Warning");
}

// The names other parts of the system refer to.
TEST(TagDictionary, FindTagInfoNamesTheWellKnownTags) {
  // Several of these tags belong to more than one row, and the lookup answers the first. So
  // 0x0037001E must give SUBJECT and not SUBJECT_A, and 0x1035001E must give the plain name and
  // not the Cdo one.
  const std::map<uint32_t, std::string> expected = {
      {0x0037001E, "SUBJECT"},
      {0x3001001E, "DISPLAY_NAME"},
      {0x0042001E, "SENT_REPRESENTING_NAME"},
      {0x0044001E, "RCVD_REPRESENTING_NAME"},
      {0x0E03001E, "DISPLAY_CC"},
      {0x0E02001E, "DISPLAY_BCC"},
      {0x00390040, "CLIENT_SUBMIT_TIME"},
      {0x00260003, "PRIORITY"},
      {0x8101101E, "EMS_AB_ORGANIZATION_NAME"},
      {0x806F101E, "EMS_AB_DESCRIPTION"},
      {0x0008001E, "CONTENT_IDENTIFIER"},
      {0x1035001E, "INTERNET_MESSAGE_ID"},
      {0x0070001E, "CONVERSATION_TOPIC"},
      {0x00710102, "CONVERSATION_INDEX"},
      {0x007D001E, "TRANSPORT_MESSAGE_HEADERS"},
      {0x001A001E, "MESSAGE_CLASS"},
      {0x003C0102, "X400_CONTENT_TYPE"},
      {0x3FFD0003, "MESSAGE_CODEPAGE"},
      {0x3704001E, "ATTACH_FILENAME"},
      {0x3707001E, "ATTACH_LONG_FILENAME"},
      {0x0065001E, "SENT_REPRESENTING_EMAIL_ADDRESS"},
      {0x0078001E, "RCVD_REPRESENTING_EMAIL_ADDRESS"},
      {0x0073001E, "ORIGINAL_DISPLAY_CC"},
      {0x0072001E, "ORIGINAL_DISPLAY_BCC"},
      {0x3003001E, "EMAIL_ADDRESS"},
      {0x1000001E, "BODY"},
      {0x1013001E, "BODY_HTML"},
      {0x10090102, "RTF_COMPRESSED"},
      {0x37010102, "ATTACH_DATA_BIN"},
      {0x0037001F, "SUBJECT_W"},
      {0x3FDE0003, "INTERNET_CPID"},
      {0x0C150003, "RECIPIENT_TYPE"},
      {0x3A0A001E, "INITIALS"},
      {0x3A11001E, "SURNAME"},
  };
  for (const auto& [tag, name] : expected) {
    const TKXMSGTag* row = FindTagInfo(tag);
    ASSERT_NE(row, nullptr) << std::hex << tag;
    EXPECT_EQ(row->Name, name);
    EXPECT_EQ(row->Tag, tag);
  }
}

// The tags the code names for itself (tags_internal.h) are the dictionary's rows of those
// names: a digit wrong in either place shows here.
TEST(TagDictionary, TheCodesNamedTagsAreTheRowsOfTheirNames) {
  // An array of pairs and not a map, because a tag may be listed twice: DISPLAY_NAME is reached
  // through both kDisplayNameTag and TagOf(kDisplayNameId, kTypeString8), and a map would silently
  // drop one.
  const std::pair<uint32_t, const char*> expected[] = {
      {kTnefAttachmentTag, "ATTACH_TAG"},
      {kAttachDataBinTag, "ATTACH_DATA_BIN"},
      {kAttachDataObjectTag, "ATTACH_DATA_OBJ"},
      {kMessageClassTag, "MESSAGE_CLASS"},
      {TagOf(kOriginalMessageClassId, kTypeString8), "ORIG_MESSAGE_CLASS"},
      {kSubjectTag, "SUBJECT"},
      {TagOf(kSubjectId, kTypeUnicode), "SUBJECT_W"},
      {kSubjectPrefixTag, "SUBJECT_PREFIX"},
      {kNormalizedSubjectTag, "NORMALIZED_SUBJECT"},
      {kConversationTopicTag, "CONVERSATION_TOPIC"},
      {kConversationIndexTag, "CONVERSATION_INDEX"},
      {TagOf(kInternetMessageIdId, kTypeString8), "INTERNET_MESSAGE_ID"},
      {kSearchKeyTag, "SEARCH_KEY"},
      {kMessageFlagsTag, "MESSAGE_FLAGS"},
      {kStoreSupportMaskTag, "STORE_SUPPORT_MASK"},
      {kContentTypeTag, "X400_CONTENT_TYPE"},
      {TagOf(kContentIdentifierId, kTypeString8), "CONTENT_IDENTIFIER"},
      {kOrganizationHeaderTag, "EMS_AB_ORGANIZATION_NAME"},
      {kContentDescriptionHeaderTag, "EMS_AB_DESCRIPTION"},
      {kClientSubmitTimeTag, "CLIENT_SUBMIT_TIME"},
      {kOriginalSubmitTimeTag, "ORIGINAL_SUBMIT_TIME"},
      {kMessageDeliveryTimeTag, "MESSAGE_DELIVERY_TIME"},
      {kOriginalDeliveryTimeTag, "ORIGINAL_DELIVERY_TIME"},
      {kProviderSubmitTimeTag, "PROVIDER_SUBMIT_TIME"},
      {kLastModificationTimeTag, "LAST_MODIFICATION_TIME"},
      {kCreationTimeTag, "CREATION_TIME"},
      {kDeferredDeliveryTimeTag, "DEFERRED_DELIVERY_TIME"},
      {TagOf(kDisplayNameId, kTypeString8), "DISPLAY_NAME"},
      {TagOf(kAddressTypeId, kTypeString8), "ADDRTYPE"},
      {TagOf(kEmailAddressId, kTypeString8), "EMAIL_ADDRESS"},
      {TagOf(kSmtpAddressId, kTypeString8), "SMTP_ADDRESS"},
      {kSentRepresentingNameTag, "SENT_REPRESENTING_NAME"},
      {TagOf(kSentRepresentingAddressTypeId, kTypeString8), "SENT_REPRESENTING_ADDRTYPE"},
      {kSentRepresentingEmailAddressTag, "SENT_REPRESENTING_EMAIL_ADDRESS"},
      {TagOf(kSenderNameId, kTypeString8), "SENDER_NAME"},
      {TagOf(kSenderAddressTypeId, kTypeString8), "SENDER_ADDRTYPE"},
      {TagOf(kSenderEmailAddressId, kTypeString8), "SENDER_EMAIL_ADDRESS"},
      {kReplyRecipientEntriesTag, "REPLY_RECIPIENT_ENTRIES"},
      {kReplyRecipientNamesTag, "REPLY_RECIPIENT_NAMES"},
      {TagOf(kDisplayToId, kTypeString8), "DISPLAY_TO"},
      {kDisplayCcTag, "DISPLAY_CC"},
      {kDisplayBccTag, "DISPLAY_BCC"},
      {kOriginalDisplayCcTag, "ORIGINAL_DISPLAY_CC"},
      {kOriginalDisplayBccTag, "ORIGINAL_DISPLAY_BCC"},
      {kReceivedRepresentingNameTag, "RCVD_REPRESENTING_NAME"},
      {kReceivedRepresentingEmailAddressTag, "RCVD_REPRESENTING_EMAIL_ADDRESS"},
      {kTransportHeadersTag, "TRANSPORT_MESSAGE_HEADERS"},
      {kMessageCodePageTag, "MESSAGE_CODEPAGE"},
      {kInternetCodePageTag, "INTERNET_CPID"},
      {kImportanceTag, "IMPORTANCE"},
      {kPriorityTag, "PRIORITY"},
      {kBodyTag, "BODY"},
      {kBodyWTag, "BODY_W"},
      {kBodyHtmlTag, "BODY_HTML"},
      {kBodyHtmlBinTag, "HTML"},
      {kCompressedRtfTag, "RTF_COMPRESSED"},
      {kRecipientTypeTag, "RECIPIENT_TYPE"},
      {kRowIdTag, "ROWID"},
      {kDisplayNameTag, "DISPLAY_NAME"},
      {kEmailAddressTag, "EMAIL_ADDRESS"},
      {kAttachFileNameTag, "ATTACH_FILENAME"},
      {kAttachLongFileNameTag, "ATTACH_LONG_FILENAME"},
      {TagOf(kAttachExtensionId, kTypeString8), "ATTACH_EXTENSION"},
      {TagOf(kAttachMimeTagId, kTypeString8), "ATTACH_MIME_TAG"},
      {TagOf(kAttachContentIdId, kTypeString8), "ATTACH_CONTENT_ID"},
      {kAttachMethodTag, "ATTACH_METHOD"},
      {kAttachSizeTag, "ATTACH_SIZE"},
      {kAttachNumTag, "ATTACH_NUM"},
      {kRenderingPositionTag, "RENDERING_POSITION"},
      {kAttachFlagsTag, "ATTACH_FLAGS"},
  };
  for (const auto& [tag, name] : expected) {
    const TKXMSGTag* row = FindTagInfo(tag);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_STREQ(row->Name, name);
  }
}

// emplace() does not replace an existing entry, so the map keeps the lowest row of each tag.
// Comparing addresses shows that the answer is that very row of the table and not a later one with
// the same tag.
TEST(TagDictionary, FindTagInfoAnswersTheFirstRowOfEveryTag) {
  std::map<uint32_t, int> first;
  for (int i = 0; i < kKXMSGTagCount; ++i) first.emplace(KXMSGTags[i].Tag, i);
  for (const auto& [tag, row] : first) {
    EXPECT_EQ(FindTagInfo(tag), &KXMSGTags[row]) << std::hex << tag;
  }
  EXPECT_EQ(FindTagInfo(0), nullptr);
  // This has SUBJECT's identifier with another type: the lookup must compare all 32 bits, not the
  // identifier alone.
  EXPECT_EQ(FindTagInfo(0x0037001D), nullptr);
  EXPECT_EQ(FindTagInfo(0xFFFFFFFF), nullptr);
}

TEST(TnefAttributeMap, HoldsThe32RowsInOrder) {
  struct Row {
    uint32_t attribute;
    uint32_t tag;
    const char* name;  // nullptr: the dictionary has no name for the tag
  };
  // Different attributes may share a tag, as 0x00038013 and 0x00038020 share 0x30080040, so a tag
  // cannot be turned back into one attribute. The low 16 bits of the attributes are all different,
  // which makes a lookup by them unambiguous.
  const Row expected[] = {
      {0x00010000, 0x0044001E, "RCVD_REPRESENTING_NAME"},
      {0x00010001, 0x0042001E, "SENT_REPRESENTING_NAME"},
      {0x00010002, 0x0044001E, "RCVD_REPRESENTING_NAME"},
      {0x00030006, 0x00600040, "START_DATE"},
      {0x00030007, 0x00610040, "END_DATE"},
      {0x00050008, 0x00620003, "OWNER_APPT_ID"},
      {0x00060009, 0x0063000B, "RESPONSE_REQUESTED"},
      {0x00018000, 0x00240102, nullptr},
      {0x00018004, 0x0037001E, "SUBJECT"},
      {0x00038005, 0x00390040, "CLIENT_SUBMIT_TIME"},
      {0x00038006, 0x0E060040, "MESSAGE_DELIVERY_TIME"},
      {0x00068007, 0x0E070003, "MESSAGE_FLAGS"},
      {0x00088008, 0x001A001E, "MESSAGE_CLASS"},
      {0x00068009, 0x0FFF0102, "ENTRYID"},
      {0x0006800A, 0x0E090102, nullptr},
      {0x0006800B, 0x00000102, nullptr},
      {0x0001800C, 0x1000001E, "BODY"},
      {0x0005800D, 0x00170003, "IMPORTANCE"},
      {0x0006800F, 0x37010102, "ATTACH_DATA_BIN"},
      {0x00018010, 0x3704001E, "ATTACH_FILENAME"},
      {0x00068011, 0x37090102, "ATTACH_RENDERING"},
      {0x00038012, 0x30070040, "CREATION_TIME"},
      {0x00038013, 0x30080040, "LAST_MODIFICATION_TIME"},
      {0x00038020, 0x30080040, "LAST_MODIFICATION_TIME"},
      {0x00069001, 0x370C001E, "ATTACH_TRANSPORT_NAME"},
      {0x00069002, 0x37010102, "ATTACH_DATA_BIN"},
      {0x00069003, 0x00000001, nullptr},
      {0x00069004, 0x0E12000D, nullptr},
      {0x00069005, 0x0E13000D, nullptr},
      {0x00089006, 0x0E000014, nullptr},
      {0x00089007, 0x3FFD0003, "MESSAGE_CODEPAGE"},
      {0x00089008, 0x004B001E, "ORIG_MESSAGE_CLASS"},
  };
  // The loop indexes this array up to the map's count, so a difference in length has to stop the
  // build.
  static_assert(std::size(expected) == kTnefAttributeMapCount);
  for (int i = 0; i < kTnefAttributeMapCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TnefAttributeMap[i].Attribute, expected[i].attribute);
    EXPECT_EQ(TnefAttributeMap[i].Tag, expected[i].tag);
    const TKXMSGTag* row = FindTagInfo(expected[i].tag);
    if (expected[i].name == nullptr) {
      // A dictionary row added later for one of the unnamed tags fails here, as a reminder to put
      // its name into the list above.
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->Name, expected[i].name);
    }
  }
}

}  // namespace
}  // namespace kx
