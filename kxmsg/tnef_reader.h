// TKXTNEFFile: reads TNEF streams (winmail.dat) into the property tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message.h"

namespace kx {

class TKXTNEFFile : public TKXMessage {
 public:
  TKXTNEFFile() { RecordOrigin(); }
  const char* ClassName() const override { return "TKXTNEFFile"; }

  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

 protected:
  TreeOrigin OriginOfLoad() const override;

 private:
  // A read position over the bytes of the stream (or of one record) held in memory.
  class Cursor;

  // A record that holds a property block, with the running sum of its bytes that checks
  // it against the record's checksum.
  class SummedBlock;

  void ReadMessageAttributes(Cursor& stream);
  void ReadAttachmentAttributes(Cursor& stream);
  // A property block (a count, then the properties) into `target`, and the check of its
  // record.
  void ReadPropertyBlock(SummedBlock& block, TMSGProperties& target);
  void ReadRecipientTable(std::string_view data, const std::string& place);
  // One property of a block or a recipient row; large byte values are summed as they are
  // copied out when `block` is given.
  void ReadBlockProperty(Cursor& buffer, TMSGProperties& target, SummedBlock* block = nullptr);
};

}  // namespace kx
