/*
 * Builds the message texts of the list and file errors, so a throw site passes only the index, or
 * the path and errno value.
 */
#include "platform/exception.h"

#include <cstring>

namespace kx {

EListError::EListError(int index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EFOpenError::EFOpenError(const std::string& file_name, int os_error)
    : Exception("Cannot open file \"" + file_name + "\". " + std::strerror(os_error)) {}

EFCreateError::EFCreateError(const std::string& file_name, int os_error)
    : Exception("Cannot create file \"" + file_name + "\". " + std::strerror(os_error)) {}

}  // namespace kx
