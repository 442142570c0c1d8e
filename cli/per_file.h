// The loop every per-file command shares: expand the inputs, work on each file on the
// worker threads, print the results in input order with failures on stderr.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/input.h"
#include "kxmsg/property.h"

namespace kx::cli {

struct FileReport {
  bool ok = true;
  std::string out;    // written to stdout
  std::string error;  // when !ok: printed as "lodrix: FILE: error"
};

std::optional<MessageFormat> ForcedFormat(const CommonOptions& options);

// Runs `work` for every input file (on options.jobs threads) and prints the reports in
// input order, `separator` between two non-empty outputs; returns kExitOk or kExitFailure.
int ReportEachFile(const CommonOptions& options,
                   const std::function<FileReport(const InputFile&)>& work,
                   const std::string& separator = {});

// The show output of one file: its fields read from `root` (null when loading failed with
// `load_error`), as text or a JSON line. An accessor that raises fails the file.
// `warnings` (may be null) are the load's: in JSON always as a "warnings" array, in text
// as a count line, or listed with `list_warnings`.
FileReport ShowReport(const std::string& path, const char* format, const std::string& load_error,
                      const TMSGProperties* root, bool json, const LoadWarnings* warnings = nullptr,
                      bool list_warnings = false);

// Writes all bytes to stdout.
void WriteOut(const std::string& text);

}  // namespace kx::cli
