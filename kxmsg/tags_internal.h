// The property tags that the readers, the writers and the accessors look for by name, one
// constant each. The tag dictionary (KXMSGTags.h) names every tag for people; these are
// the ones the code itself tests or sets, so a tag has one spelling everywhere. A property
// the code meets in more than one type, or looks up by identifier alone, is named by its
// identifier, and its tags are made from that (TagOf).
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// Property types: the low word of a tag.
inline constexpr uint16_t kTypeUnspecified = 0x0000;
inline constexpr uint16_t kTypeNull = 0x0001;
inline constexpr uint16_t kTypeShort = 0x0002;
inline constexpr uint16_t kTypeLong = 0x0003;
inline constexpr uint16_t kTypeFloat = 0x0004;
inline constexpr uint16_t kTypeDouble = 0x0005;
inline constexpr uint16_t kTypeCurrency = 0x0006;
inline constexpr uint16_t kTypeAppTime = 0x0007;
inline constexpr uint16_t kTypeError = 0x000A;
inline constexpr uint16_t kTypeBoolean = 0x000B;
inline constexpr uint16_t kTypeObject = 0x000D;
inline constexpr uint16_t kTypeInt64 = 0x0014;
inline constexpr uint16_t kTypeString8 = 0x001E;
inline constexpr uint16_t kTypeUnicode = 0x001F;
inline constexpr uint16_t kTypeSystemTime = 0x0040;
inline constexpr uint16_t kTypeClsid = 0x0048;
inline constexpr uint16_t kTypeBinary = 0x0102;
// The flag that makes a type multi-valued: kTypeMultiValued | kTypeUnicode is a list of
// UTF-16 strings.
inline constexpr uint16_t kTypeMultiValued = 0x1000;

// The tag of property `id` in type `type`.
constexpr uint32_t TagOf(uint16_t id, uint16_t type) { return uint32_t{id} << 16 | type; }
// The key that finds a property by its identifier alone (FindProperty with by_id): the
// type half is ignored.
constexpr uint32_t IdKey(uint16_t id) { return TagOf(id, kTypeUnspecified); }

// Containers of the property tree: the nodes whose children are a recipient, an
// attachment, the named-property map or an embedded message.
inline constexpr uint32_t kNamedPropertyMapTag = 0x00010000;
inline constexpr uint32_t kRecipientTag = 0x0C000000;
inline constexpr uint32_t kAttachmentTag = 0x37000000;
// A TNEF attachment's container, as the TNEF reader names it (ATTACH_TAG).
inline constexpr uint32_t kTnefAttachmentTag = 0x370A0102;

// An attachment's data: its bytes, or its object (an embedded message or an OLE object).
inline constexpr uint16_t kAttachDataId = 0x3701;
inline constexpr uint32_t kAttachDataBinTag = TagOf(kAttachDataId, kTypeBinary);
inline constexpr uint32_t kAttachDataObjectTag = TagOf(kAttachDataId, kTypeObject);

// Message properties.
inline constexpr uint16_t kMessageClassId = 0x001A;
inline constexpr uint32_t kMessageClassTag = TagOf(kMessageClassId, kTypeString8);
inline constexpr uint16_t kOriginalMessageClassId = 0x004B;
inline constexpr uint16_t kSubjectId = 0x0037;
inline constexpr uint32_t kSubjectTag = TagOf(kSubjectId, kTypeString8);
inline constexpr uint32_t kSubjectPrefixTag = 0x003D001E;
inline constexpr uint32_t kNormalizedSubjectTag = 0x0E1D001E;
// The thread a message belongs to: its topic (the subject without a prefix) and its index.
inline constexpr uint32_t kConversationTopicTag = 0x0070001E;
inline constexpr uint32_t kConversationIndexTag = 0x00710102;
// The Message-ID header.
inline constexpr uint16_t kInternetMessageIdId = 0x1035;
inline constexpr uint32_t kSearchKeyTag = 0x300B0102;
inline constexpr uint32_t kMessageFlagsTag = 0x0E070003;
inline constexpr uint32_t kStoreSupportMaskTag = 0x340D0003;
// What the EML reader keeps of a part's Content-Type header.
inline constexpr uint32_t kContentTypeTag = 0x003C0102;
// A part's Content-ID header, as the EML reader keeps it (CONTENT_IDENTIFIER).
inline constexpr uint16_t kContentIdentifierId = 0x0008;
// Where the EML reader keeps the Organization and Content-Description headers, which no
// MAPI property of the message stands for: tags of the named-property range.
inline constexpr uint32_t kOrganizationHeaderTag = 0x8101101E;
inline constexpr uint32_t kContentDescriptionHeaderTag = 0x806F101E;

