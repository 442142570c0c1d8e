/*
 * Sorts property tags into categories by fixed identifier ranges, and turns a category into its
 * report name or its number in the shorter automation enumeration. The functions keep no state,
 * and both conversions depend on the numeric order of the enumerators.
 */
#include "kxmsg/category.h"

namespace kx {

TMSGPropertyCategory CategoryOfTag(uint32_t tag) {
  // The low 16 bits, the value type, are dropped: 0x37010102 gives 0x3701, an mpcAttachment.
  const uint32_t id = tag >> 16;
  if (id >= 0x0001 && id <= 0x0BFF) return mpcEnvelope;
  if (id <= 0x0DFF && id >= 0x0C00) return mpcRecipient;
  if (id >= 0x0E00 && id <= 0x0FFF) return mpcNonTransmittable;
  if (id >= 0x1000 && id <= 0x33FF) return mpcMessage;
  if (id >= 0x3400 && id <= 0x35FF) return mpcMessageStore;
  if (id >= 0x3600 && id <= 0x36FF) return mpcFolderABContainer;
  if (id >= 0x3700 && id <= 0x38FF) return mpcAttachment;
  if (id >= 0x3900 && id <= 0x39FF) return mpcAddressBook;
  if (id >= 0x3A00 && id <= 0x3BFF) return mpcUser;
  if (id >= 0x3C00 && id <= 0x3CFF) return mpcDistributionList;
  if (id >= 0x3D00 && id <= 0x3DFF) return mpcProfile;
  if (id >= 0x3E00 && id <= 0x3FFF) return mpcStatus;
  if (id >= 0x4000 && id <= 0x57FF) return mpcTransportEnvelope;
  if (id >= 0x5800 && id <= 0x5FFF) return mpcTransportRecipient;
  if (id >= 0x6000 && id <= 0x65FF) return mpcUserNonTransmittable;
  if (id >= 0x6600 && id <= 0x67FF) return mpcProviderNonTransmittable;
  if (id >= 0x6800 && id <= 0x7BFF) return mpcMessageClassContent;
  if (id >= 0x7C00 && id <= 0x7FFF) return mpcMessageClassNonTransmittable;
  if (id >= 0x8000 && id <= 0xFFFE) return mpcUserProperty;
  // The ranges above neither overlap nor leave gaps, so just 0x0000 and 0xFFFF get here.
  return mpcGeneral;
}

const char* CategoryName(TMSGPropertyCategory category) {
  // Indexed by the enumerator's value, so the entries must stay in the order of
  // TMSGPropertyCategory.
  static const char* const kNames[] = {
      "mpcGeneral",          "mpcEnvelope",
      "mpcRecipient",        "mpcNonTransmittable",
      "mpcMessage",          "mpcTransportEnvelope",
      "mpcTransportRecipient", "mpcUserNonTransmittable",
      "mpcProviderNonTransmittable", "mpcMessageClassContent",
      "mpcMessageClassNonTransmittable", "mpcUserProperty",
      "mpcMessageStore",     "mpcFolderABContainer",
      "mpcAttachment",       "mpcAddressBook",
      "mpcUser",             "mpcDistributionList",
      "mpcProfile",          "mpcStatus",
  };
  // The bound is the last enumerator; one added after mpcStatus would be reported as "mpcGeneral"
  // until it is raised.
  return category <= mpcStatus ? kNames[category] : "mpcGeneral";
}

MessagePropertyCategory CategoryToAutomation(TMSGPropertyCategory category) {
  // Values 1 to 11 are the same in both enumerations, so a cast is enough.
  if (category >= mpcEnvelope && category <= mpcUserProperty) {
    return static_cast<MessagePropertyCategory>(category);
  }
  // From 12 on the numbers differ: mpcAddressBook is 15 but pcAddressBook 12, and a cast
  // mpcMessageStore (12) would turn into pcAddressBook.
  switch (category) {
    case mpcAddressBook: return pcAddressBook;
    case mpcUser: return pcUser;
    case mpcDistributionList: return pcDistributionList;
    case mpcProfile: return pcProfile;
    case mpcStatus: return pcStatus;
    default: return pcGeneral;  // general, message store, folder container, attachment
  }
}

}  // namespace kx
