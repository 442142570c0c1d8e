// lodrix: shows, lists and saves what the Lodrix library reads from .msg, TNEF and .eml
// files. Everything here is presentation; the reading is the library's.

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "cli/commands.h"
#include "cli/load_touch.h"
#include "kxmsg/output_format.h"
#include "kxmsg/version.h"
#include "platform/ansi.h"

namespace {

using kx::cli::CommonOptions;

// Zero means the option was not given. The range checks reject a typed 0, so the two cases cannot
// be confused.
struct Global {
  unsigned ansi_codepage = 0;
  unsigned fallback_codepage = 0;
};

// The options every file command takes. `with_json`, `with_jobs` leave out what a command
// has no use for.
void AddCommonOptions(CLI::App& command, CommonOptions& options, Global& global,
                      bool with_json = true, bool with_jobs = true) {
  // CLI11 keeps references to these fields and fills them during parse, so `options` and `global`
  // must outlive it. The commands all share the same two objects, which works because a run takes
  // just one command.
  command
      .add_option("--format", options.format,
                  "Read every file as this format (default: judged from the content)")
      ->check(CLI::IsMember({"msg", "eml", "tnef"}));
  if (with_json) command.add_flag("--json", options.json, "Write JSON (one object a file)");
  command
      .add_option("--ansi-codepage", global.ansi_codepage,
                  "The library's 8-bit text encoding: attachment file names and the text "
                  "read from .eml files (default 65001, UTF-8)")
      ->check(CLI::Range(1u, 65535u));
  command
      .add_option("--fallback-codepage", global.fallback_codepage,
                  "The code page of 8-bit text in .msg and TNEF files that name none "
                  "(default 1252)")
      ->check(CLI::Range(1u, 65535u));
  // A command without these options keeps the defaults of CommonOptions: one job and no walking of
  // directories.
  if (with_jobs) {
    command
        .add_option("-j,--jobs", options.jobs, "Read N files in parallel (output stays in order)")
        ->check(CLI::Range(1, 256));
    command.add_flag("-r,--recursive", options.recursive,
                     "Walk directories (files sorted by path)");
  }
}

// Gives the check of --embedded the names it accepts, taken from the format registry, so the two
// cannot drift apart.
std::vector<std::string> FormatNames(std::span<const kx::OutputFormat> formats) {
  std::vector<std::string> names;
  for (const kx::OutputFormat format : formats) {
    names.emplace_back(kx::OutputFormatInfoOf(format).name);
  }
  return names;
}

// "The format to write:" and a line for each format: its name and description.
std::string ConvertTargetHelp(std::span<const kx::OutputFormat> formats) {
  std::string help = "The format to write:";
  for (const kx::OutputFormat format : formats) {
    const kx::OutputFormatInfo& info = kx::OutputFormatInfoOf(format);
    std::string name(info.name);
    // Pads each name to six columns to line up the descriptions, and leaves at least one space
    // after a longer one: "msg" grows to 6 characters, a name of six letters to 7.
    name.resize(std::max<size_t>(name.size() + 1, 6), ' ');
    help += "\n  " + name + std::string(info.description);
  }
  return help;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the parser is built and before a file is read, so the heap settings hold from the
  // first load on.
  kx::cli::KeepFreedMemoryForTheNextFile();
  CLI::App app{"lodrix - read Outlook .msg, TNEF (winmail.dat) and MIME .eml messages"};
  app.set_version_flag("--version", std::string("lodrix ") + kx::LibraryVersion());
  // Exactly one command must be given. The chain of parsed() tests at the end relies on this.
  app.require_subcommand(1);
  app.footer("Exit status: 0 all files read (and written), 1 at least one failed, 2 usage error.");

  Global global;
  CommonOptions common;

  // `show` and the other command pointers are kept to ask after parsing which command was given;
  // `app` owns the objects.
  CLI::App* show = app.add_subcommand("show", "Show the well-known fields of each message");
  show->add_option("files", common.paths, "Message files (directories with -r)")->required();
  show->add_flag("--warnings", common.warnings,
                 "List what the reader skipped or salvaged in a damaged file");
  AddCommonOptions(*show, common, global);

  kx::cli::PropsOptions props;
  CLI::App* props_command =
      app.add_subcommand("props", "List every property of each message, nested as stored");
  props_command->add_option("files", common.paths, "Message files (directories with -r)")
      ->required();
  props_command->add_flag("--full", props.full, "Print long values whole");
  props_command->add_flag("--warnings", common.warnings,
                          "List what the reader skipped or salvaged in a damaged file");
  AddCommonOptions(*props_command, common, global);

  kx::cli::AttachmentsOptions attachments;
  CLI::App* attachments_command = app.add_subcommand(
      "attachments", "List the attachments of each message, or save them with -o");
  attachments_command->add_option("files", common.paths, "Message files (directories with -r)")
      ->required();
  // Left out, the folder stays empty, which makes the command list the attachments instead of
  // saving them.
  attachments_command->add_option("-o,--output", attachments.output_directory,
                                  "Save every attachment into this folder");
  // Has no meaning without a folder to save into, hence the need for --output. get_option throws
  // for an option that is not registered yet, so --output has to be added before this.
  attachments_command
      ->add_flag("--force", attachments.force,
                 "Replace existing files instead of adding \" (1)\" to the name")
      ->needs(attachments_command->get_option("--output"));
  // Parsed as text and turned into the enum value after parsing. The initial value must agree with
  // the default named in the help text.
  std::string embedded = "msg";
  attachments_command
      ->add_option("--embedded", embedded,
                   "Save embedded messages as " +
                       kx::cli::OutputFormatList(kx::cli::kEmbeddedFormats, ", ", " or ") +
                       " files (default msg)")
      ->check(CLI::IsMember(FormatNames(kx::cli::kEmbeddedFormats)))
      ->needs(attachments_command->get_option("--output"));
  AddCommonOptions(*attachments_command, common, global);

  // One variable for each flag; with none of them set the plain text is printed.
  bool text = false, html = false, rtf = false;
  kx::cli::BodyOptions body_options;
  CLI::App* body = app.add_subcommand("body", "Print one body of a message in UTF-8");
  // The path goes into the same vector the other commands use, but expected(1) limits it to a
  // single file.
  body->add_option("file", common.paths, "Message file")->required()->expected(1);
  CLI::Option* text_flag = body->add_flag("--text", text, "The plain-text body (default)");
  CLI::Option* html_flag = body->add_flag("--html", html, "The HTML body");
  CLI::Option* rtf_flag = body->add_flag("--rtf", rtf, "The RTF body (decompressed)");
  // CLI11 records an exclusion on both options, so these three calls cover each pair among the
  // flags.
  text_flag->excludes(html_flag)->excludes(rtf_flag);
  html_flag->excludes(rtf_flag);
  body->add_flag("--from-rtf", body_options.from_rtf, "Render the text or HTML from the RTF body")
      ->excludes(rtf_flag);
  // Kept in a variable because --allow-remote has to exclude it.
  CLI::Option* raw_flag =
      body->add_flag("--raw", body_options.raw,
                     "HTML: print the body as stored, not cleaned (it may run scripts and "
                     "load remote content where a browser opens it)")
          ->needs(html_flag);
  // Applies to the cleaned HTML only, so it requires --html and cannot be combined with --raw,
  // which prints the body without cleaning.
  body->add_flag("--allow-remote", body_options.allow_remote,
                 "HTML: keep remote images in the cleaned body (opening it tells the sender)")
      ->needs(html_flag)
      ->excludes(raw_flag);
  // This command prints one body of one file, so --json, --jobs and --recursive are not offered.
  AddCommonOptions(*body, common, global, false, false);

  kx::cli::ConvertOptions convert;
  // The command's description, the help of --to and the hint beside it are all built from this
  // list, so a format added to the registry shows up in them without a change here.
  const std::vector<kx::OutputFormat> targets = kx::cli::ConvertTargets();
  CLI::App* convert_command = app.add_subcommand(
      "convert",
      "Write each message in another format: " + kx::cli::OutputFormatList(targets, ", ", " or ") +
          " (DIR/<name>.<format>; never replaces a file unless --force)");
  convert_command->add_option("files", common.paths, "Message files (directories with -r)")
      ->required();
  std::string to;
  // CLI11 takes an empty string from the validator as accepted and any other text as the error to
  // report, which is just what CheckConvertTarget returns. The second argument is the hint shown
  // in the help, such as "msg|eml".
  convert_command->add_option("--to", to, ConvertTargetHelp(targets))
      ->required()
      ->check(CLI::Validator(kx::cli::CheckConvertTarget,
                             kx::cli::OutputFormatList(targets, "|", "|")));
  // capture_default_str copies the value the variable holds now, so the help shows the default set
  // in ConvertOptions.
  convert_command
      ->add_option("-o,--output", convert.output_directory,
                   "Write the files into this folder (made when missing; with -r the "
                   "sub-folders below each given folder are kept)")
      ->capture_default_str();
  convert_command->add_flag("--reduced", convert.reduced,
                            "msg: write only the well-known properties (default: every property)");
  convert_command->add_flag("--uncompressed-rtf", convert.uncompressed_rtf,
                            "msg: write RTF bodies uncompressed (\"MELA\"), not compressed "
                            "as Outlook writes them");
  convert_command->add_flag("--all-properties", convert.all_properties,
                            "txt, html, xml: list every property of the message after its "
                            "fields");
  convert_command->add_flag("--allow-remote", convert.allow_remote,
                            "html: keep the body's remote images (opening the page tells the "
                            "sender); scripts never run");
  convert_command->add_flag("--force", convert.force, "Replace existing files");
  AddCommonOptions(*convert_command, common, global);

  kx::cli::BenchOptions bench;
  CLI::App* bench_command =
      app.add_subcommand("bench", "Measure load speed per format (files read into memory first)");
  bench_command->add_option("paths", common.paths, "Files and directories (walked)")->required();
  // A lower bound of 1 rules out a run without a timed pass.
  bench_command->add_option("--repeat", bench.repeat, "Timed passes over the files")
      ->check(CLI::Range(1, 1000000));
  AddCommonOptions(*bench_command, common, global);

  // CLI11 also throws for --help and --version. app.exit prints the fitting text and returns 0 for
  // those two; its various error codes are all folded into the single usage status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are successful exits; every other parse error is a usage error.
    return app.exit(e) == 0 ? kx::cli::kExitOk : kx::cli::kExitUsage;
  }