// Times: the one a message was sent at, and the others its date is read from where it
// has none.
inline constexpr uint32_t kClientSubmitTimeTag = 0x00390040;
inline constexpr uint32_t kOriginalSubmitTimeTag = 0x004E0040;
inline constexpr uint32_t kMessageDeliveryTimeTag = 0x0E060040;
inline constexpr uint32_t kOriginalDeliveryTimeTag = 0x00550040;
inline constexpr uint32_t kProviderSubmitTimeTag = 0x00480040;
inline constexpr uint32_t kLastModificationTimeTag = 0x30080040;
inline constexpr uint32_t kCreationTimeTag = 0x30070040;
inline constexpr uint32_t kDeferredDeliveryTimeTag = 0x000F0040;

// Property identifiers of people (either string type): a recipient's display name,
// address type, address and SMTP addresses; the represented sender (From) and the sender.
inline constexpr uint16_t kDisplayNameId = 0x3001;
inline constexpr uint16_t kAddressTypeId = 0x3002;
inline constexpr uint16_t kEmailAddressId = 0x3003;
inline constexpr uint16_t kSmtpAddressId = 0x39FE;
inline constexpr uint16_t kOrgEmailAddressId = 0x403E;
inline constexpr uint16_t kSentRepresentingNameId = 0x0042;
inline constexpr uint16_t kSentRepresentingAddressTypeId = 0x0064;
inline constexpr uint16_t kSentRepresentingEmailAddressId = 0x0065;
inline constexpr uint16_t kSentRepresentingSmtpAddressId = 0x5D02;
inline constexpr uint16_t kSenderNameId = 0x0C1A;
inline constexpr uint16_t kSenderAddressTypeId = 0x0C1E;
inline constexpr uint16_t kSenderEmailAddressId = 0x0C1F;
inline constexpr uint16_t kSenderSmtpAddressId = 0x5D01;
// From, as the EML reader keeps it: the first mailbox's name and address.
inline constexpr uint32_t kSentRepresentingNameTag = TagOf(kSentRepresentingNameId, kTypeString8);
inline constexpr uint32_t kSentRepresentingEmailAddressTag =
    TagOf(kSentRepresentingEmailAddressId, kTypeString8);
// Reply recipients: their names (';'-separated) and a FLATENTRYLIST of one-off entries.
inline constexpr uint32_t kReplyRecipientEntriesTag = 0x004F0102;
inline constexpr uint32_t kReplyRecipientNamesTag = 0x0050001E;

// Display lists (names separated by ';'). A message stores them as DISPLAY_TO, _CC and
// _BCC; the EML reader keeps the names of To in RCVD_REPRESENTING_NAME and their
// addresses in RCVD_REPRESENTING_EMAIL_ADDRESS, and the names of CC and BCC in both
// DISPLAY_CC/_BCC and ORIGINAL_DISPLAY_CC/_BCC.
inline constexpr uint16_t kDisplayToId = 0x0E04;
inline constexpr uint16_t kDisplayCcId = 0x0E03;
inline constexpr uint16_t kDisplayBccId = 0x0E02;
inline constexpr uint16_t kOriginalDisplayCcId = 0x0073;
inline constexpr uint16_t kOriginalDisplayBccId = 0x0072;
inline constexpr uint16_t kReceivedRepresentingNameId = 0x0044;
inline constexpr uint16_t kReceivedRepresentingEmailAddressId = 0x0078;
inline constexpr uint32_t kDisplayCcTag = TagOf(kDisplayCcId, kTypeString8);
inline constexpr uint32_t kDisplayBccTag = TagOf(kDisplayBccId, kTypeString8);
inline constexpr uint32_t kOriginalDisplayCcTag = TagOf(kOriginalDisplayCcId, kTypeString8);
inline constexpr uint32_t kOriginalDisplayBccTag = TagOf(kOriginalDisplayBccId, kTypeString8);
inline constexpr uint32_t kReceivedRepresentingNameTag =
    TagOf(kReceivedRepresentingNameId, kTypeString8);
inline constexpr uint32_t kReceivedRepresentingEmailAddressTag =
    TagOf(kReceivedRepresentingEmailAddressId, kTypeString8);

inline constexpr uint32_t kTransportHeadersTag = 0x007D001E;
inline constexpr uint32_t kMessageCodePageTag = 0x3FFD0003;
inline constexpr uint32_t kInternetCodePageTag = 0x3FDE0003;
// Importance (0 low, 1 normal, 2 high) and priority (-1 non-urgent, 0 normal, 1 urgent).
inline constexpr uint32_t kImportanceTag = 0x00170003;
inline constexpr uint32_t kPriorityTag = 0x00260003;

