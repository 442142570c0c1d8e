// TVandrellMessageProperty: one node of a loaded message's property tree, shown to
// late-bound callers. The object holds a share of the tree it was made from, so the node
// stays valid whatever happens to the reader that loaded it.
#pragma once

#include <memory>
#include <string>

#include "kxmsg/property.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/object.h"
#include "server/Lodrix_TLB.h"

namespace kx::lodrix {

class TVandrellMessageProperty : public ole::AutomationObject<IVandrellMessageProperty> {
 public:
  // `node` shares the ownership of the tree it lives in (an aliasing pointer); null for an
  // object made through the class factory.
  explicit TVandrellMessageProperty(std::shared_ptr<TMSGProperty> node = nullptr);

  HRESULT get_Category(MessagePropertyCategory* value) override;
  HRESULT get_TagID(int32_t* value) override;
  HRESULT put_TagID(int32_t value) override;
  HRESULT get_Value(OleVariant* value) override;
  HRESULT put_Value(const OleVariant& value) override;
  HRESULT get_ValueLength(int32_t* value) override;
  HRESULT GetAttachmentName(int32_t index, std::u16string* value) override;
  HRESULT get_SubProperties(IVandrellMessageProperties** value) override;

  static const ole::DispatchTable<IVandrellMessageProperty>& Table();

 private:
  // The node, or an error for an object that has none.
  TMSGProperty& Node() const;

  std::shared_ptr<TMSGProperty> node_;
};

// A new property object over `node` (null: an object without node), as its first reference.
ole::ComPtr<TVandrellMessageProperty> NewPropertyObject(std::shared_ptr<TMSGProperty> node);

}  // namespace kx::lodrix
