// Builds property trees in code, for tests that need a message shape without a file:
//
//   TKXMessage message;
//   TreeBuilder root(message.Properties());
//   root.Text(0x0037001F, u"Hello").Int(0x00170003, 2);
//   root.Recipient(u"Ann Lee", u"ann@example.com");
//   root.Attachment(u"a.txt", "bytes");
//   TreeBuilder inner = root.EmbeddedMessage();   // the embedded message's own list
//   inner.Text(0x0037001E, u"Inner subject");
//
// Values go through TMSGProperties::AddProperty, so ValueSize follows from the value as
// it does for trees made by the EML reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kxmsg/property.h"
#include "platform/variant.h"

namespace kx::test {

// A text value of the kind the tag's type stores: UTF-16 for 0x001F and 0x101F, an 8-bit
// byte string (narrowed through the ANSI code page) for every other type.
Variant TextValue(uint32_t tag, std::u16string_view text);

class TreeBuilder {
 public:
  explicit TreeBuilder(TMSGProperties& list) : list_(&list) {}

  TMSGProperties& List() const { return *list_; }
  // The node added last through this builder (nullptr before the first).
  TMSGProperty* Last() const { return last_; }

  // Plain properties; each returns the builder for chaining.
  TreeBuilder& Prop(uint32_t tag, const Variant& value);
  TreeBuilder& Text(uint32_t tag, std::u16string_view text);
  TreeBuilder& Bytes(uint32_t tag, std::string bytes);
  TreeBuilder& Int(uint32_t tag, int32_t value);
  TreeBuilder& Date(uint32_t tag, TDateTime value);

  // Adds a node with an empty value and returns a builder for its child list.
  TreeBuilder Child(uint32_t tag);

  // A recipient container (0x0C000000) with its display name (0x3001001F) and, when not
  // empty, its SMTP address (0x39FE001F).
  TreeBuilder Recipient(std::u16string_view display_name, std::u16string_view smtp_address = {});

  // An attachment container (0x37000000) with a long file name (0x3707001F, when not
  // empty) and binary data (0x37010102) holding `data`.
  TreeBuilder Attachment(std::u16string_view long_file_name, std::string data);

  // An attachment container holding an embedded message the way the MSG reader leaves it:
  // an object node 0x3701000D whose value names its storage, with ValueSize 0, and whose
  // child list is the embedded message, given the message class 0x001A001E. Returns a
  // builder for that message's list.
  TreeBuilder EmbeddedMessage(std::u16string_view message_class = u"IPM.Note");

 private:
  TMSGProperties* list_;
  TMSGProperty* last_ = nullptr;
};

}  // namespace kx::test
