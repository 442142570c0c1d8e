/*
 * Loads a message file and shows its fields to automation callers. A caller sets FileName and
 * FileFormat and then calls Execute, which loads the file into reader_; the getters for message
 * fields read from reader_ and give empty or default values while it is null. Lists handed out by
 * get_Properties share ownership of reader_, so a later Execute or change of format leaves them
 * their old tree.
 */
#include "server/reader_object.h"

#include <cstdio>
#include <utility>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/formats.h"
#include "kxmsg/version.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "server/lodrix_module.h"
#include "server/property_list_object.h"

namespace kx::lodrix {

namespace {

// The reader FileFormat asks for; a value outside the enumeration reads .msg files.
std::shared_ptr<TKXMessage> NewReaderComponent(MessageFormat format) {
  // Two enumerations named MessageFormat meet here: the unqualified one is the automation type
  // with the mf values, while kx::MessageFormat is the message library's own and has to be written
  // out in full.
  switch (format) {
    case mfEML:
      return MakeReader(kx::MessageFormat::kEml);
    case mfTNEF:
      return MakeReader(kx::MessageFormat::kTnef);
    default:
      return MakeReader(kx::MessageFormat::kMsg);
  }
}

// Maps by explicit cases rather than a cast, so a number outside the enumeration cannot reach a
// caller: 4 gives mmpHighest, while 2, 7 and -1 all give mmpNormal.
MessagePriority PriorityOf(int priority) {
  switch (priority) {
    case 0:
      return mmpLowest;
    case 1:
      return mmpLow;
    case 3:
      return mmpHigh;
    case 4:
      return mmpHighest;
    default:
      return mmpNormal;
  }
}

}  // namespace

std::u16string AboutText() {
  return u"Lodrix " + WidenAnsi(LibraryVersion()) +
         u"\nReads Outlook .msg files, TNEF streams (winmail.dat) and MIME .eml files."
         u"\nCopyright (c) 2026 The Lodrix developers";
}

TVandrellMsgReader::TVandrellMsgReader() : AutomationObject(LodrixModule(), Table()) {}

// Built once, on first use. The numbers 1 to 22 are the slots of IVandrellMsgReader and have to
// change together with its declaration order.
const ole::DispatchTable<IVandrellMsgReader>& TVandrellMsgReader::Table() {
  using I = IVandrellMsgReader;
  static const ole::DispatchTable<I> table(
      LodrixTypeLibrary(), *LodrixTypeLibrary().FindInterface(IID_IVandrellMsgReader),
      WidenAnsi(kProgIdVandrellMsgReader),
      {ole::Bind<&I::get_FileName>(1),
       ole::Bind<&I::put_FileName>(2),
       ole::Bind<&I::Execute>(3),
       ole::Bind<&I::get_FileFormat>(4),
       ole::Bind<&I::put_FileFormat>(5),
       ole::Bind<&I::About>(6),
       ole::Bind<&I::get_AllowUI>(7),
       ole::Bind<&I::put_AllowUI>(8),
       ole::Bind<&I::get_LastErrorMessage>(9),
       ole::Bind<&I::get_Body>(10),
       ole::Bind<&I::get_HTMLBody>(11),
       ole::Bind<&I::get_RTFBody>(12),
       ole::Bind<&I::get_Subject>(13),
       ole::Bind<&I::get_SenderName>(14),
       ole::Bind<&I::get_RecipientName>(15),
       ole::Bind<&I::get_CC>(16),
       ole::Bind<&I::get_BCC>(17),
       ole::Bind<&I::get_MessageDate>(18),
       ole::Bind<&I::get_Properties>(19),
       ole::Bind<&I::get_Priority>(20),
       ole::Bind<&I::get_SenderAddress>(21),
       ole::Bind<&I::get_RecipientAddress>(22)});
  return table;
}

HRESULT TVandrellMsgReader::get_FileName(std::u16string* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = file_name_; });
}

HRESULT TVandrellMsgReader::put_FileName(const std::u16string& value) {
  return Guard([&] { file_name_ = value; });
}

HRESULT TVandrellMsgReader::Execute(int32_t*) {
  // The result is left as the caller passed it: callers treat Execute as a procedure.
  return Guard([&] {
    // Cleared before the steps that can fail, so text left by an earlier call, such as About, is
    // not taken for the outcome of this one.
    last_error_message_.clear();
    const std::string file_name = FileNameFromCaller(file_name_);
    // The count includes the aliasing pointers held by list and property objects. This object's
    // own share is 1; a script that keeps r.Properties, or a node taken from it, raises it to 2 or
    // more, and the load must then go elsewhere. At 1 no other object shows the tree, and the same
    // component loads again.
    if (reader_ && reader_.use_count() > 1) {
      // Property and list objects still show this tree; loading would free it under them.
      // A missing file leaves the tree as it is, as a reload would; anything else goes into
      // a fresh component, which then stays even when the load fails.
      if (!FileExists(file_name)) throw Exception(FormatFileMessage(kMsgFileNotFound, file_name));
      reader_ = NewReaderComponent(file_format_);
    } else if (!reader_) {
      // The component is stored before the load, so reader_ stays set even if this first load
      // fails, and get_Properties then gives a list object instead of null.
      reader_ = NewReaderComponent(file_format_);
    }
    reader_->LoadFromFile(file_name);
    // Trimming the working set after a load has no counterpart here.
  });
}

