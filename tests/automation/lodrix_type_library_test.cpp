// The Lodrix type library as callers read it: names to DISPIDs, the members of each
// interface in slot order, the classes and enumerations.
#include <gtest/gtest.h>

#include "platform/automation/type_library.h"
#include "server/Lodrix_TLB.h"
#include "server/lodrix_module.h"

namespace kx::lodrix {
namespace {

using ole::ComPtr;
using ole::DISPID;
using ole::FuncDesc;
using ole::InvokeKind;
using ole::ITypeInfo;
using ole::ITypeLib;

// Builds a new library on each call and drops its own reference on return, so the type info handed
// out has to stay usable without the caller holding the library.
ComPtr<ITypeInfo> InfoOf(const ole::GUID& guid) {
  ComPtr<ITypeLib> lib = ole::CreateTypeLib(LodrixTypeLibrary(), &LodrixModule());
  ITypeInfo* raw = nullptr;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(guid, &raw), ole::S_OK);
  return ComPtr<ITypeInfo>::Attach(raw);
}

// The result code is dropped on purpose of brevity: the id starts as DISPID_UNKNOWN, and that is
// what a name without a match leaves for the caller to compare.
DISPID IdOf(ITypeInfo* info, std::u16string name) {
  DISPID id = ole::DISPID_UNKNOWN;
  info->GetIDsOfNames(&name, 1, &id);
  return id;
}

TEST(LodrixTypeLibrary, EveryMemberNameBindsToItsDispId) {
  // The names stand in slot order, which is not DISPID order: Execute has 3 but comes before
  // FileFormat with 2. A property with a getter and a setter appears once, as both share one
  // DISPID.
  const struct {
    const ole::IID& iid;
    std::vector<std::pair<const char16_t*, DISPID>> names;
  } interfaces[] = {
      {IID_IVandrellMsgReader,
       {{u"FileName", 1}, {u"Execute", 3}, {u"FileFormat", 2}, {u"About", 4}, {u"AllowUI", 5},
        {u"LastErrorMessage", 6}, {u"Body", 7}, {u"HTMLBody", 8}, {u"RTFBody", 9},
        {u"Subject", 10}, {u"SenderName", 11}, {u"RecipientName", 12}, {u"CC", 13},
        {u"BCC", 14}, {u"MessageDate", 15}, {u"Properties", 16}, {u"Priority", 17},
        {u"SenderAddress", 18}, {u"RecipientAddress", 19}}},
      {IID_IVandrellMessageProperty,
       {{u"Category", 1}, {u"TagID", 2}, {u"Value", 3}, {u"ValueLength", 4},
        {u"GetAttachmentName", 5}, {u"SubProperties", 6}}},
      {IID_IVandrellMessageProperties,
       {{u"Count", 1}, {u"Items", 2}, {u"AttachmentCount", 3}, {u"Attachments", 4},
        {u"SaveAttachment", 6}, {u"GetPropertyAsString", 5}, {u"SaveToMsg", 7},
        {u"SaveToEML", 8}, {u"SaveToText", 9}, {u"SaveToHTML", 10}, {u"SaveToXML", 11}}},
  };
  for (const auto& i : interfaces) {
    ComPtr<ITypeInfo> info = InfoOf(i.iid);
    for (const auto& [name, id] : i.names) {
      EXPECT_EQ(IdOf(info.Get(), name), id) << ole::FormatGuid(i.iid);
      std::u16string upper(name);
      // Turns ASCII letters to upper case, 'a' (97) to 'A' (65), so that TagID is also looked up
      // as TAGID: names bind whatever their case.
      for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
      EXPECT_EQ(IdOf(info.Get(), upper), id);
    }
    EXPECT_EQ(IdOf(info.Get(), u"NoSuchMember"), ole::DISPID_UNKNOWN);
  }
}

TEST(LodrixTypeLibrary, ReaderInterfaceListsItsSlotsInOrder) {
  ComPtr<ITypeInfo> info = InfoOf(IID_IVandrellMsgReader);
  ole::TypeAttr attr;
  ASSERT_EQ(info->GetTypeAttr(&attr), ole::S_OK);
  EXPECT_EQ(attr.name, u"IVandrellMsgReader");
  EXPECT_TRUE(attr.dual);
  EXPECT_EQ(attr.kind, ole::TypeKind::kDispatch);
  // 19 names give 22 functions, because FileName, FileFormat and AllowUI each have a getter and a
  // setter. The loop below relies on this count to stay inside the table.
  ASSERT_EQ(attr.functions, 22);
  // Rows stand in vtable order. Moving one changes the slot that compiled callers use, while the
  // DISPID beside it is what late-bound callers use; both are fixed here.
  const struct {
    const char16_t* name;
    InvokeKind kind;
    DISPID id;
  } slots[] = {
      {u"FileName", InvokeKind::kPropertyGet, 1}, {u"FileName", InvokeKind::kPropertyPut, 1},
      {u"Execute", InvokeKind::kMethod, 3},       {u"FileFormat", InvokeKind::kPropertyGet, 2},
      {u"FileFormat", InvokeKind::kPropertyPut, 2}, {u"About", InvokeKind::kMethod, 4},
      {u"AllowUI", InvokeKind::kPropertyGet, 5},  {u"AllowUI", InvokeKind::kPropertyPut, 5},
      {u"LastErrorMessage", InvokeKind::kPropertyGet, 6}, {u"Body", InvokeKind::kPropertyGet, 7},
      {u"HTMLBody", InvokeKind::kPropertyGet, 8}, {u"RTFBody", InvokeKind::kPropertyGet, 9},
      {u"Subject", InvokeKind::kPropertyGet, 10}, {u"SenderName", InvokeKind::kPropertyGet, 11},
      {u"RecipientName", InvokeKind::kPropertyGet, 12}, {u"CC", InvokeKind::kPropertyGet, 13},
      {u"BCC", InvokeKind::kPropertyGet, 14},     {u"MessageDate", InvokeKind::kPropertyGet, 15},
      {u"Properties", InvokeKind::kPropertyGet, 16}, {u"Priority", InvokeKind::kPropertyGet, 17},
      {u"SenderAddress", InvokeKind::kPropertyGet, 18},
      {u"RecipientAddress", InvokeKind::kPropertyGet, 19},
  };
  for (uint32_t i = 0; i < 22; ++i) {
    FuncDesc desc;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), ole::S_OK);
    EXPECT_EQ(desc.name, slots[i].name) << i;
    EXPECT_EQ(desc.kind, slots[i].kind) << i;
    EXPECT_EQ(desc.memid, slots[i].id) << i;
    EXPECT_EQ(desc.vtable_slot, ole::kDispatchSlots + i);  // after IUnknown and IDispatch
  }
  FuncDesc desc;
  // Valid indexes run from 0 to 21, so 22 is the first one past the end.
  EXPECT_EQ(info->GetFuncDesc(22, &desc), ole::TYPE_E_ELEMENTNOTFOUND);
  // GetFuncDesc takes the position in the table and not the DISPID: index 14 is RecipientName,
  // whose DISPID is 12. In the same way 17 is MessageDate and 18 is Properties.
  ASSERT_EQ(info->GetFuncDesc(14, &desc), ole::S_OK);
  EXPECT_EQ(desc.help, u"List of recipients");
  ASSERT_EQ(info->GetFuncDesc(17, &desc), ole::S_OK);
  EXPECT_EQ(desc.result.type, ole::VarType::kDate);
  ASSERT_EQ(info->GetFuncDesc(18, &desc), ole::S_OK);
  // A result that is an object is described by the name of its interface.
  EXPECT_EQ(desc.result.user_type, u"IVandrellMessageProperties");
  std::u16string name, help;
  // With DISPID_UNKNOWN the call describes the interface itself instead of one of its members.
  ASSERT_EQ(info->GetDocumentation(ole::DISPID_UNKNOWN, &name, &help), ole::S_OK);
  EXPECT_EQ(help, u"Dispatch interface for VandrellMsgReader Object");
}

