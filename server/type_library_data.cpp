// The Lodrix type library as data. Slot order, DISPIDs, kinds, parameters and help
// strings are the library's contract with late-bound callers: change nothing here
// without a new version.
#include "server/Lodrix_TLB.h"

namespace kx::lodrix {

namespace {

using ole::CoclassSpec;
using ole::EnumSpec;
using ole::InterfaceSpec;
using ole::InvokeKind;
using ole::MemberSpec;
using ole::ParamSpec;
using ole::TypeLibSpec;
using ole::TypeSpec;
using ole::VarType;

// A property that can be both read and written has two entries under one DISPID, and only the kind
// tells them apart: FileName is 1 with kGet and 1 again with kPut.
constexpr InvokeKind kGet = InvokeKind::kPropertyGet;
constexpr InvokeKind kPut = InvokeKind::kPropertyPut;
constexpr InvokeKind kMethod = InvokeKind::kMethod;

// For built-in types the second field stays empty; User() below is what fills it. kNone is the
// result of setters and of methods that give nothing back.
const TypeSpec kNone{VarType::kVoid, {}};
const TypeSpec kText{VarType::kText, {}};
const TypeSpec kInt{VarType::kInt32, {}};
const TypeSpec kBool{VarType::kBool, {}};
const TypeSpec kDate{VarType::kDate, {}};
const TypeSpec kAny{VarType::kVariant, {}};
// Refers to another type of this library by name, so the text must equal the name of an interface
// or enumeration that Build() adds. Callers pass literals, which live as long as the program, so
// the view cannot dangle.
TypeSpec User(std::string_view name) { return TypeSpec{VarType::kUserDefined, name}; }

// A property getter with no inputs.
MemberSpec Get(ole::DISPID id, std::string_view name, TypeSpec result, std::string_view help = {}) {
  // The empty braces are the parameter list. A getter that takes an index, such as Items or
  // Attachments, therefore has to be written out as a MemberSpec.
  return MemberSpec{id, kGet, name, {}, result, help};
}
// A property setter: one unnamed input of the getter's type.
MemberSpec Put(ole::DISPID id, std::string_view name, TypeSpec type, std::string_view help = {}) {
  // The type goes into the parameter and the result is kNone, the reverse of Get(). Pass the same
  // type as in the matching Get(), since nothing here compares the two.
  return MemberSpec{id, kPut, name, {ParamSpec{{}, type, false}}, kNone, help};
}

// Fills one spec from top to bottom and checks it at the end. Types refer to each other by name,
// so the order of definition is free: the reader's Properties names IVandrellMessageProperties
// before that interface is described.
TypeLibSpec Build() {
  TypeLibSpec lib;
  lib.name = "Lodrix";
  lib.libid = LIBID_Lodrix;
  lib.major_version = kLodrixMajorVersion;
  lib.minor_version = kLodrixMinorVersion;
  lib.lcid = 0x0409;
  lib.help = "Project1 Library";

  // These entries stand in the same order as the overrides in TVandrellMsgReader. Position gives
  // the slot and the first argument gives the DISPID, and the two differ: Execute is the third
  // entry with DISPID 3, while FileFormat follows it with DISPID 2.
  InterfaceSpec reader;
  reader.name = "IVandrellMsgReader";
  reader.iid = IID_IVandrellMsgReader;
  reader.help = "Dispatch interface for VandrellMsgReader Object";
  reader.members = {
      Get(1, "FileName", kText),
      Put(1, "FileName", kText),
      MemberSpec{3, kMethod, "Execute", {}, kInt, {}},
      Get(2, "FileFormat", User("MessageFormat")),
      Put(2, "FileFormat", User("MessageFormat")),
      MemberSpec{4, kMethod, "About", {}, kNone, {}},
      Get(5, "AllowUI", kBool),
      Put(5, "AllowUI", kBool),
      Get(6, "LastErrorMessage", kText),
      Get(7, "Body", kText, "Returns the body"),
      Get(8, "HTMLBody", kText, "Returns the html-body"),
      Get(9, "RTFBody", kText, "Returns the rtf-body"),
      Get(10, "Subject", kText, "Returns the subject"),
      Get(11, "SenderName", kText, "Returns the sender name"),
      Get(12, "RecipientName", kText, "List of recipients"),
      Get(13, "CC", kText, "List of CC-recipients"),
      Get(14, "BCC", kText, "List of BCC-recipients"),
      Get(15, "MessageDate", kDate, "Get date for loaded message"),
      Get(16, "Properties", User("IVandrellMessageProperties")),
      Get(17, "Priority", User("MessagePriority"), "Get priority for loaded message"),
      Get(18, "SenderAddress", kText, "Returns the sender address"),
      Get(19, "RecipientAddress", kText, "Returns the recipient(s) name"),
  };

  // Category, ValueLength and SubProperties have a getter and no setter, so late-bound callers can
  // write TagID and Value alone. Value is a variant in both directions, and its two entries must
  // keep the same type.
  InterfaceSpec property;
  property.name = "IVandrellMessageProperty";
  property.iid = IID_IVandrellMessageProperty;
  property.members = {
      Get(1, "Category", User("MessagePropertyCategory"), "The category for item"),
      Get(2, "TagID", kInt),
      Put(2, "TagID", kInt),
      Get(3, "Value", kAny, "Value for item"),
      Put(3, "Value", kAny, "Value for item"),
      Get(4, "ValueLength", kInt, "Length for value"),
      MemberSpec{5, kMethod, "GetAttachmentName", {ParamSpec{"Index", kInt, false}}, kText,
                 "Get name for attachment"},
      Get(6, "SubProperties", User("IVandrellMessageProperties"), "List of child items"),
  };

  // Items and Attachments both hand out this one type, so they share a single reference to it.
  const TypeSpec property_ref = User("IVandrellMessageProperty");
  // The five SaveTo members take the same two inputs in the same order and return nothing. The
  // lambda keeps those signatures equal, leaving the DISPID, name and help text to vary.
  auto save = [](ole::DISPID id, std::string_view name, std::string_view help) {
    return MemberSpec{id,
                      kMethod,
                      name,
                      {ParamSpec{"FileName", kText, false}, ParamSpec{"SaveAllProperties", kBool, false}},
                      kNone,
                      help};
  };
  // SaveAttachment (DISPID 6) stands before GetPropertyAsString (DISPID 5) on purpose of slot
  // order. Sorting these entries by DISPID would swap the two slots and break callers bound to
  // them.
  InterfaceSpec list;
  list.name = "IVandrellMessageProperties";
  list.iid = IID_IVandrellMessageProperties;
  list.members = {
      Get(1, "Count", kInt, "Number of items in list"),
      MemberSpec{2, kGet, "Items", {ParamSpec{"Index", kInt, true}}, property_ref, {}},
      Get(3, "AttachmentCount", kInt),
      MemberSpec{4, kGet, "Attachments", {ParamSpec{"Index", kInt, true}}, property_ref, {}},
      MemberSpec{6,
                 kMethod,
                 "SaveAttachment",
                 {ParamSpec{"Index", kInt, false}, ParamSpec{"FileName", kText, false}},
                 kNone,
                 {}},
      MemberSpec{5,
                 kMethod,
                 "GetPropertyAsString",
                 {ParamSpec{"TagID", kInt, false}, ParamSpec{"IterateDetails", kBool, false}},
                 kText,
                 "Find value for property by TagID"},
      save(7, "SaveToMsg", "Save properties in .msg-file"),
      save(8, "SaveToEML", "Save properties in .eml-file"),
      save(9, "SaveToText", "Save properties in text file"),
      save(10, "SaveToHTML", "Save properties in .html-file"),
      save(11, "SaveToXML", "Save properties in .xml-file"),
  };
  // The three locals are moved from here on and must not be read again. Any change to a member
  // list has to come before this line.
  lib.interfaces = {std::move(reader), std::move(property), std::move(list)};

  // Each class names its interface by text, which must match a name given above. A class added
  // here also changes the number of types in the library, which the client tests check.
  lib.coclasses = {
      CoclassSpec{"VandrellMsgReader", CLASS_VandrellMsgReader, "VandrellMsgReader Object",
                  "IVandrellMsgReader", true},
      CoclassSpec{"VandrellMessageProperty", CLASS_VandrellMessageProperty, {},
                  "IVandrellMessageProperty", true},
      CoclassSpec{"VandrellMessageProperties", CLASS_VandrellMessageProperties, {},
                  "IVandrellMessageProperties", true},
  };

  // The values come from the header's constants, so a number cannot drift from the one C++ code
  // uses. The quoted names have no such link and must be kept equal to the constants by hand.
  lib.enums = {
      EnumSpec{"MessageFormat", GUID_MessageFormat, {{"mfMSG", mfMSG}, {"mfEML", mfEML}, {"mfTNEF", mfTNEF}}},
      EnumSpec{"MessagePropertyCategory",
               GUID_MessagePropertyCategory,
               {{"pcGeneral", pcGeneral},
                {"pcEnvelope", pcEnvelope},
                {"pcRecipient", pcRecipient},
                {"pcNonTransmittable", pcNonTransmittable},
                {"pcMessage", pcMessage},
                {"pcTransportEnvelope", pcTransportEnvelope},
                {"pcTransportRecipient", pcTransportRecipient},
                {"pcUserNonTransmittable", pcUserNonTransmittable},
                {"pcProviderNonTransmittable", pcProviderNonTransmittable},
                {"pcMessageClassContent", pcMessageClassContent},
                {"pcMessageClassNonTransmittable", pcMessageClassNonTransmittable},
                {"pcUserProperty", pcUserProperty},
                {"pcAddressBook", pcAddressBook},
                {"pcUser", pcUser},
                {"pcDistributionList", pcDistributionList},
                {"pcProfile", pcProfile},
                {"pcStatus", pcStatus}}},
      EnumSpec{"MessagePriority",
               GUID_MessagePriority,
               {{"mmpLowest", mmpLowest},
                {"mmpLow", mmpLow},
                {"mmpNormal", mmpNormal},
                {"mmpHigh", mmpHigh},
                {"mmpHighest", mmpHighest}}},
  };
  // The check comes last because names cross between the parts: members refer to enumerations and
  // classes refer to interfaces, so the spec has to be complete before it can be judged.
  ole::ValidateTypeLib(lib);
  return lib;
}

}  // namespace

// Hands the same object to every caller, so references to it or to parts of it stay good until the
// program's static objects are destroyed.
const TypeLibSpec& LodrixTypeLibrary() {
  // Built on the first call, and C++ makes that happen once even when threads race to it. If
  // Build() throws, nothing is kept and the next call builds again.
  static const TypeLibSpec lib = Build();
  return lib;
}

}  // namespace kx::lodrix
