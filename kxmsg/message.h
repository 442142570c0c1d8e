// TKXMessage: the reader component frame. It owns the property tree of one loaded
// message; TKXMSGFile, TKXTNEFFile and TKXEMLFile fill it.
#pragma once

#include <memory>
#include <string>

#include "../platform/load_warnings.h"
#include "../platform/stream.h"
#include "property.h"

namespace kx {

class TKXMessage {
 public:
  TKXMessage();
  virtual ~TKXMessage();
  TKXMessage(const TKXMessage&) = delete;
  TKXMessage& operator=(const TKXMessage&) = delete;

  virtual const char* ClassName() const { return "TKXMessage"; }

  // The component version text; always "1.40".
  const std::string& About() const { return about_; }
  void SetAbout(const std::string&) {}

  TMSGProperties& Properties() { return *properties_; }
  const TMSGProperties& Properties() const { return *properties_; }
  // The root list stays the same object and becomes a deep copy of `source`.
  void SetProperties(const TMSGProperties& source) { properties_->Assign(source); }

  // Empties the tree.
  virtual void Clear();
  // Loads one message from the stream's position (the frame only clears).
  virtual void LoadFromStream(TStream& stream);
  // Loads the named file; the frame raises "File %s is not found." for a missing file
  // (the tree untouched), then clears.
  virtual void LoadFromFile(const std::string& file_name);

  // The well-known fields of the root list.
  std::u16string GetSubject() const { return properties_->GetSubject(); }
  std::u16string GetBody() const { return properties_->GetBody(); }
  std::u16string GetHTMLBody() const { return properties_->GetHTMLBody(); }
  std::u16string GetRTFBody() const { return properties_->GetRTFBody(); }
  TDateTime GetMessageDate() const { return properties_->GetMessageDate(); }
  int GetPriority() const { return properties_->GetPriority(); }
  std::u16string GetSenderAddress() const { return properties_->GetSenderAddress(); }
  std::u16string GetSenderName() const { return properties_->GetSenderName(); }
  std::u16string GetRecipientName() const { return properties_->GetRecipientName(); }
  std::u16string GetCC() const { return properties_->GetCC(); }
  std::u16string GetBCC() const { return properties_->GetBCC(); }

  // What the last load skipped or salvaged (empty for a sound file). Cleared by Clear and
  // by every load; a load that fails keeps those it found before failing.
  const LoadWarnings& Warnings() const { return warnings_; }

  // True when the reader wrote the 8-bit string values of the tree itself, in the
  // library's 8-bit text encoding, rather than copying them from the file in the message's
  // own code page (the tree's origin says so).
  bool StoresAnsiText() const { return !properties_->Origin().StoresFileText(); }

 protected:
  // The origin a load by this reader gives its tree, made from the settings of the moment.
  virtual TreeOrigin OriginOfLoad() const { return {}; }
  // Records OriginOfLoad() on the root list; Clear does it, so every load starts with it.
  void RecordOrigin() { properties_->SetOrigin(OriginOfLoad()); }
  // Records what a reader skipped or salvaged: where (a storage path, a byte offset) and why.
  void Warn(std::string where, std::string what) {
    warnings_.Add(std::move(where), std::move(what));
  }
  LoadWarnings& MutableWarnings() { return warnings_; }

 private:
  std::string about_ = "1.40";
  std::unique_ptr<TMSGProperties> properties_;
  LoadWarnings warnings_;
};

}  // namespace kx
