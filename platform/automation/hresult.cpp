/*
 * Turns result codes into readable text. HResultText looks a code up in a fixed table and falls
 * back on FormatHResult for the rest, so it gives a non-empty text for any value. EOleSysError
 * relies on this when it is built from a code alone.
 */
#include "platform/automation/hresult.h"

#include <cstdio>

namespace kx::ole {

std::string HResultText(HRESULT hr) {
  // The switch runs on the unsigned form because labels such as 0x8000FFFF do not fit a signed
  // 32-bit HRESULT.
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000: return "The operation completed successfully";
    case 0x00000001: return "The operation completed with a false result";
    case 0x8000FFFF: return "Catastrophic failure";
    case 0x80004001: return "Not implemented";
    case 0x80004002: return "No such interface supported";
    case 0x80004003: return "Invalid pointer";
    case 0x80004005: return "Unspecified error";
    case 0x8007000E: return "Not enough memory resources are available to complete this operation";
    case 0x80070057: return "The parameter is incorrect";
    case 0x80040110: return "Class does not support aggregation";
    case 0x80040111: return "ClassFactory cannot supply requested class";
    case 0x80040154: return "Class not registered";
    case 0x80040151: return "Could not write key to registry";
    case 0x8004F001: return "The server library could not be loaded";
    case 0x800401F9: return "Error in the DLL";
    case 0x8002801D: return "Library not registered";
    case 0x8002802B: return "Element not found";
    case 0x80020001: return "Unknown interface";
    case 0x80020003: return "Member not found";
    case 0x80020004: return "Parameter not found";
    case 0x80020005: return "Type mismatch";
    case 0x80020006: return "Unknown name";
    case 0x80020007: return "No named arguments";
    case 0x80020008: return "Bad variable type";
    case 0x80020009: return "Exception occurred";
    case 0x8002000A: return "Out of present range";
    case 0x8002000B: return "Invalid index";
    case 0x8002000E: return "Invalid number of parameters";
    case 0x8002000F: return "Parameter not optional";
    case 0x8001010E: return "The application called an interface that was marshalled for a different thread";
    // A code of 2, for example, comes out as "Error 0x00000002".
    default: return "Error " + FormatHResult(hr);
  }
}

std::string FormatHResult(HRESULT hr) {
  // "0x", eight digits and the terminator take 11 of the 16 bytes. The cast makes a negative code
  // print as its bit pattern: -2147418113 gives 0x8000FFFF.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

}  // namespace kx::ole
