/*
 * Fills property lists through light builders that point at a list without owning it, so that list
 * must outlive them. Plain values funnel into one method that adds the node and remembers it;
 * containers add an empty node and hand back a new builder on its child list.
 */
#include "tests/support/tree_builder.h"

#include <utility>

#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"

namespace kx::test {

Variant TextValue(uint32_t tag, std::u16string_view text) {
  const uint16_t type = PropertyTypeOf(tag);
  // The low half of the tag decides the form: 0x0037001F keeps UTF-16, 0x0037001E is narrowed.
  if (type == 0x001F || type == 0x101F) return Variant::FromText(std::u16string(text));
  return Variant::FromBytes(NarrowAnsi(text));
}

TreeBuilder& TreeBuilder::Prop(uint32_t tag, const Variant& value) {
  last_ = list_->AddProperty(tag, value);
  return *this;
}

TreeBuilder& TreeBuilder::Text(uint32_t tag, std::u16string_view text) {
  return Prop(tag, TextValue(tag, text));
}

TreeBuilder& TreeBuilder::Bytes(uint32_t tag, std::string bytes) {
  return Prop(tag, Variant::FromBytes(std::move(bytes)));
}

TreeBuilder& TreeBuilder::Int(uint32_t tag, int32_t value) {
  return Prop(tag, Variant::FromInt(value));
}

TreeBuilder& TreeBuilder::Date(uint32_t tag, TDateTime value) {
  return Prop(tag, Variant::FromDate(value));
}

TreeBuilder TreeBuilder::Child(uint32_t tag) {
  // This builder remembers the container, while the returned one starts with no last node.
  last_ = list_->AddItem();
  last_->SetTagID(tag);
  return TreeBuilder(last_->SubProperties());
}

TreeBuilder TreeBuilder::Recipient(std::u16string_view display_name,
                                   std::u16string_view smtp_address) {
  TreeBuilder recipient = Child(kRecipientTag);
  recipient.Text(0x3001001F, display_name);
  if (!smtp_address.empty()) recipient.Text(0x39FE001F, smtp_address);
  return recipient;
}

TreeBuilder TreeBuilder::Attachment(std::u16string_view long_file_name, std::string data) {
  TreeBuilder attachment = Child(kAttachmentTag);
  if (!long_file_name.empty()) attachment.Text(0x3707001F, long_file_name);
  attachment.Bytes(0x37010102, std::move(data));
  return attachment;
}

TreeBuilder TreeBuilder::EmbeddedMessage(std::u16string_view message_class) {
  TreeBuilder attachment = Child(kAttachmentTag);
  // The object node sits between container and message, so the message's properties are two lists
  // below the caller's.
  TMSGProperty* object = attachment.List().AddItem();
  object->SetTagID(0x3701000D);
  object->SetValue(Variant::FromBytes("__substg1.0_3701000D"));
  object->SetValueSize(0);
  TreeBuilder message(object->SubProperties());
  message.Text(0x001A001E, message_class);
  return message;
}

}  // namespace kx::test
