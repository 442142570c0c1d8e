// lodrix convert: writes each message, whatever format it was read from, in any format of
// the output registry (kxmsg/output_format.h).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/runner.h"
#include "cli/safe_save.h"
#include "cli/summary.h"
#include "cli/text.h"
#include "kxmsg/output_format.h"
#include "platform/ansi.h"
#include "platform/exception.h"

namespace kx::cli {

namespace fs = std::filesystem;

namespace {

// Enough for any pile of inputs of one name in a run; beyond it something is wrong.
constexpr int kMaxNumberedNames = 10000;

// What a worker hands back: the finished file in the scratch folder, or why there is none.
struct Converted {
  std::optional<MessageFormat> format = MessageFormat::kEml;  // none: no message
  std::string temp;   // the written file, still in the scratch folder
  std::string error;  // when the input could not be read or written
};

Converted Convert(const InputFile& input, const std::optional<MessageFormat>& forced,
                  const std::string& temp, const ConvertOptions& convert) {
  Converted converted;
  LoadedFile loaded = LoadInput(input, forced);
  converted.format = loaded.format;
  if (!loaded.ok()) {
    converted.error = loaded.error;
    return converted;
  }
  try {
    // A failure leaves no file: nothing half-written reaches the folder.
    WriteFile(loaded.reader->Properties(), convert.to, temp,
              {.all_properties = convert.all_properties,
               .reduced = convert.reduced,
               .rtf_form = convert.uncompressed_rtf ? RtfStreamForm::kUncompressed
                                                    : RtfStreamForm::kCompressed,
               .allow_remote = convert.allow_remote});
    converted.temp = temp;
  } catch (...) {
    converted.error = CurrentExceptionText();
  }
  return converted;
}

// Makes the folder (and its parents) below the output folder; raises when it cannot.
void MakeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    throw Exception("Cannot create folder \"" + folder + "\"" +
                    (error ? ": " + error.message() : std::string(": not a folder")));
  }
}

// Moves the finished file to `folder`/`name`. A name that an earlier input of this run
// took gets the next free number ("a (1).msg"); a file that was there before the run is
// only replaced with `force`. Returns the path written; raises kx::Exception.
std::string Place(const std::string& temp, const std::string& folder, const std::string& name,
                  bool force, std::set<std::string>& taken_by_run) {
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string target = folder + "/" + (n == 0 ? name : NumberedFileName(name, n));
    if (taken_by_run.count(target) != 0) continue;
    if (MoveIntoPlace(temp, target, force)) {
      taken_by_run.insert(target);
      return target;
    }
    struct stat st;
    const bool is_folder = ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    throw Exception("Cannot write \"" + target + "\": " +
                    (is_folder ? std::string("a folder of that name exists")
                               : std::string("the file exists (--force replaces it)")));
  }
  throw Exception("Cannot write \"" + name + "\": too many inputs of that name");
}

}  // namespace

std::string OutputFormatList(std::span<const OutputFormat> formats, std::string_view separator,
                             std::string_view last) {
  std::string list;
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) list += i + 1 == formats.size() ? last : separator;
    list += OutputFormatInfoOf(formats[i]).name;
  }
  return list;
}

std::vector<OutputFormat> ConvertTargets() {
  std::vector<OutputFormat> formats;
  for (const OutputFormatInfo& info : OutputFormats()) formats.push_back(info.format);
  return formats;
}

std::string CheckConvertTarget(const std::string& to) {
  if (ParseOutputFormat(to)) return std::string();
  return "cannot convert to \"" + to + "\": use " +
         OutputFormatList(ConvertTargets(), ", ", " or ");
}

std::string ConvertedRelativePath(const std::string& path, const std::string& root,
                                  const std::string& extension) {
  fs::path name = fs::path(path).filename();
  name.replace_extension(extension);
  if (root.empty()) return name.string();
  // The walk hands out paths that start with the argument as given; trailing slashes of
  // the argument add nothing to them.
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const fs::path folder = fs::path(path).parent_path().lexically_relative(base);
  if (folder.empty() || folder == "." || *folder.begin() == "..") return name.string();
  return (folder / name).string();
}

int RunConvert(const CommonOptions& options, const ConvertOptions& convert) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  const std::string directory =
      convert.output_directory.empty() ? std::string(".") : convert.output_directory;
  ScratchFolder scratch(directory);
  try {
    MakeFolder(directory);
    scratch.Path();
  } catch (...) {
    ReportFailure(directory, CurrentExceptionText());
    return kExitFailure;
  }

  const std::vector<InputFile> inputs = ExpandInputs(options.paths, options.recursive);
  Progress progress(inputs.size(), WantProgress(inputs.size()));
  std::set<std::string> taken_by_run;
  const std::string extension(OutputFormatInfoOf(convert.to).extension);
  bool failed = false;
  // Loading and writing happen on the workers, each into its own scratch file; the files
  // are moved into place on this thread in input order, so that "a (1).msg" goes to the
  // same input whatever -j says.
  RunOrdered<Converted>(
      inputs.size(), options.jobs,
      [&](size_t i) {
        return Convert(inputs[i], forced, scratch.Path() + "/" + std::to_string(i) + extension,
                       convert);
      },
      [&](size_t i, Converted& converted) {
        progress.Clear();
        const std::string& path = inputs[i].path;
        std::string output;
        if (converted.error.empty()) {
          try {
            const fs::path relative(ConvertedRelativePath(path, inputs[i].root, extension));
            const std::string folder = relative.has_parent_path()
                                           ? directory + "/" + relative.parent_path().string()
                                           : directory;
            if (relative.has_parent_path()) MakeFolder(folder);
            output = Place(converted.temp, folder, relative.filename().string(), convert.force,
                           taken_by_run);
          } catch (...) {
            converted.error = CurrentExceptionText();
            ::unlink(converted.temp.c_str());
          }
        }
        const bool ok = converted.error.empty();
        std::string out;
        if (options.json) {
          out = JsonLine(Json{{"file", path},
                              {"format", FormatJson(FormatNameOrNull(converted.format))},
                              {"ok", ok},
                              {"error", ok ? Json(nullptr) : Json(converted.error)},
                              {"output", ok ? Json(output) : Json(nullptr)}});
        } else if (ok) {
          out =
              EscapeForLine(Utf8ToUtf16(path)) + " -> " + EscapeForLine(Utf8ToUtf16(output)) + "\n";
        }
        WriteOut(out);
        if (!ok) {
          std::fflush(stdout);
          ReportFailure(path, converted.error);
          failed = true;
        }
        progress.Update(i + 1, path);
      });
  progress.Clear();
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

}  // namespace kx::cli
