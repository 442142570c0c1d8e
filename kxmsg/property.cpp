#include "kxmsg/property.h"

#include <algorithm>
#include <climits>

#include "codepage/html_charset.h"
#include "kxmsg/message.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/block_cache.h"
#include "platform/exception.h"

namespace kx {

// --- TMSGProperty ----------------------------------------------------------------

namespace {

// Freed plain nodes are kept for the next ones this thread makes; the larger subclasses
// go to the general allocator.
using NodeBlocks = ThreadBlockCache<sizeof(TMSGProperty), size_t{1} << 14>;

}  // namespace

void* TMSGProperty::operator new(size_t size) {
  if (size != sizeof(TMSGProperty)) return ::operator new(size);
  return NodeBlocks::Take();
}

void TMSGProperty::operator delete(void* block, size_t size) {
  if (size != sizeof(TMSGProperty)) {
    ::operator delete(block);
    return;
  }
  NodeBlocks::Give(block);
}

TMSGProperty::TMSGProperty(TMSGProperties* collection)
    : collection_(collection),
      sub_properties_(collection != nullptr ? collection->OwnerMessage() : nullptr, this) {}

TMSGProperty::~TMSGProperty() = default;

void TMSGProperty::SetSubProperties(const TMSGProperties& source) {
  sub_properties_.Assign(source);
}

int TMSGProperty::Index() const {
  if (collection_ == nullptr) return -1;
  int index = 0;
  for (const auto& item : *collection_) {
    if (item.get() == this) return index;
    ++index;
  }
  return -1;
}

void TMSGProperty::Assign(const TMSGProperty& source) {
  if (&source == this) return;
  tag_id_ = source.tag_id_;
  value_ = source.value_;
  value_size_ = source.value_size_;
  sub_properties_.Assign(source.sub_properties_);
}

void TMSGProperty::ReadValueTagged(uint32_t tag, TStream& stream, int64_t size) {
  tag_id_ = tag;
  ReadValue(stream, size);
}

namespace {

// 8-bit text in `code_page`. Writers that label a message UTF-8 (often through its Internet
// code page alone) still store 8-bit values in their Windows code page: bytes that are no
// UTF-8 read in the tree's fallback code page rather than as replacement characters. Bodies
// are read this way on every access, so the check and the decoding are one pass.
std::u16string WidenStoredText(std::string_view bytes, uint32_t code_page,
                               const TMSGProperties* list) {
  if (code_page == kCodePageUtf8) {
    std::u16string text;
    if (TryWidenAnsiUtf8(bytes, text)) return text;
    code_page = list != nullptr ? list->FallbackCodePageOfTree() : FallbackCodePage();
  }
  return WidenCodePage(bytes, code_page);
}

std::u16string WidenUtf16(std::string_view bytes, bool big_endian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
  }
  return text;
}

bool HasNonAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// An HTML body kept as the file's bytes, in the charset the HTML declares for itself (a
// byte-order mark, a meta element), else the message's Internet code page, else the code
// page of its 8-bit values. A declaration the bytes contradict does not count: UTF-8
// declared over bytes that are no UTF-8, or a single-byte charset declared over UTF-8 text
// in a message that says it is UTF-8 (HTML converted to UTF-8 keeps its old meta element).
std::u16string WidenHtmlBody(std::string_view bytes, const TMSGProperties& list) {
  const HtmlCharsetDeclaration declared = DeclaredHtmlCharset(bytes);
  if (declared.bom_size != 0) {
    // The mark stays in the text (U+FEFF), as the bytes hold it.
    if (declared.code_page == 1200 || declared.code_page == 1201) {
      return WidenUtf16(bytes, declared.code_page == 1201);
    }
    return WidenStoredText(bytes, declared.code_page, &list);
  }
  const uint32_t message = list.StringCodePage();
  const uint32_t internet = list.InternetCodePage();
  const uint32_t undeclared = internet != 0 ? internet : message;
  uint32_t code_page = undeclared;
  if (declared.code_page == kCodePageUtf8) {
    std::u16string text;
    if (TryWidenAnsiUtf8(bytes, text)) return text;
    code_page = undeclared == kCodePageUtf8 ? message : undeclared;
  } else if (declared.code_page != 0) {
    code_page = declared.code_page;
    if ((internet == kCodePageUtf8 || message == kCodePageUtf8) && HasNonAscii(bytes)) {
      std::u16string text;
      if (TryWidenAnsiUtf8(bytes, text)) return text;
    }
  }
  return WidenStoredText(bytes, code_page, &list);
}

}  // namespace

