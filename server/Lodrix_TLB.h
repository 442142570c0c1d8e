// The Lodrix type library as C++: its GUIDs, the three enumerations and the three dual
// interfaces with one virtual method per slot, in slot order. Late-bound callers reach the
// same methods through the type description (type_library_data.cpp) by name and DISPID.
//
// Every method returns an HRESULT; a result is passed out through the last parameter.
// Strings cross as UTF-16, booleans as VARIANT_BOOL, dates as DATE, enumerations as
// 32-bit integers.
#pragma once

#include <cstdint>
#include <string>

#include "../kxmsg/category.h"
#include "../platform/automation/interfaces.h"
#include "../platform/automation/type_library.h"

namespace kx::lodrix {

using ole::DATE;
using ole::HRESULT;
using ole::OleVariant;
using ole::VARIANT_BOOL;

// The library.
inline constexpr ole::GUID LIBID_Lodrix =
    ole::GuidLiteral("{883383E8-351C-4FE4-AFD8-DC5527312A73}");
// Version 1.0, kept as two numbers because COM names a type library by its LIBID together with a
// separate major and minor number.
inline constexpr uint16_t kLodrixMajorVersion = 1;
inline constexpr uint16_t kLodrixMinorVersion = 0;

// Interfaces.
inline constexpr ole::IID IID_IVandrellMsgReader =
    ole::GuidLiteral("{A8145702-8CC8-4380-9BA5-A1D2E19CFE37}");
// The Table() of each class looks its interface up in the library description by IID, so these
// constants and the description must carry the same GUIDs.
inline constexpr ole::IID IID_IVandrellMessageProperty =
    ole::GuidLiteral("{43E8D6D2-B3C3-49D5-B7F1-DC5422E3BBAE}");
inline constexpr ole::IID IID_IVandrellMessageProperties =
    ole::GuidLiteral("{108D7CC2-E43C-44D9-A066-FE06AA8820A2}");

// Classes.
inline constexpr ole::CLSID CLASS_VandrellMsgReader =
    ole::GuidLiteral("{D7936411-8E90-4B1E-A296-871BD2B96C0F}");
inline constexpr ole::CLSID CLASS_VandrellMessageProperty =
    ole::GuidLiteral("{74B9E673-6F73-47BC-8FC3-7FA46E67F374}");
inline constexpr ole::CLSID CLASS_VandrellMessageProperties =
    ole::GuidLiteral("{174D3B59-AE05-4577-932E-581C5F6E55FD}");

// Each ProgID is used twice: in the server's class list and, widened, in the dispatch table of its
// class. Both read the constant, so the two cannot drift apart.
inline constexpr char kProgIdVandrellMsgReader[] = "Lodrix.VandrellMsgReader";
inline constexpr char kProgIdVandrellMessageProperty[] = "Lodrix.VandrellMessageProperty";
inline constexpr char kProgIdVandrellMessageProperties[] = "Lodrix.VandrellMessageProperties";

// Enumerations.
inline constexpr ole::GUID GUID_MessageFormat =
    ole::GuidLiteral("{543A2DB2-AE6E-4190-A223-0B64FACEF881}");
// Callers pass and store the numbers, so they must stay as they are. The fixed 32-bit type lets a
// stray value such as 7 arrive intact; the reader then treats it as mfMSG.
enum MessageFormat : int32_t { mfMSG = 0, mfEML = 1, mfTNEF = 2 };

// Only the GUID is declared here; the enumeration itself comes from the message library through
// the using line.
inline constexpr ole::GUID GUID_MessagePropertyCategory =
    ole::GuidLiteral("{9582D780-E596-4C7F-BFE4-A2ECBCCA02F3}");
using kx::MessagePropertyCategory;  // pcGeneral .. pcStatus, kxmsg/category.h

inline constexpr ole::GUID GUID_MessagePriority =
    ole::GuidLiteral("{20325D7B-A241-4C7F-A987-74128A09994F}");
// Ordered from lowest to highest with mmpNormal in the middle, at 2. The reader also gives that
// value when it has nothing loaded or finds a priority outside 0 to 4.
enum MessagePriority : int32_t {
  mmpLowest = 0,
  mmpLow = 1,
  mmpNormal = 2,
  mmpHigh = 3,
  mmpHighest = 4,
};

// The reader and the property interface hand out lists, and the list hands out properties, so one
// of these types has to be named before it is defined.
class IVandrellMessageProperties;

// The first number beside a method is its slot, the second its DISPID. A getter and its setter
// take two slots but one DISPID: FileName has slots 1 and 2 under DISPID 1. Slots follow
// declaration order, so moving, inserting or removing a method shifts the ones after it and breaks
// both compiled callers and the Bind numbers in Table().
class IVandrellMsgReader : public ole::IDispatch {
 public:
  static constexpr ole::IID kIID = IID_IVandrellMsgReader;