// Bodies: plain text, HTML (8-bit text, or the bytes of the HTML as Outlook writes it) and
// compressed RTF.
inline constexpr uint16_t kBodyId = 0x1000;
inline constexpr uint32_t kBodyTag = TagOf(kBodyId, kTypeString8);
inline constexpr uint32_t kBodyWTag = TagOf(kBodyId, kTypeUnicode);
inline constexpr uint16_t kBodyHtmlId = 0x1013;
inline constexpr uint32_t kBodyHtmlTag = TagOf(kBodyHtmlId, kTypeString8);
inline constexpr uint32_t kBodyHtmlBinTag = TagOf(kBodyHtmlId, kTypeBinary);
inline constexpr uint16_t kCompressedRtfId = 0x1009;
inline constexpr uint32_t kCompressedRtfTag = TagOf(kCompressedRtfId, kTypeBinary);

// Recipient properties.
inline constexpr uint32_t kRecipientTypeTag = 0x0C150003;
inline constexpr uint32_t kRowIdTag = 0x30000003;
inline constexpr uint32_t kDisplayNameTag = TagOf(kDisplayNameId, kTypeString8);
inline constexpr uint32_t kEmailAddressTag = TagOf(kEmailAddressId, kTypeString8);

// Attachment properties.
inline constexpr uint16_t kAttachFileNameId = 0x3704;
inline constexpr uint16_t kAttachLongFileNameId = 0x3707;
inline constexpr uint32_t kAttachFileNameTag = TagOf(kAttachFileNameId, kTypeString8);
inline constexpr uint32_t kAttachLongFileNameTag = TagOf(kAttachLongFileNameId, kTypeString8);
inline constexpr uint16_t kAttachExtensionId = 0x3703;
inline constexpr uint16_t kAttachMimeTagId = 0x370E;
inline constexpr uint16_t kAttachContentIdId = 0x3712;
inline constexpr uint32_t kAttachMethodTag = 0x37050003;
inline constexpr uint32_t kAttachSizeTag = 0x0E200003;
inline constexpr uint32_t kAttachNumTag = 0x0E210003;
inline constexpr uint32_t kRenderingPositionTag = 0x370B0003;
inline constexpr uint32_t kAttachFlagsTag = 0x37140003;

// TNEF: the stream's signature and the attributes of its records, as stored. The high
// word of an attribute names its type; the reader goes by the identifier in the low word
// (AttributeId), since some writers leave the type word 0.
namespace tnef {

inline constexpr uint32_t kSignature = 0x223E9F78;
// The same four bytes as they begin a stream.
inline constexpr std::string_view kSignatureBytes("\x78\x9F\x3E\x22", 4);

inline constexpr uint32_t kAttTnefVersion = 0x00089006;
inline constexpr uint32_t kAttOemCodepage = 0x00069007;
inline constexpr uint32_t kAttMessageClass = 0x00078008;
inline constexpr uint32_t kAttSubject = 0x00018004;
inline constexpr uint32_t kAttBody = 0x0002800C;
inline constexpr uint32_t kAttFrom = 0x00008000;
inline constexpr uint32_t kAttDateStart = 0x00030006;
inline constexpr uint32_t kAttDateEnd = 0x00030007;
inline constexpr uint32_t kAttAidOwner = 0x00050008;
inline constexpr uint32_t kAttRequestRes = 0x00040009;
inline constexpr uint32_t kAttDateSent = 0x00038005;
inline constexpr uint32_t kAttDateRecd = 0x00038006;
inline constexpr uint32_t kAttMessageStatus = 0x00068007;
inline constexpr uint32_t kAttMessageID = 0x00018009;
inline constexpr uint32_t kAttConversationID = 0x0001800B;
inline constexpr uint32_t kAttPriority = 0x0004800D;
inline constexpr uint32_t kAttDateModified = 0x00038020;
inline constexpr uint32_t kAttMsgProps = 0x00069003;
inline constexpr uint32_t kAttRecipTable = 0x00069004;

inline constexpr uint32_t kAttAttachRendData = 0x00069002;
inline constexpr uint32_t kAttAttachTitle = 0x00018010;
inline constexpr uint32_t kAttAttachData = 0x0006800F;
inline constexpr uint32_t kAttAttachMetaFile = 0x00068011;
inline constexpr uint32_t kAttAttachCreateDate = 0x00038012;
inline constexpr uint32_t kAttAttachModifyDate = 0x00038013;
inline constexpr uint32_t kAttAttachTransportFilename = 0x00069001;
inline constexpr uint32_t kAttAttachment = 0x00069005;

constexpr uint16_t AttributeId(uint32_t attribute) { return static_cast<uint16_t>(attribute); }

}  // namespace tnef

}  // namespace kx