std::u16string TMSGProperty::GetValueText() const {
  const uint16_t type = PropertyType();
  const bool string_type = type == kTypeString8 || type == kTypeUnicode;
  switch (value_.Kind()) {
    case VarKind::kBytes: {
      std::string_view bytes = value_.Bytes();
      if (string_type) bytes = bytes.substr(0, bytes.find('\0'));
      if (collection_ == nullptr) return WidenStoredText(bytes, SystemAnsiCodePage(), nullptr);
      if (PropertyID() == kBodyHtmlId && collection_->Origin().StoresFileText()) {
        return WidenHtmlBody(bytes, *collection_);
      }
      return WidenStoredText(bytes, collection_->StringCodePage(), collection_);
    }
    case VarKind::kText: {
      const std::u16string& text = value_.Text();
      if (!string_type) return text;
      return text.substr(0, text.find(u'\0'));
    }
    default:
      return value_.ToText();
  }
}

int TMSGProperty::AttachmentKind() const {
  const TMSGProperties& sub = sub_properties_;
  if (sub.FindProperty(kMessageClassTag, false, true) != nullptr) return akEmbeddedMessage;
  if (const TMSGProperty* object = sub.FindProperty(kAttachDataObjectTag, false, true)) {
    if (object->SubProperties().FindProperty(IdKey(kMessageClassId), true, true) != nullptr) {
      return akEmbeddedMessage;
    }
  }
  // An object wins over rendered bytes beside it, as it does when the attachment is saved.
  if (sub.FindProperty(kAttachDataObjectTag, false, false) != nullptr) return akOleObject;
  const TMSGProperty* data = sub.FindProperty(IdKey(kAttachDataId), true, true);
  if (data == nullptr) return akNone;
  if (data->TagID() == kAttachDataObjectTag) return akOleObject;
  if (data->TagID() == kAttachDataBinTag) return akData;
  return akNone;
}

// --- TMSGProperties --------------------------------------------------------------

TMSGProperties::TMSGProperties(TKXMessage* owner_message, TMSGProperty* parent_property)
    : owner_message_(owner_message), parent_property_(parent_property) {}

TMSGProperties::~TMSGProperties() = default;

bool TMSGProperties::IsTopLevel() const {
  if (parent_property_ != nullptr) return false;
  // A list built on its own (no reader) is the root of its own tree.
  return owner_message_ == nullptr || &owner_message_->Properties() == this;
}

namespace {

// A list that is a message of its own: a root list, or the list of an embedded message.
bool IsMessageList(const TMSGProperties& list) {
  const TMSGProperty* parent = list.ParentProperty();
  return parent == nullptr || parent->TagID() == kAttachDataObjectTag;
}

}  // namespace

namespace {

// The code page the message list `list` names in `tag` (among its own properties or in
// its property-stream container, where .msg files keep fixed-size values); 0 when it
// names none this library converts.
uint32_t NamedCodePage(const TMSGProperties& list, uint32_t tag) {
  const TMSGProperty* node = list.FindProperty(tag, false, false);
  if (node == nullptr) {
    for (const auto& item : list) {
      // An empty child list holds nothing to find; most items have one, and skipping
      // them first spares the type tests, as every 8-bit value text comes here.
      if (item->SubProperties().Empty()) continue;
      if (dynamic_cast<const TMSGPropertyTopLevel*>(item.get()) == nullptr &&
          dynamic_cast<const TMSGPropertyEmbeddedMessage*>(item.get()) == nullptr) {
        continue;
      }
      node = item->SubProperties().FindProperty(tag, false, false);
      if (node != nullptr) break;
    }
  }
  if (node == nullptr || node->Value().Kind() != VarKind::kInt) return 0;
  const int32_t code_page = node->Value().ToInt();
  if (code_page > 0 && IsConvertibleCodePage(static_cast<uint32_t>(code_page))) {
    return static_cast<uint32_t>(code_page);
  }
  return 0;
}

}  // namespace

uint32_t TMSGProperties::OwnCodePage() const {
  for (const uint32_t tag : {kMessageCodePageTag, kInternetCodePageTag}) {
    if (const uint32_t code_page = NamedCodePage(*this, tag)) return code_page;
  }
  return 0;
}

uint32_t TMSGProperties::InternetCodePage() const {
  for (const TMSGProperties* list = this; list != nullptr;) {
    if (IsMessageList(*list)) return NamedCodePage(*list, kInternetCodePageTag);
    const TMSGProperty* parent = list->ParentProperty();
    list = parent != nullptr ? parent->Collection() : nullptr;
  }
  return 0;
}

