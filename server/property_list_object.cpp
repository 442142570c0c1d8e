/*
 * Shows one property list of a message tree to automation callers. Methods check the out pointer,
 * if they have one, and then work inside Guard, which supplies the HRESULT. Nodes are handed out
 * as new objects that share ownership of the tree through list_, so a node can outlive the list
 * object it came from. An object without a list gives 0 as its attachment count and otherwise
 * reports an error.
 */
#include "server/property_list_object.h"

#include <utility>

#include "platform/ansi.h"
#include "platform/exception.h"
#include "server/lodrix_module.h"
#include "server/property_object.h"

namespace kx::lodrix {

std::string FileNameFromCaller(const std::u16string& file_name) { return NarrowAnsi(file_name); }

TVandrellMessageProperties::TVandrellMessageProperties(std::shared_ptr<TMSGProperties> list)
    : AutomationObject(LodrixModule(), Table()), list_(std::move(list)) {}

// Built once, on first use, and shared by the objects of the class. The number given to Bind is
// the slot, not the DISPID: SaveAttachment is bound to 5 although its DISPID is 6.
const ole::DispatchTable<IVandrellMessageProperties>& TVandrellMessageProperties::Table() {
  using I = IVandrellMessageProperties;
  static const ole::DispatchTable<I> table(
      LodrixTypeLibrary(), *LodrixTypeLibrary().FindInterface(IID_IVandrellMessageProperties),
      WidenAnsi(kProgIdVandrellMessageProperties),
      {ole::Bind<&I::get_Count>(1), ole::Bind<&I::get_Items>(2),
       ole::Bind<&I::get_AttachmentCount>(3), ole::Bind<&I::get_Attachments>(4),
       ole::Bind<&I::SaveAttachment>(5), ole::Bind<&I::GetPropertyAsString>(6),
       ole::Bind<&I::SaveToMsg>(7), ole::Bind<&I::SaveToEML>(8), ole::Bind<&I::SaveToText>(9),
       ole::Bind<&I::SaveToHTML>(10), ole::Bind<&I::SaveToXML>(11)});
  return table;
}

// Throws instead of returning null, so it has to be called inside Guard: no exception may cross an
// automation interface.
const TMSGProperties& TVandrellMessageProperties::List() const {
  if (!list_) throw Exception("The property list object is not bound to a message");
  return *list_;
}

HRESULT TVandrellMessageProperties::get_Count(int32_t* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = List().Count(); });
}

HRESULT TVandrellMessageProperties::get_Items(int32_t index, IVandrellMessageProperty** value) {
  if (!value) return ole::E_POINTER;
  *value = nullptr;
  // The out pointer is already null here, so a failed look-up leaves the caller nothing to
  // release. The node pointer is an aliasing one: it points at the node but counts as a share of
  // the tree held by list_. Detach passes the new object's reference to the caller.
  return Guard([&] {
    TMSGProperty* node = List().Items(index);  // EListError outside 0..Count-1
    *value = NewPropertyObject(std::shared_ptr<TMSGProperty>(list_, node)).Detach();
  });
}

// Reads list_ directly instead of through List(), so an object without a list gives 0 where
// get_Count fails.
HRESULT TVandrellMessageProperties::get_AttachmentCount(int32_t* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = list_ ? list_->GetAttachmentCount() : 0; });
}

HRESULT TVandrellMessageProperties::get_Attachments(int32_t index,
                                                    IVandrellMessageProperty** value) {
  if (!value) return ole::E_POINTER;
  *value = nullptr;
  return Guard([&] {
    // An index that names no attachment gives an object without node, not an error.
    TMSGProperty* container = List().GetAttachment(index);
    // Stays null unless a container is found; an aliasing pointer built from list_ and a null node
    // would still hold a share of the tree.
    std::shared_ptr<TMSGProperty> node;
    if (container != nullptr) node = std::shared_ptr<TMSGProperty>(list_, container);
    *value = NewPropertyObject(std::move(node)).Detach();
  });
}

HRESULT TVandrellMessageProperties::SaveAttachment(int32_t index, const std::u16string& file_name) {
  return Guard([&] { List().SaveAttachmentToFile(index, FileNameFromCaller(file_name)); });
}

HRESULT TVandrellMessageProperties::GetPropertyAsString(int32_t tag_id,
                                                        VARIANT_BOOL iterate_details,
                                                        std::u16string* value) {
  if (!value) return ole::E_POINTER;
  // The tag comes in signed and is looked up as the same 32 bits unsigned: -2147418109 finds
  // 0x80010003.
  return Guard([&] {
    *value = List().GetPropertyAsString(static_cast<uint32_t>(tag_id), false,
                                        iterate_details != ole::VARIANT_FALSE);
  });
}

HRESULT TVandrellMessageProperties::Export(const std::u16string& file_name, OutputFormat format,
                                           VARIANT_BOOL save_all_properties) {
  // Compared with VARIANT_FALSE, not with VARIANT_TRUE, which is -1, so a caller passing 1 also
  // sets the flag. Set, it gives all_properties true and reduced false; clear, it gives the
  // opposite.
  const bool all = save_all_properties != ole::VARIANT_FALSE;
  return Guard([&] {
    // Each format reads the option it has: the reports list every property, the .msg file
    // holds every node rather than the reduced message.
    WriteFile(List(), format, FileNameFromCaller(file_name),
              {.all_properties = all, .reduced = !all});
  });
}

HRESULT TVandrellMessageProperties::SaveToMsg(const std::u16string& file_name,
                                              VARIANT_BOOL save_all_properties) {
  return Export(file_name, OutputFormat::kMsg, save_all_properties);
}

HRESULT TVandrellMessageProperties::SaveToEML(const std::u16string& file_name,
                                              VARIANT_BOOL save_all_properties) {
  // An Internet message has no reduced form: the flag changes nothing.
  return Export(file_name, OutputFormat::kEml, save_all_properties);
}

HRESULT TVandrellMessageProperties::SaveToText(const std::u16string& file_name,
                                               VARIANT_BOOL save_all_properties) {
  return Export(file_name, OutputFormat::kText, save_all_properties);
}

HRESULT TVandrellMessageProperties::SaveToHTML(const std::u16string& file_name,
                                               VARIANT_BOOL save_all_properties) {
  return Export(file_name, OutputFormat::kHtml, save_all_properties);
}

HRESULT TVandrellMessageProperties::SaveToXML(const std::u16string& file_name,
                                              VARIANT_BOOL save_all_properties) {
  return Export(file_name, OutputFormat::kXml, save_all_properties);
}

ole::ComPtr<TVandrellMessageProperties> NewPropertyListObject(
    std::shared_ptr<TMSGProperties> list) {
  return ole::MakeObject<TVandrellMessageProperties>(std::move(list));
}

// Without a list, the new object fails get_Count, get_Items and the saves.
ole::ComPtr<ole::IUnknown> NewVandrellMessageProperties() { return NewPropertyListObject(nullptr); }

}  // namespace kx::lodrix
