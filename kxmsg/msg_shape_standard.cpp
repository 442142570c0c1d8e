// The standard properties that MAPI readers look for, added to a shaped message, its
// recipients and its attachments where the source lacks them. Their values come from the
// accessors and from what the source holds, so that a reader of the written file sees what
// the accessors show for the source.
#include <algorithm>
#include <string>
#include <vector>

#include "kxmsg/msg_shape_internal.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"

namespace kx::shape {

namespace {

// STORE_UNICODE_OK: the store takes UTF-16 strings, which is all the shaped text is.
constexpr int32_t kStoreUnicodeOk = 0x00040000;
constexpr int32_t kMessageFlagRead = 0x00000001;
constexpr int32_t kAttachByValue = 1;
constexpr int32_t kAttachEmbeddedMessage = 5;
constexpr int32_t kAttachOle = 6;

enum RecipientType : int32_t { kTo = 1, kCc = 2, kBcc = 3 };

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The address type of an address the accessors gave: Exchange's X.500 names start with
// "/O=", everything else is taken for an Internet address.
std::u16string AddressTypeOf(std::u16string_view address) {
  return StartsWithIgnoringCase(address, u"/O=") ? u"EX" : u"SMTP";
}

bool IsSmtp(std::u16string_view type) {
  return type.empty() || (type.size() == 4 && StartsWithIgnoringCase(type, u"SMTP"));
}

// A display list the source lacks, as the accessors read it (the EML reader keeps the
// header's list under its own tags; a TNEF stream often has only its recipient table).
void AddDisplayList(PropertySet& p, uint16_t display_id, std::u16string text) {
  if (p.HasId(display_id)) return;
  p.PutText(TagOf(display_id, kTypeUnicode), std::move(text), Rank::kStandard);
}

void AddText(PropertySet& p, uint16_t id, std::u16string text) {
  if (text.empty() || p.HasId(id)) return;
  p.PutText(TagOf(id, kTypeUnicode), std::move(text), Rank::kStandard);
}

void AddInt(PropertySet& p, uint32_t tag, int32_t value) {
  if (!p.HasId(PropertyIDOf(tag))) p.PutInt(tag, value, Rank::kStandard);
}

struct PartyIds {
  uint16_t name, address, address_type, smtp_address;
};

// One party's properties where the source lacks them, from its mailbox.
void AddParty(PropertySet& p, const Mailbox& person, const PartyIds& ids) {
  AddText(p, ids.name, person.display_name);
  AddText(p, ids.address, person.address.empty() ? person.MailAddress() : person.address);
  const std::u16string stored = p.TextOf(ids.address);
  if (!stored.empty()) {
    AddText(p, ids.address_type,
            person.address_type.empty() ? AddressTypeOf(stored) : person.address_type);
  }
  const std::u16string mail = person.MailAddress();
  if (!mail.empty() && AddressTypeOf(mail) == u"SMTP") AddText(p, ids.smtp_address, mail);
}

void AddSender(const TMSGProperties& source, PropertySet& p) {
  // From is the represented sender; the sender is the one who sent on its behalf, the
  // same person when the source names no one else.
  const MailboxList from = source.GetMailboxes(AddressRole::kFrom);
  const MailboxList sender = source.GetMailboxes(AddressRole::kSender);
  const Mailbox none;
  const Mailbox& represented = !from.empty()     ? from.front()
                               : !sender.empty() ? sender.front()
                                                 : none;
  const Mailbox& sent_by = !sender.empty() ? sender.front() : represented;
  AddParty(p, represented,
           {kSentRepresentingNameId, kSentRepresentingEmailAddressId,
            kSentRepresentingAddressTypeId, kSentRepresentingSmtpAddressId});
  AddParty(p, sent_by,
           {kSenderNameId, kSenderEmailAddressId, kSenderAddressTypeId, kSenderSmtpAddressId});
}

}  // namespace

void AddMessageStandards(const TMSGProperties& source, PropertySet& p) {
  AddText(p, kMessageClassId, u"IPM.Note");
  AddText(p, kSubjectId, source.GetSubject());
  AddText(p, kBodyId, source.GetBody());
  AddText(p, kInternetMessageIdId, source.GetMessageID());
  AddSender(source, p);
  AddDisplayList(p, kDisplayToId, source.GetDisplayTo());
  AddDisplayList(p, kDisplayCcId, source.GetDisplayCC());
  AddDisplayList(p, kDisplayBccId, source.GetDisplayBCC());

  if (const TDateTime date = source.GetMessageDate(); date != 0) {
    for (uint32_t tag : {kClientSubmitTimeTag, kMessageDeliveryTimeTag}) {
      if (!p.HasId(PropertyIDOf(tag))) p.Put(tag, Variant::FromDate(date), 8, Rank::kStandard);
    }
  }

  AddInt(p, kMessageFlagsTag, kMessageFlagRead);
  if (PropertySet::Pending* mask = p.Find(kStoreSupportMaskTag);
      mask != nullptr && mask->value.Kind() == VarKind::kInt) {
    mask->value = Variant::FromInt(mask->value.ToInt() | kStoreUnicodeOk);
  } else {
    AddInt(p, kStoreSupportMaskTag, kStoreUnicodeOk);
  }
  // Outlook shows the importance; the source may name only the priority (-1, 0, 1).
  if (const PropertySet::Pending* priority = p.Find(kPriorityTag);
      priority != nullptr && priority->value.Kind() == VarKind::kInt) {
    AddInt(p, kImportanceTag, std::clamp(priority->value.ToInt() + 1, 0, 2));
  }

  // The code page of the bytes that stay 8-bit (the HTML body): an .eml tree holds them in
  // the library's own encoding, whatever charset the MIME part had; other trees in the
  // code page they name, or in the one their 8-bit text was read in.
  if (const uint32_t written = source.Origin().reader_text_code_page) {
    const auto code_page = static_cast<int32_t>(written);
    p.Override(kMessageCodePageTag, Variant::FromInt(code_page), 4);
    p.Override(kInternetCodePageTag, Variant::FromInt(code_page), 4);
  } else if (!p.HasId(PropertyIDOf(kMessageCodePageTag)) &&
             !p.HasId(PropertyIDOf(kInternetCodePageTag)) && p.Find(kBodyHtmlBinTag) != nullptr) {
    AddInt(p, kMessageCodePageTag, static_cast<int32_t>(source.StringCodePage()));
  }
}

void AddRecipientStandards(int index, PropertySet& p) {
  std::u16string address;
  for (uint16_t id : {kSmtpAddressId, kOrgEmailAddressId, kEmailAddressId}) {
    address = p.TextOf(id);
    if (!address.empty()) break;
  }
  AddInt(p, kRecipientTypeTag, kTo);
  if (p.TextOf(kDisplayNameId).empty() && !address.empty()) {
    p.Override(TagOf(kDisplayNameId, kTypeUnicode), Variant::FromText(address),
               static_cast<int32_t>(address.size() * 2));
  }
  AddText(p, kEmailAddressId, address);
  AddText(p, kAddressTypeId, address.empty() ? u"" : AddressTypeOf(address));
  if (IsSmtp(p.TextOf(kAddressTypeId)) && AddressTypeOf(address) == u"SMTP") {
    AddText(p, kSmtpAddressId, address);
  }
  AddInt(p, kRowIdTag, index);
}

void AddAttachmentStandards(const TMSGProperty& container, int index, bool embedded,
                            PropertySet& p) {
  const std::u16string name = WidenAnsi(container.GetAttachmentFileName(index));
  AddText(p, kAttachLongFileNameId, name);
  AddText(p, kAttachFileNameId, name);
  AddText(p, kDisplayNameId, WidenAnsi(container.GetAttachmentDisplayName(index)));
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) {
    AddText(p, kAttachExtensionId, name.substr(dot));
  }

