// The exception family of the library. Every error inside Lodrix is one of these,
// carrying one message text; only the automation boundary turns them into result codes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kx {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A list was indexed outside 0..Count-1: "List index out of bounds (5)".
class EListError : public Exception {
 public:
  explicit EListError(int index);
};

// A variant could not be converted to the kind asked for.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// A text or calendar fields that form no valid number, date or time.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be opened for reading: 'Cannot open file "x". No such file or directory'.
class EFOpenError : public Exception {
 public:
  EFOpenError(const std::string& file_name, int os_error);
};

// A file could not be created or truncated for writing.
class EFCreateError : public Exception {
 public:
  EFCreateError(const std::string& file_name, int os_error);
};

// A write to a stream that cannot take it (a read-only view, a failing disk).
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// A compound-file operation failed. The code is the structured-storage result code the
// operation stands for (STG_E_FILENOTFOUND, STG_E_DOCFILECORRUPT, ...).
class EStorageError : public Exception {
 public:
  EStorageError(uint32_t code, std::string message)
      : Exception(std::move(message)), code_(code) {}
  uint32_t Code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

// Result codes carried by EStorageError, with the values structured storage gives them.
namespace stg {
inline constexpr uint32_t kInvalidFunction = 0x80030001;
inline constexpr uint32_t kFileNotFound = 0x80030002;
inline constexpr uint32_t kAccessDenied = 0x80030005;
inline constexpr uint32_t kInsufficientMemory = 0x80030008;
inline constexpr uint32_t kInvalidPointer = 0x80030009;
inline constexpr uint32_t kWriteFault = 0x8003001D;
inline constexpr uint32_t kReadFault = 0x8003001E;
inline constexpr uint32_t kFileAlreadyExists = 0x80030050;
inline constexpr uint32_t kInvalidName = 0x800300FC;
inline constexpr uint32_t kInvalidFlag = 0x800300FF;
inline constexpr uint32_t kInvalidHeader = 0x800300FB;
inline constexpr uint32_t kUnknown = 0x800300FD;
inline constexpr uint32_t kReverted = 0x80030102;
inline constexpr uint32_t kNotCompoundFile = 0x800300FB;  // same as kInvalidHeader
inline constexpr uint32_t kDocfileCorrupt = 0x80030109;
inline constexpr uint32_t kTooManyOpenFiles = 0x80030004;
inline constexpr uint32_t kMediumFull = 0x80030070;
}  // namespace stg

}  // namespace kx
