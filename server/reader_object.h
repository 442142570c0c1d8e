// TVandrellMsgReader: the object a caller creates by ProgID to load one message file and
// read its fields.
//
// The reader component (and with it the property tree) is shared with the property and
// list objects handed out over the tree: they keep it alive after the reader loads another
// file, changes FileFormat or is released. The reader therefore never reloads a component
// that such an object still uses; it loads into a fresh one instead.
#pragma once

#include <memory>
#include <string>

#include "kxmsg/message.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/object.h"
#include "server/Lodrix_TLB.h"

namespace kx::lodrix {

class TVandrellMsgReader : public ole::AutomationObject<IVandrellMsgReader> {
 public:
  TVandrellMsgReader();

  HRESULT get_FileName(std::u16string* value) override;
  HRESULT put_FileName(const std::u16string& value) override;
  HRESULT Execute(int32_t* value) override;
  HRESULT get_FileFormat(MessageFormat* value) override;
  HRESULT put_FileFormat(MessageFormat value) override;
  HRESULT About() override;
  HRESULT get_AllowUI(VARIANT_BOOL* value) override;
  HRESULT put_AllowUI(VARIANT_BOOL value) override;
  HRESULT get_LastErrorMessage(std::u16string* value) override;
  HRESULT get_Body(std::u16string* value) override;
  HRESULT get_HTMLBody(std::u16string* value) override;
  HRESULT get_RTFBody(std::u16string* value) override;
  HRESULT get_Subject(std::u16string* value) override;
  HRESULT get_SenderName(std::u16string* value) override;
  HRESULT get_RecipientName(std::u16string* value) override;
  HRESULT get_CC(std::u16string* value) override;
  HRESULT get_BCC(std::u16string* value) override;
  HRESULT get_MessageDate(DATE* value) override;
  HRESULT get_Properties(IVandrellMessageProperties** value) override;
  HRESULT get_Priority(MessagePriority* value) override;
  HRESULT get_SenderAddress(std::u16string* value) override;
  HRESULT get_RecipientAddress(std::u16string* value) override;

  static const ole::DispatchTable<IVandrellMsgReader>& Table();

 private:
  // A text field: the accessor's result, empty without a reader component.
  template <class Accessor>
  HRESULT TextField(std::u16string* value, Accessor accessor);

  VARIANT_BOOL allow_ui_ = ole::VARIANT_TRUE;
  std::u16string file_name_;
  MessageFormat file_format_ = mfMSG;
  std::u16string last_error_message_;
  std::shared_ptr<TKXMessage> reader_;
};

// The about text: the product, its version and its copyright line.
std::u16string AboutText();
// The caption the about text goes under.
inline constexpr char16_t kAboutCaption[] = u"About Lodrix";

}  // namespace kx::lodrix
