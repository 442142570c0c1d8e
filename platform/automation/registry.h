// The class registry: plain text files that map ProgIDs to CLSIDs, CLSIDs to the server
// library and its threading model, and LIBIDs to the library that holds the type
// library.
//
// Lookups read, in order: the file named by LODRIX_REGISTRY when it is set (and then only
// that file); else the user's file ($XDG_CONFIG_HOME/lodrix/registry, else
// ~/.config/lodrix/registry) and then the system's (<prefix>/etc/lodrix/registry of the
// installed Lodrix), so a user's registration shadows a machine-wide one. The first file
// that knows a name answers.
//
// Registrations go to the registration target: LODRIX_REGISTRY when set, else the
// file set by SetRegistrationTarget (lodrix-regsvr --registry / --system), else the
// user's file. Updates are atomic (a temporary file renamed into place) and serialized by
// a lock, so two registrations at once lose nothing.
//
// The file, one entry a line; '#' starts a comment line:
//   class {CLSID} ProgID Apartment /path/to/library.so
//   typelib {LIBID} 1.0 /path/to/library.so
// A library path is the rest of the line and may hold spaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../exception.h"
#include "guid.h"

namespace kx::ole {

struct ClassRegistration {
  CLSID clsid;
  std::string prog_id;
  std::string threading_model;  // "Apartment"
  std::string library;

  bool operator==(const ClassRegistration&) const = default;
};

struct TypeLibRegistration {
  GUID libid;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  std::string library;

  bool operator==(const TypeLibRegistration&) const = default;
};

struct RegistryContents {
  std::vector<ClassRegistration> classes;
  std::vector<TypeLibRegistration> type_libs;
};

// A registry file that cannot be read or parsed: the text names the file and the line
// ('Registry file "/x/registry", line 3: malformed CLSID "{12}"').
class ERegistryError : public Exception {
 public:
  using Exception::Exception;
};

// The files lookups read, in order (files that do not exist are skipped when read).
std::vector<std::filesystem::path> RegistrySearchPath();
std::filesystem::path UserRegistryFile();
// <prefix>/etc/lodrix/registry of the installed Lodrix, found from where the runtime
// library lies.
std::filesystem::path SystemRegistryFile();

// Where registrations are written.
std::filesystem::path RegistrationTarget();
// Overrides the target for this process (no effect while LODRIX_REGISTRY is set);
// nullopt restores the default.
void SetRegistrationTarget(std::optional<std::filesystem::path> file);
// The library path that registration writes in place of the library's own (for staged
// installs, where the library is registered under the path it will have once installed);
// nullopt restores the default.
void SetRegisteredLibraryPath(std::optional<std::string> path);
std::optional<std::string> RegisteredLibraryPathOverride();

// Reads one file; a missing file is empty. Raises ERegistryError for a file that cannot
// be read or holds a malformed line.
RegistryContents ReadRegistryFile(const std::filesystem::path& file);

// Lookups along the search path. Raise ERegistryError for a damaged file on the way.
std::optional<ClassRegistration> FindClassByProgId(std::string_view prog_id);
std::optional<ClassRegistration> FindClass(const CLSID& clsid);
std::optional<TypeLibRegistration> FindTypeLib(const GUID& libid, uint16_t major_version);

// Adds the entries to the target file, replacing entries with the same CLSID, the same
// ProgID or the same LIBID and major version.
void Register(const std::vector<ClassRegistration>& classes,
              const std::vector<TypeLibRegistration>& type_libs);
// Removes the entries with these CLSIDs and LIBIDs (and ProgIDs) from the target file.
void Unregister(const std::vector<ClassRegistration>& classes,
                const std::vector<TypeLibRegistration>& type_libs);

}  // namespace kx::ole
