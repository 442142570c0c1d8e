// Test scaffolding for the class registry: environment variables set for one scope, and a
// private folder holding a registry file that LODRIX_REGISTRY names while the test runs,
// so no test reads or writes the build's registry or the user's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/automation/registry.h"
#include "tests/support/scoped_environment.h"

namespace kx::ole::test {

using kx::test::ScopedEnvironment;

// A fresh folder, removed with everything in it at the end of the scope.
class ScopedFolder {
 public:
  ScopedFolder() {
    std::string pattern = ::testing::TempDir() + "lodrix_registry_XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "cannot make a folder from " << pattern;
  }
  ~ScopedFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A registry file of the test's own, the only one lookups and registrations use.
class ScopedRegistry {
 public:
  ScopedRegistry() : file_(folder_.Path() / "registry"), environment_("LODRIX_REGISTRY", file_) {}

  const std::filesystem::path& File() const { return file_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }

 private:
  ScopedFolder folder_;
  std::filesystem::path file_;
  ScopedEnvironment environment_;
};

}  // namespace kx::ole::test
