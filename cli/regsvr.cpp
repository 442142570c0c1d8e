// lodrix-regsvr: registers (or with -u unregisters) an automation server library, the way
// its Windows namesake does: it loads the library and calls its DllRegisterServer or
// DllUnregisterServer, which write the library's classes and type library into a
// registry file.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "CLI/CLI.hpp"
#include "kxmsg/version.h"
#include "platform/ansi.h"
#include "platform/automation/error_info.h"
#include "platform/automation/exports.h"
#include "platform/automation/hresult.h"
#include "platform/automation/registry.h"

namespace {

namespace fs = std::filesystem;
namespace ole = kx::ole;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
  bool unregister = false;
  std::string registry;
  bool system = false;
  std::string library_path;
  std::string library;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "lodrix-regsvr: %s\n", message.c_str());
  return kExitFailure;
}

// What dlopen is given: a file that exists is named by its absolute path, so the path
// registration writes (taken from where the library was loaded) does not depend on the
// folder lodrix-regsvr ran in. A bare name that is no file is left to the loader's search.
std::string LibraryToOpen(const std::string& library) {
  std::error_code error;
  if (fs::exists(library, error)) return fs::absolute(library, error).lexically_normal().string();
  return library;
}

int Run(const Options& options) {
  if (!options.registry.empty() || options.system) {
    // An explicit target beats the environment: an installer run from a shell that has
    // LODRIX_REGISTRY set for tests must still write where it was told.
    ::unsetenv("LODRIX_REGISTRY");
    ole::SetRegistrationTarget(options.system ? ole::SystemRegistryFile()
                                              : fs::path(options.registry));
  }
  if (!options.library_path.empty()) ole::SetRegisteredLibraryPath(options.library_path);
  const fs::path target = ole::RegistrationTarget();
  if (target.empty()) return Fail("no registry file to write: HOME is not set (use --registry)");

  const std::string library = LibraryToOpen(options.library);
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return Fail("cannot load " + options.library + ": " + (reason ? reason : "unknown error"));
  }

  const char* const entry = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const auto function = reinterpret_cast<ole::DllRegisterServerFn>(::dlsym(handle, entry));
  if (!function) {
    ::dlclose(handle);
    return Fail(options.library + " is not an automation server library: it does not export " +
                entry);
  }

  ole::ClearErrorInfo();
  const ole::HRESULT hr = function();
  const std::optional<ole::ErrorInfo> info = ole::GetErrorInfo();
  ::dlclose(handle);
  if (ole::Failed(hr)) {
    std::string message = std::string(entry) + " of " + options.library +
                          " failed: " + ole::FormatHResult(hr) + " " + ole::HResultText(hr);
    if (info && !info->description.empty()) message += ": " + kx::Utf16ToUtf8(info->description);
    return Fail(message);
  }

  std::printf("%s %s %s %s\n", options.unregister ? "Unregistered" : "Registered",
              options.library.c_str(), options.unregister ? "from" : "in", target.c_str());
  if (!options.library_path.empty() && !options.unregister)
    std::printf("  under the library path %s\n", options.library_path.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "lodrix-regsvr - register an automation server library (such as liblodrix.so) so that "
      "late-bound clients can create its classes by ProgID"};
  app.set_version_flag("--version", std::string("lodrix-regsvr ") + LODRIX_VERSION_STRING);
  app.footer(
      "The registry file written: --registry FILE or --system when given, else the file "
      "LODRIX_REGISTRY names when it is set, else the user's ($XDG_CONFIG_HOME/lodrix/registry, "
      "else ~/.config/lodrix/registry).\n"
      "Exit status: 0 done, 1 the library could not be (un)registered, 2 usage error.");

  Options options;
  app.add_flag("-u,--unregister", options.unregister,
               "Unregister: call DllUnregisterServer instead of DllRegisterServer");
  CLI::Option* registry =
      app.add_option("--registry", options.registry, "Write this registry file");
  CLI::Option* system = app.add_flag("--system", options.system,
                                     "Write the system registry file of the installed Lodrix");
  registry->excludes(system);
  app.add_option("--library-path", options.library_path,
                 "Register the library under this path instead of its own (for staged "
                 "installs: the path it will have once installed)");
  app.add_option("library", options.library, "The server library (a .so file)")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are successful exits; every other parse error is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