const TreeOrigin& NoTreeOrigin() {
  static const TreeOrigin none;
  return none;
}

const TreeOrigin& TMSGProperties::Origin() const {
  for (const TMSGProperties* list = this; list != nullptr;) {
    if (list->origin_) return *list->origin_;
    const TMSGProperty* parent = list->ParentProperty();
    list = parent != nullptr ? parent->Collection() : nullptr;
  }
  return NoTreeOrigin();
}

void TMSGProperties::SetOrigin(TreeOrigin origin) {
  origin_ = std::make_unique<TreeOrigin>(std::move(origin));
}

uint32_t TMSGProperties::FallbackCodePageOfTree() const {
  const uint32_t recorded = Origin().fallback_code_page;
  return recorded != 0 ? recorded : FallbackCodePage();
}

uint32_t TMSGProperties::StringCodePage() const {
  if (const uint32_t written = Origin().reader_text_code_page) return written;
  for (const TMSGProperties* list = this; list != nullptr;) {
    if (IsMessageList(*list)) {
      if (const uint32_t code_page = list->OwnCodePage()) return code_page;
    }
    const TMSGProperty* parent = list->ParentProperty();
    list = parent != nullptr ? parent->Collection() : nullptr;
  }
  return FallbackCodePageOfTree();
}

TMSGProperty* TMSGProperties::AddProperty(uint32_t tag, const Variant& value) {
  TMSGProperty* node = AddItem();
  node->SetTagID(tag);
  node->SetValue(value);
  int32_t size = 0;
  const uint16_t type = PropertyTypeOf(tag);
  if (TMSGProperty::KeepsBytes(type) || type == kTypeUnicode ||
      type == (kTypeMultiValued | kTypeUnicode)) {
    // Both the 8-bit and the UTF-16 types count the value's 8-bit length: a UTF-16
    // value of 5 characters has size 5.
    const size_t length =
        value.Kind() == VarKind::kBytes ? value.Bytes().size() : value.ToAnsi().size();
    node->SetValueSize(static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
    return node;
  }
  switch (type) {
    case kTypeShort:
    case kTypeBoolean:
      size = 2;
      break;
    case kTypeLong:
    case kTypeFloat:
    case kTypeError:
      size = 4;
      break;
    case kTypeDouble:
    case kTypeCurrency:
    case kTypeAppTime:
    case kTypeInt64:
    case kTypeSystemTime:
      size = 8;
      break;
    case kTypeClsid:
      size = 16;
      break;
    default:
      size = 0;
      break;
  }
  node->SetValueSize(size);
  return node;
}

TMSGProperty* TMSGProperties::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return items_[static_cast<size_t>(index)].get();
}

void TMSGProperties::Clear() { items_.clear(); }

void TMSGProperties::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  items_.erase(items_.begin() + index);
}

void TMSGProperties::Assign(const TMSGProperties& source) {
  if (&source == this) return;
  // The copy keeps meaning what the source meant: a list copied out of another tree (or
  // into a root of its own) takes that tree's origin along when it differs from its own.
  const TreeOrigin& from = source.Origin();
  const TreeOrigin& here = Origin();
  if (&from != &here &&
      (parent_property_ == nullptr || from.format != here.format ||
       from.reader_text_code_page != here.reader_text_code_page ||
       from.fallback_code_page != here.fallback_code_page)) {
    TreeOrigin copy = from;
    SetOrigin(std::move(copy));
  }
  items_.clear();
  items_.reserve(source.items_.size());
  for (const auto& item : source.items_) AddItem()->Assign(*item);
}

TMSGProperty* TMSGProperties::FindProperty(uint32_t tag, bool by_id, bool recursive) const {
  const uint32_t key = by_id ? tag >> 16 : tag;
  for (const auto& item : items_) {
    if ((by_id ? item->PropertyID() : item->TagID()) == key) return item.get();
  }
  if (!recursive) return nullptr;
  for (const auto& item : items_) {
    if (item->SubProperties().Empty()) continue;
    if (TMSGProperty* found = item->SubProperties().FindProperty(tag, by_id, true)) return found;
  }
  return nullptr;
}

std::u16string TMSGProperties::GetPropertyAsString(uint32_t tag, bool by_id, bool recursive) const {
  const TMSGProperty* node = FindProperty(tag, by_id, recursive);
  return node != nullptr ? node->GetValueText() : std::u16string();
}

}  // namespace kx