HRESULT TVandrellMsgReader::get_FileFormat(MessageFormat* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = file_format_; });
}

HRESULT TVandrellMsgReader::put_FileFormat(MessageFormat value) {
  return Guard([&] {
    // Setting the format it already has keeps the loaded message. A real change drops it, since
    // the component was made for the old format; the getters then give empty values until the next
    // Execute makes a new one.
    if (value == file_format_) return;
    reader_.reset();  // objects over the old tree keep their share of it
    file_format_ = value;
  });
}

HRESULT TVandrellMsgReader::About() {
  return Guard([&] {
    // A value other than VARIANT_FALSE allows the output, so 1 works as well as -1.
    if (allow_ui_ != ole::VARIANT_FALSE) {
      // A library has no message box to show: the text goes where a person can read it.
      const std::string text = Utf16ToUtf8(std::u16string(kAboutCaption) + u"\n" + AboutText());
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
    } else {
      // With no UI allowed the text is left for get_LastErrorMessage; a caller has to read it
      // before the next Execute, which clears it.
      last_error_message_ = AboutText();
    }
  });
}

HRESULT TVandrellMsgReader::get_AllowUI(VARIANT_BOOL* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = allow_ui_; });
}

// Kept exactly as passed, so get_AllowUI gives back 1 for a caller that set 1, not VARIANT_TRUE.
HRESULT TVandrellMsgReader::put_AllowUI(VARIANT_BOOL value) {
  return Guard([&] { allow_ui_ = value; });
}

HRESULT TVandrellMsgReader::get_LastErrorMessage(std::u16string* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = last_error_message_; });
}

// The shared path of the text getters: each passes a small function that picks its field from the
// root property list, and the null check, Guard and the case with nothing loaded are handled here
// once.
template <class Accessor>
HRESULT TVandrellMsgReader::TextField(std::u16string* value, Accessor accessor) {
  if (!value) return ole::E_POINTER;
  return Guard([&] {
    if (reader_) {
      *value = accessor(reader_->Properties());
    } else {
      // Emptied rather than left alone, so a caller that reuses a string does not see the previous
      // text as this message's field.
      value->clear();
    }
  });
}

HRESULT TVandrellMsgReader::get_Body(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetBody(); });
}

HRESULT TVandrellMsgReader::get_HTMLBody(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetHTMLBody(); });
}

HRESULT TVandrellMsgReader::get_RTFBody(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetRTFBody(); });
}

HRESULT TVandrellMsgReader::get_Subject(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetSubject(); });
}

HRESULT TVandrellMsgReader::get_SenderName(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetSenderName(); });
}

HRESULT TVandrellMsgReader::get_RecipientName(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetRecipientName(); });
}

HRESULT TVandrellMsgReader::get_CC(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetCC(); });
}

HRESULT TVandrellMsgReader::get_BCC(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetBCC(); });
}

// With nothing loaded the date is 0.0, which as an automation date reads as midnight on
// 1899-12-30, so callers cannot take a successful result as proof of a real date.
HRESULT TVandrellMsgReader::get_MessageDate(DATE* value) {
  if (!value) return ole::E_POINTER;
  return Guard([&] { *value = reader_ ? reader_->Properties().GetMessageDate() : 0.0; });
}

HRESULT TVandrellMsgReader::get_Properties(IVandrellMessageProperties** value) {
  if (!value) return ole::E_POINTER;
  *value = nullptr;
  // The root list is part of the component, so the pointer aliases reader_: it points at the list
  // and holds a share of the component. That share is what Execute sees in use_count, and it keeps
  // the list valid after this reader is released.
  return Guard([&] {
    if (!reader_) return;  // nothing loaded: a null object
    *value = NewPropertyListObject(std::shared_ptr<TMSGProperties>(reader_, &reader_->Properties()))
                 .Detach();
  });
}

// mmpNormal can mean a normal priority, one outside the known range or no message at all; the
// result code does not tell them apart.
HRESULT TVandrellMsgReader::get_Priority(MessagePriority* value) {
  if (!value) return ole::E_POINTER;
  return Guard(
      [&] { *value = reader_ ? PriorityOf(reader_->Properties().GetPriority()) : mmpNormal; });
}

HRESULT TVandrellMsgReader::get_SenderAddress(std::u16string* value) {
  return TextField(value, [](const TMSGProperties& p) { return p.GetSenderAddress(); });
}

HRESULT TVandrellMsgReader::get_RecipientAddress(std::u16string* value) {
  // The same list as RecipientName: the names with their addresses.
  return TextField(value, [](const TMSGProperties& p) { return p.GetRecipientName(); });
}

ole::ComPtr<ole::IUnknown> NewVandrellMsgReader() { return ole::MakeObject<TVandrellMsgReader>(); }

}  // namespace kx::lodrix