  const PropertySet::Pending* object = p.Find(kAttachDataObjectTag);
  if (embedded) {
    p.Override(kAttachMethodTag, Variant::FromInt(kAttachEmbeddedMessage), 4);
  } else {
    AddInt(p, kAttachMethodTag, object != nullptr ? kAttachOle : kAttachByValue);
  }

  if (!embedded) {
    // The MIME type the .eml part named, else the one for bytes of no known type.
    std::u16string mime_type;
    if (const TMSGProperty* type =
            container.SubProperties().FindProperty(kContentTypeTag, false, false)) {
      mime_type = WidenAnsi(type->Value().ToAnsi());
      mime_type = mime_type.substr(0, mime_type.find(u';'));
      while (!mime_type.empty() && mime_type.back() <= u' ') mime_type.pop_back();
      while (!mime_type.empty() && mime_type.front() <= u' ') mime_type.erase(0, 1);
      for (char16_t& c : mime_type) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      }
    }
    AddText(p, kAttachMimeTagId, mime_type.empty() ? u"application/octet-stream" : mime_type);

    const PropertySet::Pending* data = object != nullptr ? object : p.Find(kAttachDataBinTag);
    if (data != nullptr) AddInt(p, kAttachSizeTag, data->size);
  }

  // The Content-ID the HTML body refers to (cid:...), without its angle brackets.
  std::u16string content_id = p.TextOf(kContentIdentifierId);
  if (content_id.size() >= 2 && content_id.front() == u'<' && content_id.back() == u'>') {
    content_id = content_id.substr(1, content_id.size() - 2);
  }
  AddText(p, kAttachContentIdId, content_id);
  AddInt(p, kAttachNumTag, index);
  AddInt(p, kRenderingPositionTag, -1);
}

}  // namespace kx::shape