  // The range check admits any number from 1 to 65535, so whether such a code page exists is known
  // only here. This has to come before the commands, which read their files with the setting, and
  // a refusal counts as a usage error.
  if (global.ansi_codepage != 0 && !kx::SetSystemAnsiCodePage(global.ansi_codepage)) {
    std::fprintf(stderr, "lodrix: code page %u is not available\n", global.ansi_codepage);
    return kx::cli::kExitUsage;
  }
  if (global.fallback_codepage != 0 && !kx::SetFallbackCodePage(global.fallback_codepage)) {
    std::fprintf(stderr, "lodrix: code page %u is not available\n", global.fallback_codepage);
    return kx::cli::kExitUsage;
  }

  if (show->parsed()) return kx::cli::RunShow(common);
  if (props_command->parsed()) return kx::cli::RunProps(common, props);
  if (attachments_command->parsed()) {
    // The check on the option admits only names taken from the registry, so there is a value to
    // dereference. CLI11 does not check the initial "msg", which therefore has to stay a name
    // ParseOutputFormat knows.
    attachments.embedded = *kx::ParseOutputFormat(embedded);  // checked while parsing
    return kx::cli::RunAttachments(common, attachments);
  }
  if (convert_command->parsed()) {
    // --to is required, so `to` cannot be empty here.
    convert.to = *kx::ParseOutputFormat(to);  // checked while parsing
    return kx::cli::RunConvert(common, convert);
  }
  if (body->parsed()) {
    // The exclusions above let at most one flag be set, so the order of the tests does not matter.
    // --text needs no test, as it gives the same result as no flag.
    body_options.kind = html  ? kx::cli::BodyKind::kHtml
                        : rtf ? kx::cli::BodyKind::kRtf
                              : kx::cli::BodyKind::kText;
    return kx::cli::RunBody(common, body_options);
  }
  if (bench_command->parsed()) return kx::cli::RunBench(common, bench);
  // Not reached while require_subcommand(1) stands and each command has its test above. A command
  // added without one would end here with the usage status instead of reporting success.
  return kx::cli::kExitUsage;
}