TEST(LodrixTypeLibrary, ListInterfaceParametersAndHelp) {
  ComPtr<ITypeInfo> info = InfoOf(IID_IVandrellMessageProperties);
  FuncDesc items, save_attachment, get_text, save_to_msg;
  // Positions again, not DISPIDs: 1 is Items, 4 SaveAttachment, 5 GetPropertyAsString and 6
  // SaveToMsg.
  ASSERT_EQ(info->GetFuncDesc(1, &items), ole::S_OK);
  ASSERT_EQ(info->GetFuncDesc(4, &save_attachment), ole::S_OK);
  ASSERT_EQ(info->GetFuncDesc(5, &get_text), ole::S_OK);
  ASSERT_EQ(info->GetFuncDesc(6, &save_to_msg), ole::S_OK);
  EXPECT_EQ(items.name, u"Items");
  // Stops the test here if the count is wrong, since the next lines read the first parameter.
  ASSERT_EQ(items.params.size(), 1u);
  EXPECT_EQ(items.params[0].name, u"Index");
  EXPECT_TRUE(items.params[0].optional);
  EXPECT_EQ(items.result.user_type, u"IVandrellMessageProperty");
  EXPECT_EQ(save_attachment.memid, 6);  // the reverse of their slot order
  EXPECT_EQ(get_text.memid, 5);
  EXPECT_EQ(get_text.params[1].name, u"IterateDetails");
  EXPECT_EQ(get_text.params[1].type.type, ole::VarType::kBool);
  EXPECT_EQ(get_text.help, u"Find value for property by TagID");
  EXPECT_EQ(save_to_msg.help, u"Save properties in .msg-file");
  EXPECT_EQ(save_to_msg.result.type, ole::VarType::kVoid);
}

