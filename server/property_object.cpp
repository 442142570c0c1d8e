/*
 * Shows one node of a message's property tree to automation callers, who can read it, change its
 * tag or value, and go down to its child list. node_ shares ownership of the tree, and changes are
 * made in the tree itself, so other objects over the same node see them. An object without a node
 * reports an error, except that get_SubProperties gives a null list.
 */
#include "server/property_object.h"

#include <utility>

#include "kxmsg/category.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "server/lodrix_module.h"
#include "server/property_list_object.h"

namespace kx::lodrix {

TVandrellMessageProperty::TVandrellMessageProperty(std::shared_ptr<TMSGProperty> node)
    : AutomationObject(LodrixModule(), Table()), node_(std::move(node)) {}

// The Bind numbers are the slots in declaration order; TagID and Value take two each, one to read
// and one to write.
const ole::DispatchTable<IVandrellMessageProperty>& TVandrellMessageProperty::Table() {
  using I = IVandrellMessageProperty;
  static const ole::DispatchTable<I> table(
      LodrixTypeLibrary(), *LodrixTypeLibrary().FindInterface(IID_IVandrellMessageProperty),
      WidenAnsi(kProgIdVandrellMessageProperty),
      {ole::Bind<&I::get_Category>(1), ole::Bind<&I::get_TagID>(2), ole::Bind<&I::put_TagID>(3),
       ole::Bind<&I::get_Value>(4), ole::Bind<&I::put_Value>(5), ole::Bind<&I::get_ValueLength>(6),
       ole::Bind<&I::GetAttachmentName>(7), ole::Bind<&I::get_SubProperties>(8)});
  return table;
}

// The const covers the pointer, not the node behind it, so the setters can change the tree through
// this reference. It throws without a node and so belongs inside Guard.
TMSGProperty& TVandrellMessageProperty::Node() const {
  if (!node_) throw Exception("The property object is not bound to a message");
  return *node_;
}

HRESULT TVandrellMessageProperty::get_Category(MessagePropertyCategory* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = CategoryToAutomation(Node().Category()); });
}

HRESULT TVandrellMessageProperty::get_TagID(int32_t* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = static_cast<int32_t>(Node().TagID()); });
}

// The signed number is taken as its 32 bits: -2147418109 sets the tag 0x80010003.
HRESULT TVandrellMessageProperty::put_TagID(int32_t value) {
  return Guard([&] { Node().SetTagID(static_cast<uint32_t>(value)); });
}

HRESULT TVandrellMessageProperty::get_Value(OleVariant* value) {
  if (!value) return ole::E_POINTER;
  // The value text as the tree gives it: UTF-16 values as they are, 8-bit values widened
  // with the code page of their message, so no character is lost on the way.
  return Guard([&] { *value = OleVariant(Node().GetValueText()); });
}

HRESULT TVandrellMessageProperty::put_Value(const OleVariant& value) {
  // ValueSize keeps the size read from the file.
  return Guard([&] { Node().SetValue(value.ToPlainValue()); });
}

HRESULT TVandrellMessageProperty::get_ValueLength(int32_t* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = Node().ValueSize(); });
}

HRESULT TVandrellMessageProperty::GetAttachmentName(int32_t index, std::u16string* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = WidenAnsi(Node().GetAttachmentDisplayName(index)); });
}

HRESULT TVandrellMessageProperty::get_SubProperties(IVandrellMessageProperties** value) {
  if (!value) return ole::E_POINTER;
  *value = nullptr;
  // The child list is part of its node, so it gets no owner of its own: the aliasing pointer
  // points at the list but holds a share of the tree, which keeps the list valid after this
  // property object is released.
  return Guard([&] {
    if (!node_) return;  // no node, no list: a null object, not an error
    *value = NewPropertyListObject(std::shared_ptr<TMSGProperties>(node_, &node_->SubProperties()))
                 .Detach();
  });
}

ole::ComPtr<TVandrellMessageProperty> NewPropertyObject(std::shared_ptr<TMSGProperty> node) {
  return ole::MakeObject<TVandrellMessageProperty>(std::move(node));
}

ole::ComPtr<ole::IUnknown> NewVandrellMessageProperty() { return NewPropertyObject(nullptr); }

}  // namespace kx::lodrix
