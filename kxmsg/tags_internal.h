// The property tags that the readers, the writers and the accessors look for by name, one
// constant each. The tag dictionary (KXMSGTags.h) names every tag for people; these are
// the ones the code itself tests or sets, so a tag has one spelling everywhere.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// Containers of the property tree: the nodes whose children are a recipient, an
// attachment, the named-property map or an embedded message.
inline constexpr uint32_t kNamedPropertyMapTag = 0x00010000;
inline constexpr uint32_t kRecipientTag = 0x0C000000;
inline constexpr uint32_t kAttachmentTag = 0x37000000;
// A TNEF attachment's container, as the TNEF reader names it (ATTACH_TAG).
inline constexpr uint32_t kTnefAttachmentTag = 0x370A0102;

// An attachment's data: its bytes, or its object (an embedded message or an OLE object).
inline constexpr uint32_t kAttachDataBinTag = 0x37010102;
inline constexpr uint32_t kAttachDataObjectTag = 0x3701000D;

// Message properties.
inline constexpr uint32_t kMessageClassTag = 0x001A001E;
inline constexpr uint32_t kClientSubmitTimeTag = 0x00390040;
// What the EML reader keeps of a part's Content-Type header.
inline constexpr uint32_t kContentTypeTag = 0x003C0102;
inline constexpr uint32_t kSenderNameTag = 0x0042001E;
inline constexpr uint32_t kDisplayToTag = 0x0044001E;
inline constexpr uint32_t kSenderAddressTag = 0x0065001E;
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
// Reply recipients: their names (';'-separated) and a FLATENTRYLIST of one-off entries.
inline constexpr uint32_t kReplyRecipientEntriesTag = 0x004F0102;
inline constexpr uint32_t kReplyRecipientNamesTag = 0x0050001E;
// String property types.
inline constexpr uint16_t kTypeString8 = 0x001E;
inline constexpr uint16_t kTypeUnicode = 0x001F;
inline constexpr uint32_t kOriginalDisplayBccTag = 0x0072001E;
inline constexpr uint32_t kOriginalDisplayCcTag = 0x0073001E;
inline constexpr uint32_t kReceivedAddressesTag = 0x0078001E;
inline constexpr uint32_t kTransportHeadersTag = 0x007D001E;
inline constexpr uint32_t kDisplayBccTag = 0x0E02001E;
inline constexpr uint32_t kDisplayCcTag = 0x0E03001E;
inline constexpr uint32_t kMessageCodePageTag = 0x3FFD0003;
inline constexpr uint32_t kInternetCodePageTag = 0x3FDE0003;
// Importance (0 low, 1 normal, 2 high) and priority (-1 non-urgent, 0 normal, 1 urgent).
inline constexpr uint32_t kImportanceTag = 0x00170003;
inline constexpr uint32_t kPriorityTag = 0x00260003;

// Bodies.
inline constexpr uint32_t kBodyTag = 0x1000001E;
inline constexpr uint32_t kBodyWTag = 0x1000001F;
inline constexpr uint32_t kBodyHtmlTag = 0x1013001E;
inline constexpr uint32_t kCompressedRtfTag = 0x10090102;

// Recipient properties.
inline constexpr uint32_t kRecipientTypeTag = 0x0C150003;
inline constexpr uint32_t kDisplayNameTag = 0x3001001E;
inline constexpr uint32_t kEmailAddressTag = 0x3003001E;

// Attachment properties.
inline constexpr uint32_t kAttachFileNameTag = 0x3704001E;
inline constexpr uint32_t kAttachLongFileNameTag = 0x3707001E;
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
