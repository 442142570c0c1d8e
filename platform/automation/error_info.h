// The thread's error info: what the last failed automation member on this thread said.
// A member that fails sets it; a caller that sees the failure result takes it.
#pragma once

#include <optional>
#include <string>

#include "guid.h"
#include "hresult.h"

namespace kx::ole {

struct ErrorInfo {
  std::u16string description;  // the error's message text
  std::u16string source;       // the ProgID of the class that failed
  IID iid;                     // the interface whose member failed
};

// Replaces the thread's error info.
void SetErrorInfo(ErrorInfo info);
// Takes the thread's error info and clears it, as a caller does once it has read it.
std::optional<ErrorInfo> GetErrorInfo();
void ClearErrorInfo();

// Turns the exception in flight into a result code and the thread's error info: an
// EOleSysError or a storage error keeps its own failure code, running out of memory
// gives E_OUTOFMEMORY, anything else E_UNEXPECTED. Call only from a catch block.
HRESULT ErrorFromCurrentException(const std::u16string& source, const IID& iid) noexcept;

}  // namespace kx::ole
