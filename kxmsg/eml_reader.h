// TKXEMLFile: reads MIME .eml messages into the property tree.
#pragma once

#include <string>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "kxmsg/message.h"

namespace kx {

class TKXEMLFile : public TKXMessage {
 public:
  TKXEMLFile();
  ~TKXEMLFile() override;
  const char* ClassName() const override { return "TKXEMLFile"; }

  void Clear() override;
  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

  // Optional charset conversion hook for encoded words and bodies.
  TKXMSGConvertCodepage OnConvertCodepage;

  // Parser state, public so that tests can see what a load left behind.
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Encoding() const { return encoding_; }
  const std::string& Charset() const { return charset_; }
  const std::string& Boundary() const { return boundary_; }
  const std::vector<std::string>& Boundaries() const { return boundaries_; }
  TMSGProperties* Target() const { return target_; }

 private:
  friend class EmlParser;
  std::vector<std::string> lines_;
  std::string encoding_;
  std::string charset_;
  std::string boundary_;
  std::vector<std::string> boundaries_;
  TMSGProperties* target_ = nullptr;
};

}  // namespace kx
