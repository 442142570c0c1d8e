#include "platform/automation/error_info.h"

#include <exception>
#include <new>

#include "platform/ansi.h"

namespace kx::ole {

namespace {
thread_local std::optional<ErrorInfo> t_error_info;
}

void SetErrorInfo(ErrorInfo info) { t_error_info = std::move(info); }

std::optional<ErrorInfo> GetErrorInfo() {
  std::optional<ErrorInfo> info = std::move(t_error_info);
  t_error_info.reset();
  return info;
}

void ClearErrorInfo() { t_error_info.reset(); }

HRESULT ErrorFromCurrentException(const std::u16string& source, const IID& iid) noexcept {
  HRESULT code = E_UNEXPECTED;
  std::string message;
  try {
    throw;
  } catch (const EOleSysError& e) {
    code = e.Code();
    message = e.Message();
  } catch (const EStorageError& e) {
    // Structured-storage failures are system failure codes of their own.
    code = static_cast<HRESULT>(e.Code());
    message = e.Message();
  } catch (const std::bad_alloc&) {
    code = E_OUTOFMEMORY;
    message = HResultText(E_OUTOFMEMORY);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = HResultText(E_UNEXPECTED);
  }
  if (Succeeded(code)) code = E_UNEXPECTED;  // a failure must never read as success
  try {
    // The library's 8-bit text is its ANSI encoding (UTF-8 unless a caller chose a code
    // page), which is what message texts are written in.
    SetErrorInfo(ErrorInfo{WidenAnsi(message), source, iid});
  } catch (...) {
    // Out of memory while recording the error: the code still tells the caller.
  }
  return code;
}

}  // namespace kx::ole