TEST(LodrixTypeLibrary, LibraryClassesAndEnumerations) {
  ComPtr<ITypeLib> lib = ole::CreateTypeLib(LodrixTypeLibrary(), &LodrixModule());
  ole::LibAttr attr;
  ASSERT_EQ(lib->GetLibAttr(&attr), ole::S_OK);
  EXPECT_EQ(ole::FormatGuid(attr.libid), "{883383E8-351C-4FE4-AFD8-DC5527312A73}");
  EXPECT_EQ(attr.major_version, 1);
  EXPECT_EQ(attr.minor_version, 0);
  EXPECT_EQ(attr.lcid, 0x0409u);
  std::u16string name, help;
  // Index -1 asks for the name and help of the library itself; indexes from 0 up would name its
  // types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &help), ole::S_OK);
  EXPECT_EQ(name, u"Lodrix");
  EXPECT_EQ(help, u"Project1 Library");
  EXPECT_EQ(lib->GetTypeInfoCount(), 9u);  // 3 interfaces, 3 classes, 3 enumerations

  const struct {
    // A reference, so a row has to name an object that outlives the table, as the CLASS_ constants
    // do.
    const ole::CLSID& clsid;
    const char16_t* default_interface;
    const char16_t* help;
  } classes[] = {
      {CLASS_VandrellMsgReader, u"IVandrellMsgReader", u"VandrellMsgReader Object"},
      {CLASS_VandrellMessageProperty, u"IVandrellMessageProperty", u""},
      {CLASS_VandrellMessageProperties, u"IVandrellMessageProperties", u""},
  };
  for (const auto& c : classes) {
    ComPtr<ITypeInfo> info = InfoOf(c.clsid);
    ole::TypeAttr type;
    ASSERT_EQ(info->GetTypeAttr(&type), ole::S_OK);
    EXPECT_EQ(type.kind, ole::TypeKind::kCoclass);
    EXPECT_TRUE(type.creatable);
    ITypeInfo* raw = nullptr;
    // Index 0 is the first interface the class lists, expected to be its default one. The call
    // returns a reference, which Attach takes over.
    ASSERT_EQ(info->GetImplTypeInfo(0, &raw), ole::S_OK);
    ComPtr<ITypeInfo> iface = ComPtr<ITypeInfo>::Attach(raw);
    // Either output may be null when the caller does not want it: only the name is asked for here,
    // and only the help text below.
    ASSERT_EQ(iface->GetDocumentation(ole::DISPID_UNKNOWN, &name, nullptr), ole::S_OK);
    EXPECT_EQ(name, c.default_interface);
    ASSERT_EQ(info->GetDocumentation(ole::DISPID_UNKNOWN, nullptr, &help), ole::S_OK);
    EXPECT_EQ(help, c.help);
  }

  // In each row the last value is one less than the count, as for members numbered from 0: 17
  // categories end with pcStatus at 16. A member added at the end changes all three columns.
  const struct {
    const ole::GUID& guid;
    size_t count;
    const char16_t* last;
    int32_t last_value;
  } enums[] = {
      {GUID_MessageFormat, 3, u"mfTNEF", 2},
      {GUID_MessagePropertyCategory, 17, u"pcStatus", 16},
      {GUID_MessagePriority, 5, u"mmpHighest", 4},
  };
  for (const auto& e : enums) {
    ComPtr<ITypeInfo> info = InfoOf(e.guid);
    ole::TypeAttr type;
    ASSERT_EQ(info->GetTypeAttr(&type), ole::S_OK);
    EXPECT_EQ(type.kind, ole::TypeKind::kEnum);
    // Has to hold before the count is used to index the last member.
    ASSERT_EQ(type.variables, e.count);
    ole::VarDesc member;
    ASSERT_EQ(info->GetVarDesc(static_cast<uint32_t>(e.count - 1), &member), ole::S_OK);
    EXPECT_EQ(member.name, e.last);
    EXPECT_EQ(member.value, e.last_value);
  }
}

