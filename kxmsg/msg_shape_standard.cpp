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
  p.PutText(static_cast<uint32_t>(display_id) << 16 | 0x001F, std::move(text), Rank::kStandard);
}

void AddText(PropertySet& p, uint16_t id, std::u16string text) {
  if (text.empty() || p.HasId(id)) return;
  p.PutText(static_cast<uint32_t>(id) << 16 | 0x001F, std::move(text), Rank::kStandard);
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
  AddText(p, 0x001A, u"IPM.Note");
  AddText(p, 0x0037, source.GetSubject());
  AddText(p, 0x1000, source.GetBody());
  AddText(p, 0x1035, source.GetMessageID());
  AddSender(source, p);
  AddDisplayList(p, 0x0E04, source.GetDisplayTo());
  AddDisplayList(p, 0x0E03, source.GetDisplayCC());
  AddDisplayList(p, 0x0E02, source.GetDisplayBCC());

  if (const TDateTime date = source.GetMessageDate(); date != 0) {
    for (uint32_t tag : {kClientSubmitTimeTag, 0x0E060040u}) {
      if (!p.HasId(PropertyIDOf(tag))) p.Put(tag, Variant::FromDate(date), 8, Rank::kStandard);
    }
  }

  AddInt(p, 0x0E070003, kMessageFlagRead);
  if (PropertySet::Pending* mask = p.Find(0x340D0003);
      mask != nullptr && mask->value.Kind() == VarKind::kInt) {
    mask->value = Variant::FromInt(mask->value.ToInt() | kStoreUnicodeOk);
  } else {
    AddInt(p, 0x340D0003, kStoreUnicodeOk);
  }
  // Outlook shows the importance; the source may name only the priority (-1, 0, 1).
  if (const PropertySet::Pending* priority = p.Find(0x00260003);
      priority != nullptr && priority->value.Kind() == VarKind::kInt) {
    AddInt(p, 0x00170003, std::clamp(priority->value.ToInt() + 1, 0, 2));
  }

  // The code page of the bytes that stay 8-bit (the HTML body): an .eml tree holds them in
  // the library's own encoding, whatever charset the MIME part had; other trees in the
  // code page they name, or in the one their 8-bit text was read in.
  if (const uint32_t written = source.Origin().reader_text_code_page) {
    const auto code_page = static_cast<int32_t>(written);
    p.Override(kMessageCodePageTag, Variant::FromInt(code_page), 4);
    p.Override(kInternetCodePageTag, Variant::FromInt(code_page), 4);
  } else if (!p.HasId(0x3FFD) && !p.HasId(0x3FDE) && p.Find(0x10130102) != nullptr) {
    AddInt(p, kMessageCodePageTag, static_cast<int32_t>(source.StringCodePage()));
  }
}

void AddRecipientStandards(int index, PropertySet& p) {
  std::u16string address;
  for (uint16_t id : {uint16_t{0x39FE}, uint16_t{0x403E}, uint16_t{0x3003}}) {
    address = p.TextOf(id);
    if (!address.empty()) break;
  }
  AddInt(p, kRecipientTypeTag, kTo);
  if (p.TextOf(0x3001).empty() && !address.empty()) {
    p.Override(0x3001001F, Variant::FromText(address), static_cast<int32_t>(address.size() * 2));
  }
  AddText(p, 0x3003, address);
  AddText(p, 0x3002, address.empty() ? u"" : AddressTypeOf(address));
  if (IsSmtp(p.TextOf(0x3002)) && AddressTypeOf(address) == u"SMTP") AddText(p, 0x39FE, address);
  AddInt(p, 0x30000003, index);
}

void AddAttachmentStandards(const TMSGProperty& container, int index, bool embedded,
                            PropertySet& p) {
  const std::u16string name = WidenAnsi(container.GetAttachmentFileName(index));
  AddText(p, 0x3707, name);
  AddText(p, 0x3704, name);
  AddText(p, 0x3001, WidenAnsi(container.GetAttachmentDisplayName(index)));
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) {
    AddText(p, 0x3703, name.substr(dot));
  }

  const PropertySet::Pending* object = p.Find(kAttachDataObjectTag);
  if (embedded) {
    p.Override(0x37050003, Variant::FromInt(kAttachEmbeddedMessage), 4);
  } else {
    AddInt(p, 0x37050003, object != nullptr ? kAttachOle : kAttachByValue);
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
    AddText(p, 0x370E, mime_type.empty() ? u"application/octet-stream" : mime_type);

    const PropertySet::Pending* data = object != nullptr ? object : p.Find(kAttachDataBinTag);
    if (data != nullptr) AddInt(p, 0x0E200003, data->size);
  }

  // The Content-ID the HTML body refers to (cid:...), without its angle brackets.
  std::u16string content_id = p.TextOf(0x0008);
  if (content_id.size() >= 2 && content_id.front() == u'<' && content_id.back() == u'>') {
    content_id = content_id.substr(1, content_id.size() - 2);
  }
  AddText(p, 0x3712, content_id);
  AddInt(p, 0x0E210003, index);
  AddInt(p, kRenderingPositionTag, -1);
}

}  // namespace kx::shape