  virtual HRESULT get_FileName(std::u16string* value) = 0;                 // 1, DISPID 1
  virtual HRESULT put_FileName(const std::u16string& value) = 0;           // 2, DISPID 1
  // DISPIDs do not follow slot order: Execute stands before FileFormat in the slots, yet has the
  // higher DISPID, 3 against 2.
  virtual HRESULT Execute(int32_t* value) = 0;                             // 3, DISPID 3
  virtual HRESULT get_FileFormat(MessageFormat* value) = 0;                // 4, DISPID 2
  virtual HRESULT put_FileFormat(MessageFormat value) = 0;                 // 5, DISPID 2
  virtual HRESULT About() = 0;                                             // 6, DISPID 4
  virtual HRESULT get_AllowUI(VARIANT_BOOL* value) = 0;                    // 7, DISPID 5
  virtual HRESULT put_AllowUI(VARIANT_BOOL value) = 0;                     // 8, DISPID 5
  virtual HRESULT get_LastErrorMessage(std::u16string* value) = 0;         // 9, DISPID 6
  virtual HRESULT get_Body(std::u16string* value) = 0;                     // 10, DISPID 7
  virtual HRESULT get_HTMLBody(std::u16string* value) = 0;                 // 11, DISPID 8
  virtual HRESULT get_RTFBody(std::u16string* value) = 0;                  // 12, DISPID 9
  virtual HRESULT get_Subject(std::u16string* value) = 0;                  // 13, DISPID 10
  virtual HRESULT get_SenderName(std::u16string* value) = 0;               // 14, DISPID 11
  virtual HRESULT get_RecipientName(std::u16string* value) = 0;            // 15, DISPID 12
  virtual HRESULT get_CC(std::u16string* value) = 0;                       // 16, DISPID 13
  virtual HRESULT get_BCC(std::u16string* value) = 0;                      // 17, DISPID 14
  virtual HRESULT get_MessageDate(DATE* value) = 0;                        // 18, DISPID 15
  // The caller owns the reference passed out and has to release it; the pointer is null while the
  // reader has nothing loaded.
  virtual HRESULT get_Properties(IVandrellMessageProperties** value) = 0;  // 19, DISPID 16
  virtual HRESULT get_Priority(MessagePriority* value) = 0;                // 20, DISPID 17
  virtual HRESULT get_SenderAddress(std::u16string* value) = 0;            // 21, DISPID 18
  virtual HRESULT get_RecipientAddress(std::u16string* value) = 0;         // 22, DISPID 19

 protected:
  // Protected, so an object cannot be deleted through an interface pointer and has to end by its
  // reference count; not virtual, so it takes no slot in the method table.
  ~IVandrellMsgReader() = default;
};

class IVandrellMessageProperty : public ole::IDispatch {
 public:
  static constexpr ole::IID kIID = IID_IVandrellMessageProperty;

  virtual HRESULT get_Category(MessagePropertyCategory* value) = 0;             // 1, DISPID 1
  // The tree takes tags as unsigned numbers, but they cross as signed ones: 0x80010003 reaches the
  // caller as -2147418109, and the setter turns it back.
  virtual HRESULT get_TagID(int32_t* value) = 0;                                // 2, DISPID 2
  virtual HRESULT put_TagID(int32_t value) = 0;                                 // 3, DISPID 2
  virtual HRESULT get_Value(OleVariant* value) = 0;                             // 4, DISPID 3
  virtual HRESULT put_Value(const OleVariant& value) = 0;                       // 5, DISPID 3
  virtual HRESULT get_ValueLength(int32_t* value) = 0;                          // 6, DISPID 4
  virtual HRESULT GetAttachmentName(int32_t index, std::u16string* value) = 0;  // 7, DISPID 5
  virtual HRESULT get_SubProperties(IVandrellMessageProperties** value) = 0;    // 8, DISPID 6

 protected:
  ~IVandrellMessageProperty() = default;
};

class IVandrellMessageProperties : public ole::IDispatch {
 public:
  static constexpr ole::IID kIID = IID_IVandrellMessageProperties;

  // The second number is again the DISPID. It equals the slot except in slots 5 and 6, where
  // SaveAttachment has DISPID 6 and GetPropertyAsString DISPID 5. Swapping the two declarations to
  // tidy this would break callers bound by slot.
  virtual HRESULT get_Count(int32_t* value) = 0;                                         // 1, 1
  virtual HRESULT get_Items(int32_t index, IVandrellMessageProperty** value) = 0;        // 2, 2
  virtual HRESULT get_AttachmentCount(int32_t* value) = 0;                               // 3, 3
  virtual HRESULT get_Attachments(int32_t index, IVandrellMessageProperty** value) = 0;  // 4, 4
  virtual HRESULT SaveAttachment(int32_t index, const std::u16string& file_name) = 0;    // 5, 6
  virtual HRESULT GetPropertyAsString(int32_t tag_id, VARIANT_BOOL iterate_details,
                                      std::u16string* value) = 0;  // 6, 5
  // The five SaveTo methods differ only in the format they write; a nonzero flag of whatever value
  // counts as set.
  virtual HRESULT SaveToMsg(const std::u16string& file_name,
                            VARIANT_BOOL save_all_properties) = 0;  // 7, 7
  virtual HRESULT SaveToEML(const std::u16string& file_name,
                            VARIANT_BOOL save_all_properties) = 0;  // 8, 8
  virtual HRESULT SaveToText(const std::u16string& file_name,
                             VARIANT_BOOL save_all_properties) = 0;  // 9, 9
  virtual HRESULT SaveToHTML(const std::u16string& file_name,
                             VARIANT_BOOL save_all_properties) = 0;  // 10, 10
  virtual HRESULT SaveToXML(const std::u16string& file_name,
                            VARIANT_BOOL save_all_properties) = 0;  // 11, 11

 protected:
  ~IVandrellMessageProperties() = default;
};

// The description of the library, from which the type information and late-bound
// dispatch answer: every slot with its DISPID, kind, parameters and help string.
const ole::TypeLibSpec& LodrixTypeLibrary();

}  // namespace kx::lodrix
