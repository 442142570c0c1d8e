// What the command reads: the list of input files (directories walked on request). The
// format of each file and its reader come from the library (kxmsg/formats.h).
#pragma once

#include <string>
#include <vector>

#include "kxmsg/formats.h"

namespace kx::cli {

struct InputFile {
  std::string path;
  // The directory argument the file was found below with -r; empty for a file named on
  // the command line.
  std::string root;
  // Set when the argument could not be expanded (a directory without -r, a walk error);
  // the file then counts as failed with this text.
  std::string error;
};

// Expands the arguments in order. A directory is walked when `recursive` is set (regular
// files only, symbolic links to directories not followed, sorted by path); without it the
// directory is reported as an error entry.
std::vector<InputFile> ExpandInputs(const std::vector<std::string>& arguments, bool recursive);

// Prints "lodrix: FILE: message" to stderr.
void ReportFailure(const std::string& file, const std::string& message);

}  // namespace kx::cli
