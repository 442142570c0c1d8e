// Guards that change what the process shares (an environment variable, the time zone, the
// library's 8-bit code page) for one scope and put the old setting back at its end.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi.h"

namespace kx::test {

// Sets environment variables, or removes those given no value (nullopt, nullptr).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) {
    Set(name, value ? value->c_str() : nullptr);
  }
  // Several at once, set in order and put back in reverse.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
    for (const auto& [name, value] : settings) Set(name, value);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets TZ; the C library reads it again on entry and on exit, so local times follow.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : tz_("TZ", tz) { ::tzset(); }

 private:
  struct ReadZoneAgain {
    ~ReadZoneAgain() { ::tzset(); }
  };
  // Members end in reverse order: the old TZ is back before tzset reads it.
  ReadZoneAgain read_zone_again_;
  ScopedEnvironment tz_;
};

// Sets the library's 8-bit code page; Applied() tells whether the code page was taken.
class ScopedAnsiCodePage {
 public:
  explicit ScopedAnsiCodePage(uint32_t code_page)
      : saved_(SystemAnsiCodePage()), applied_(SetSystemAnsiCodePage(code_page)) {}
  ~ScopedAnsiCodePage() { SetSystemAnsiCodePage(saved_); }
  ScopedAnsiCodePage(const ScopedAnsiCodePage&) = delete;
  ScopedAnsiCodePage& operator=(const ScopedAnsiCodePage&) = delete;

  bool Applied() const { return applied_; }

 private:
  uint32_t saved_;
  bool applied_;
};

}  // namespace kx::test
