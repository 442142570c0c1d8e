// TKXTNEFFile: reads TNEF streams (winmail.dat) into the property tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message.h"

namespace kx {

class TKXTNEFFile : public TKXMessage {
 public:
  const char* ClassName() const override { return "TKXTNEFFile"; }

  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

 private:
  // A read position over the bytes of the stream (or of one record) held in memory.
  class Cursor;

  void ReadMessageAttributes(Cursor& stream);
  void ReadAttachmentAttributes(Cursor& stream);
  // A property block (a count, then the properties) into `target`; `place` names the
  // record in warnings.
  void ReadPropertyBlock(std::string_view data, const std::string& place, TMSGProperties& target);
  void ReadRecipientTable(std::string_view data, const std::string& place);
  void ReadBlockProperty(Cursor& buffer, TMSGProperties& target);
};

}  // namespace kx
