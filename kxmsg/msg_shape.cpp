// The .msg shape of a property tree: which property goes where, and in which form. The
// standard properties added to a message, its recipients and its attachments are in
// msg_shape_standard.cpp.
#include "kxmsg/msg_shape.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "kxmsg/limits.h"
#include "kxmsg/msg_layout.h"
#include "kxmsg/msg_reader_internal.h"
#include "kxmsg/msg_shape_internal.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"

namespace kx {

namespace shape {

namespace {

using namespace msg_layout;

// Each embedded message adds two storages (the attachment and its object) below its
// parent; a message nested deeper than the MSG reader walks would be written for nobody.
constexpr int kMaxEmbeddedDepth = limits::kMaxStorageDepth / 3;

// The streams of the named-property map. The map is written empty: the readers keep no
// names of named properties (TNEF skips them, .eml has none).
constexpr uint32_t kNamedMapStreams[] = {kNameIdGuidStreamTag, kNameIdEntryStreamTag,
                                         kNameIdStringStreamTag};

// A value that sits in its property-stream entry. PT_NULL holds nothing to keep.
bool IsFixedType(uint16_t type) { return type != kTypeNull && IsInlineType(type); }

// The ValueSize of a fixed-size entry as the MSG reader gives it for the type.
int32_t FixedSize(uint16_t type) {
  switch (type) {
    case kTypeShort:
      return 2;
    case kTypeBoolean:
      return 1;
    case kTypeLong:
    case kTypeFloat:
    case kTypeError:
      return 4;
    default:
      return 8;
  }
}

std::u16string NumberedName(std::u16string_view prefix, int index) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(index));
  std::u16string name(prefix);
  for (const char* c = digits; *c != '\0'; ++c) name.push_back(static_cast<char16_t>(*c));
  return name;
}

std::u16string HexName(uint32_t tag) { return NumberedName(u"", static_cast<int>(tag)); }

// The bytes of a binary value: never more than its ValueSize says, as the writer and
// SaveAttachmentToStream take them.
std::string BinaryOf(const TMSGProperty& node) {
  std::string bytes =
      node.Value().Kind() == VarKind::kBytes ? node.Value().Bytes() : node.Value().ToAnsi();
  const size_t limit = static_cast<size_t>(std::max(node.ValueSize(), 0));
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

// A node of the same class as `source` with the same fields and a copy of its subtree.
void CloneInto(const TMSGProperty& source, TMSGProperties& target) {
  TMSGProperty* node = nullptr;
  if (dynamic_cast<const TMSGPropertyTopLevel*>(&source) != nullptr) {
    node = target.AddItemOf<TMSGPropertyTopLevel>();
  } else if (dynamic_cast<const TMSGPropertyEmbeddedMessage*>(&source) != nullptr) {
    node = target.AddItemOf<TMSGPropertyEmbeddedMessage>();
  } else if (dynamic_cast<const TMSGPropertyAttachment*>(&source) != nullptr) {
    node = target.AddItemOf<TMSGPropertyAttachment>();
  } else if (dynamic_cast<const TMSGPropertyRecipient*>(&source) != nullptr) {
    node = target.AddItemOf<TMSGPropertyRecipient>();
  } else if (dynamic_cast<const TMSGPropertyWithHeader*>(&source) != nullptr) {
    node = target.AddItemOf<TMSGPropertyWithHeader>();
  } else if (const auto* rtf = dynamic_cast<const TMSGPropertyCompressedRTF*>(&source)) {
    auto* copy = target.AddItemOf<TMSGPropertyCompressedRTF>();
    copy->SetStreamKind(rtf->StreamKind());
    copy->SetStoredStream(rtf->StoredStream());
    node = copy;
  } else {
    node = target.AddItem();
  }
  node->SetTagID(source.TagID());
  node->SetValue(source.Value());
  node->SetValueSize(source.ValueSize());
  node->SetReserved1(source.Reserved1());
  if (const auto* with_header = dynamic_cast<const TMSGPropertyWithHeader*>(&source)) {
    static_cast<TMSGPropertyWithHeader*>(node)->SetHeader(with_header->Header());
  }
  for (const auto& child : source.SubProperties()) CloneInto(*child, node->SubProperties());
}

}  // namespace

// --- PropertySet -------------------------------------------------------------------------

bool PropertySet::Put(uint32_t tag, Variant value, int32_t size, Rank rank) {
  auto [it, inserted] = by_tag_.try_emplace(tag);
  if (!inserted && it->second.rank >= rank) return false;
  it->second = Pending{};
  it->second.value = std::move(value);
  it->second.size = size;
  it->second.rank = rank;
  return true;
}

void PropertySet::PutText(uint32_t tag, std::u16string text, Rank rank) {
  const auto size = static_cast<int32_t>(std::min<size_t>(text.size() * 2, INT32_MAX));
  Put(tag, Variant::FromText(std::move(text)), size, rank);
}

void PropertySet::PutInt(uint32_t tag, int32_t value, Rank rank) {
  Put(tag, Variant::FromInt(value), FixedSize(PropertyTypeOf(tag)), rank);
}

void PropertySet::Override(uint32_t tag, Variant value, int32_t size) {
  by_tag_.erase(tag);
  Put(tag, std::move(value), size, Rank::kSource);
}

bool PropertySet::HasId(uint16_t id) const { return FindId(id) != nullptr; }

const PropertySet::Pending* PropertySet::FindId(uint16_t id) const {
  auto it = by_tag_.lower_bound(IdKey(id));
  if (it == by_tag_.end() || PropertyIDOf(it->first) != id) return nullptr;
  return &it->second;
}

PropertySet::Pending* PropertySet::Find(uint32_t tag) {
  auto it = by_tag_.find(tag);
  return it != by_tag_.end() ? &it->second : nullptr;
}

std::u16string PropertySet::TextOf(uint16_t id) const {
  const Pending* pending = FindId(id);
  if (pending == nullptr || pending->value.Kind() != VarKind::kText) return {};
  return pending->value.Text();
}

void PropertySet::AddSource(const TMSGProperty& node) {
  const uint32_t tag = node.TagID();
  const uint16_t id = node.PropertyID();
  const uint16_t type = node.PropertyType();
  if (id == 0) return;
  switch (type) {
    case kTypeUnicode:
      PutText(tag, node.GetValueText(), Rank::kSource);
      break;
    case kTypeString8:
      if (id == kBodyHtmlId) {
        // The HTML body keeps its bytes, in the binary form Outlook writes; its text ends
        // at the first zero byte as the source's text did.
        std::string bytes = node.Value().ToAnsi();
        bytes.resize(std::min(bytes.find('\0'), bytes.size()));
        const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
        Put(kBodyHtmlBinTag, Variant::FromBytes(std::move(bytes)), size, Rank::kConverted);
        break;
      }
      [[fallthrough]];
    case kTypeMultiValued | kTypeString8:
    case kTypeMultiValued | kTypeUnicode:
      PutText(TagOf(id, kTypeUnicode), node.GetValueText(), Rank::kConverted);
      break;
    case kTypeBinary:
    case kTypeObject: {
      std::string bytes = BinaryOf(node);
      const auto size = static_cast<int32_t>(bytes.size());
      if (!Put(tag, Variant::FromBytes(std::move(bytes)), size, Rank::kSource)) break;
      if (const auto* rtf = dynamic_cast<const TMSGPropertyCompressedRTF*>(&node)) {
        Pending& pending = *Find(tag);
        pending.rtf = true;
        pending.rtf_kind = rtf->StreamKind();
      } else if (tag == kCompressedRtfTag) {
        Find(tag)->rtf = true;
      }
      break;
    }
    case kTypeClsid:
      Put(tag, Variant::FromBytes(node.Value().ToAnsi()), 16, Rank::kSource);
      break;
    default:
      if (IsFixedType(type) && !node.Value().IsEmptyOrNull() && !node.Value().IsString()) {
        Put(tag, node.Value(), FixedSize(type), Rank::kSource);
      }
      // Anything else (type 0, PT_NULL, types no MAPI reader knows, a fixed type without a
      // number) has no place in a property stream.
      break;
  }
}

void PropertySet::Emit(TMSGProperties& target, ContainerKind kind) {
  auto add_container = [&]() -> TMSGProperty* {
    switch (kind) {
      case ContainerKind::kTopLevel:
        return target.AddItemOf<TMSGPropertyTopLevel>();
      case ContainerKind::kEmbeddedMessage:
        return target.AddItemOf<TMSGPropertyEmbeddedMessage>();
      case ContainerKind::kRecipient:
        return target.AddItemOf<TMSGPropertyRecipient>();
      case ContainerKind::kAttachment:
        break;
    }
    return target.AddItemOf<TMSGPropertyAttachment>();
  };

  // Value nodes first, in tag order, as a compound file lists its "__substg1.0_" elements.
  for (auto& [tag, pending] : by_tag_) {
    if (IsFixedType(PropertyTypeOf(tag))) continue;
    if (pending.embedded) {
      TMSGProperty* storage = target.AddItem();
      storage->SetTagID(tag);
      storage->SetValue(Variant::FromText(HexName(tag)));
      pending.embedded->Fill(storage->SubProperties());
      continue;
    }
    TMSGProperty* leaf =
        pending.rtf ? target.AddItemOf<TMSGPropertyCompressedRTF>() : target.AddItem();
    if (pending.rtf) {
      static_cast<TMSGPropertyCompressedRTF*>(leaf)->SetStreamKind(
          pending.rtf_kind != TMSGPropertyCompressedRTF::kKindNone
              ? pending.rtf_kind
              : uint8_t{TMSGPropertyCompressedRTF::kKindUncompressed});
    }
    leaf->SetTagID(tag);
    // An empty stream gives a node without a value.
    if (pending.size > 0) {
      leaf->SetValue(pending.value);
      leaf->SetValueSize(pending.size);
    }
  }

  TMSGProperty* container = add_container();
  container->SetValue(Variant::FromText(std::u16string(kPropertiesStream)));
  TMSGProperties& entries = container->SubProperties();
  for (auto& [tag, pending] : by_tag_) {
    TMSGProperty* entry = entries.AddItem();
    entry->SetTagID(tag);
    entry->SetReserved1(kEntryFlagsReadWrite);
    const uint16_t type = PropertyTypeOf(tag);
    if (IsFixedType(type)) {
      entry->SetValue(std::move(pending.value));
      entry->SetValueSize(pending.size);
      continue;
    }
    // A variable-length entry states the size of its value: strings with their
    // terminator, as Outlook counts them; an embedded message 0xFFFFFFFF.
    int32_t stated = pending.size;
    if (pending.embedded) {
      stated = -1;
    } else if (type == kTypeUnicode && stated <= INT32_MAX - 2) {
      stated += 2;
    }
    entry->SetValueSize(stated);
  }
}

// --- Shaper ------------------------------------------------------------------------------

void EmbeddedMessage::Fill(TMSGProperties& target) const {
  if (clone != nullptr) {
    for (const auto& item : clone->SubProperties()) CloneInto(*item, target);
    return;
  }
  Shaper shaper(depth);
  shaper.ShapeMessage(*source, target, /*embedded=*/true);
}

std::unique_ptr<EmbeddedMessage> Shaper::EmbeddedFrom(const TMSGProperty& object) {
  if (depth_ + 1 > kMaxEmbeddedDepth) return nullptr;
  auto embedded = std::make_unique<EmbeddedMessage>();
  embedded->depth = depth_ + 1;
  if (!object.SubProperties().Empty()) {
    // A message held as a tree: one read from .msg is copied as it stands, any other one
    // is shaped like the root.
    if (HasMsgShape(object.SubProperties())) {
      embedded->clone = &object;
    } else {
      embedded->source = &object.SubProperties();
    }
    return embedded;
  }
  // A TNEF attachment keeps an embedded message as the bytes of a TNEF stream of its own.
  const std::string& bytes = object.Value().Bytes();
  if (object.Value().Kind() != VarKind::kBytes || bytes.compare(0, 4, tnef::kSignatureBytes) != 0) {
    return nullptr;
  }
  auto reader = std::make_unique<TKXTNEFFile>();
  try {
    TMemoryView view(bytes);
    reader->LoadFromStream(view);
  } catch (const Exception&) {
    // A damaged stream keeps what it gave; one that gave nothing stays bytes.
  }
  if (reader->Properties().Empty()) return nullptr;
  embedded->source = &reader->Properties();
  embedded->owner = std::move(reader);
  return embedded;
}

void Shaper::ShapeMessage(const TMSGProperties& source, TMSGProperties& target, bool embedded) {
  std::vector<const TMSGProperty*> attachments;
  for (int i = 0; i < source.GetAttachmentCount(); ++i) {
    attachments.push_back(source.GetAttachment(i));
  }
  auto is_attachment = [&](const TMSGProperty* item) {
    return std::find(attachments.begin(), attachments.end(), item) != attachments.end();
  };

  std::vector<const TMSGProperty*> recipients;
  PropertySet properties;
  for (const auto& item : source) {
    if (is_attachment(item.get())) continue;
    if (!item->SubProperties().Empty()) {
      if (item->TagID() == kRecipientTag) recipients.push_back(item.get());
      // Other containers (body parts of an .eml, attachment rows without data) are not
      // part of the message as a reader of the written file sees it.
      continue;
    }
    properties.AddSource(*item);
  }
  AddMessageStandards(source, properties);

  if (!embedded) {
    TMSGProperty* map = target.AddItem();
    map->SetTagID(kNamedPropertyMapTag);
    map->SetValue(Variant::FromText(std::u16string(kNameIdStorage)));
    for (uint32_t tag : kNamedMapStreams) map->SubProperties().AddItem()->SetTagID(tag);
  }
  properties.Emit(target, embedded ? ContainerKind::kEmbeddedMessage : ContainerKind::kTopLevel);

  for (size_t i = 0; i < recipients.size(); ++i) {
    TMSGProperty* storage = target.AddItem();
    storage->SetTagID(kRecipientTag);
    storage->SetValue(Variant::FromText(NumberedName(kRecipientPrefix, static_cast<int>(i))));
    PropertySet recipient;
    for (const auto& item : recipients[i]->SubProperties()) {
      if (item->SubProperties().Empty()) recipient.AddSource(*item);
    }
    AddRecipientStandards(static_cast<int>(i), recipient);
    recipient.Emit(storage->SubProperties(), ContainerKind::kRecipient);
  }

  for (size_t i = 0; i < attachments.size(); ++i) {
    const TMSGProperty& container = *attachments[i];
    const int index = static_cast<int>(i);
    TMSGProperty* storage = target.AddItem();
    storage->SetTagID(kAttachmentTag);
    storage->SetValue(Variant::FromText(NumberedName(kAttachmentPrefix, index)));
    PropertySet attachment;
    // A TNEF data property met before any attachment began is its own container.
    if (container.PropertyID() == kAttachDataId) attachment.AddSource(container);
    bool has_embedded = false;
    for (const auto& item : container.SubProperties()) {
      if (item->TagID() == kAttachDataObjectTag && !has_embedded) {
        if (std::unique_ptr<EmbeddedMessage> message = EmbeddedFrom(*item)) {
          attachment.Put(kAttachDataObjectTag, Variant(), 0, Rank::kSource);
          attachment.Find(kAttachDataObjectTag)->embedded = std::move(message);
          has_embedded = true;
          continue;
        }
      }
      if (item->SubProperties().Empty()) attachment.AddSource(*item);
    }
    AddAttachmentStandards(container, index, has_embedded, attachment);
    attachment.Emit(storage->SubProperties(), ContainerKind::kAttachment);
  }
}

}  // namespace shape

bool HasMsgShape(const TMSGProperties& list) {
  for (const auto& item : list) {
    if (dynamic_cast<const TMSGPropertyTopLevel*>(item.get()) != nullptr ||
        dynamic_cast<const TMSGPropertyEmbeddedMessage*>(item.get()) != nullptr) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<TKXMessage> ShapeForMsg(const TMSGProperties& source) {
  auto message = std::make_unique<TKXMessage>();
  if (HasMsgShape(source)) {
    for (const auto& item : source) shape::CloneInto(*item, message->Properties());
    return message;
  }
  shape::Shaper shaper(0);
  shaper.ShapeMessage(source, message->Properties(), /*embedded=*/false);
  return message;
}

}  // namespace kx
