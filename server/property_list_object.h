// TVandrellMessageProperties: one property list of a loaded message (the root list, or the
// child list of a node), shown to late-bound callers, with the attachments of the list and
// the writers that save it. The object holds a share of the tree it was made from, so the
// list stays valid whatever happens to the reader that loaded it.
#pragma once

#include <memory>
#include <string>

#include "kxmsg/output_format.h"
#include "kxmsg/property.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/object.h"
#include "server/Lodrix_TLB.h"

namespace kx::lodrix {

class TVandrellMessageProperties : public ole::AutomationObject<IVandrellMessageProperties> {
 public:
  // `list` shares the ownership of the tree it lives in (an aliasing pointer); null for an
  // object made through the class factory.
  explicit TVandrellMessageProperties(std::shared_ptr<TMSGProperties> list = nullptr);

  HRESULT get_Count(int32_t* value) override;
  HRESULT get_Items(int32_t index, IVandrellMessageProperty** value) override;
  HRESULT get_AttachmentCount(int32_t* value) override;
  HRESULT get_Attachments(int32_t index, IVandrellMessageProperty** value) override;
  HRESULT SaveAttachment(int32_t index, const std::u16string& file_name) override;
  HRESULT GetPropertyAsString(int32_t tag_id, VARIANT_BOOL iterate_details,
                              std::u16string* value) override;
  HRESULT SaveToMsg(const std::u16string& file_name, VARIANT_BOOL save_all_properties) override;
  HRESULT SaveToEML(const std::u16string& file_name, VARIANT_BOOL save_all_properties) override;
  HRESULT SaveToText(const std::u16string& file_name, VARIANT_BOOL save_all_properties) override;
  HRESULT SaveToHTML(const std::u16string& file_name, VARIANT_BOOL save_all_properties) override;
  HRESULT SaveToXML(const std::u16string& file_name, VARIANT_BOOL save_all_properties) override;

  static const ole::DispatchTable<IVandrellMessageProperties>& Table();

 private:
  // The list, or an error for an object that has none.
  const TMSGProperties& List() const;
  // What the SaveTo* methods share: the list written as the file in `format`, the whole
  // tree when `save_all_properties` is set (every node of an .msg file, every property in
  // a report), else its well-known part.
  HRESULT Export(const std::u16string& file_name, OutputFormat format,
                 VARIANT_BOOL save_all_properties);

  std::shared_ptr<TMSGProperties> list_;
};

// A new list object over `list` (null: an object without list), as its first reference.
ole::ComPtr<TVandrellMessageProperties> NewPropertyListObject(std::shared_ptr<TMSGProperties> list);

// A file name from a caller (UTF-16) in the library's 8-bit text encoding, as the readers
// and writers take it.
std::string FileNameFromCaller(const std::u16string& file_name);

}  // namespace kx::lodrix
