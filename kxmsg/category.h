// Property categories: the MAPI identifier range a property belongs to.
#pragma once

#include <cstdint>

namespace kx {

enum TMSGPropertyCategory : uint8_t {
  mpcGeneral = 0,
  mpcEnvelope = 1,
  mpcRecipient = 2,
  mpcNonTransmittable = 3,
  mpcMessage = 4,
  mpcTransportEnvelope = 5,
  mpcTransportRecipient = 6,
  mpcUserNonTransmittable = 7,
  mpcProviderNonTransmittable = 8,
  mpcMessageClassContent = 9,
  mpcMessageClassNonTransmittable = 10,
  mpcUserProperty = 11,
  mpcMessageStore = 12,
  mpcFolderABContainer = 13,
  mpcAttachment = 14,
  mpcAddressBook = 15,
  mpcUser = 16,
  mpcDistributionList = 17,
  mpcProfile = 18,
  mpcStatus = 19,
};

// The shorter category enumeration of the automation type library.
enum MessagePropertyCategory : int32_t {
  pcGeneral = 0,
  pcEnvelope = 1,
  pcRecipient = 2,
  pcNonTransmittable = 3,
  pcMessage = 4,
  pcTransportEnvelope = 5,
  pcTransportRecipient = 6,
  pcUserNonTransmittable = 7,
  pcProviderNonTransmittable = 8,
  pcMessageClassContent = 9,
  pcMessageClassNonTransmittable = 10,
  pcUserProperty = 11,
  pcAddressBook = 12,
  pcUser = 13,
  pcDistributionList = 14,
  pcProfile = 15,
  pcStatus = 16,
};

// Category of a tag, from its identifier (high 16 bits) alone.
TMSGPropertyCategory CategoryOfTag(uint32_t tag);
// "mpcGeneral", "mpcEnvelope", ...: the names the reports write.
const char* CategoryName(TMSGPropertyCategory category);
// The category as the automation layer reports it.
MessagePropertyCategory CategoryToAutomation(TMSGPropertyCategory category);

}  // namespace kx