TEST(LodrixTypeLibrary, ValidationNamesTheFault) {
  ole::TypeLibSpec lib = LodrixTypeLibrary();
  // The unchanged library has to pass first, so that each message below can only come from the
  // change made to it.
  EXPECT_NO_THROW(ole::ValidateTypeLib(lib));
  // Applies one change and returns the message of the validation error. If nothing is thrown it
  // returns an empty string, in which no search text is found, so the expectation fails. Each call
  // starts from a new library, so changes do not add up.
  auto broken = [&](auto change) {
    ole::TypeLibSpec copy = LodrixTypeLibrary();
    change(copy);
    try {
      ole::ValidateTypeLib(copy);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // Gives Execute the DISPID of FileName. The getter and setter of FileName may share 1, as the
  // unchanged library shows; a member of another name may not.
  EXPECT_NE(broken([](ole::TypeLibSpec& l) { l.interfaces[0].members[2].dispid = 1; }).find("Execute"),
            std::string::npos);
  // Two classes with one CLSID: the message has to name the second. The search text does not match
  // VandrellMessageProperties by accident, since that name parts from it at the final "y".
  EXPECT_NE(broken([](ole::TypeLibSpec& l) { l.coclasses[1].clsid = l.coclasses[0].clsid; })
                .find("VandrellMessageProperty"),
            std::string::npos);
  // A result type that names no interface of the library; the message has to quote the unknown
  // name.
  EXPECT_NE(broken([](ole::TypeLibSpec& l) { l.interfaces[1].members[7].result.user_type = "INope"; })
                .find("INope"),
            std::string::npos);
  // Only the first FileName entry changes, so its DISPID now also differs from the second one's;
  // the message still has to be the one about the reserved value.
  EXPECT_NE(broken([](ole::TypeLibSpec& l) { l.interfaces[0].members[0].dispid = 0; })
                .find("reserved DISPID"),
            std::string::npos);
}

}  // namespace
}  // namespace kx::lodrix
