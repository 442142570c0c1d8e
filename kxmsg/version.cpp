/*
 * Reports the version the library was built with, whatever headers callers compile against.
 */
#include "kxmsg/version.h"

namespace kx {

const char* LibraryVersion() { return LODRIX_VERSION_STRING; }

}  // namespace kx
