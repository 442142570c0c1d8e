// The registry files: what is written reads back, damaged files give an error naming the
// file and line, lookups follow the search path, and updates from several processes at
// once lose nothing and never show a partial file.
#include "platform/automation/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/automation/scoped_registry.h"

namespace kx::ole {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::ScopedEnvironment;
using test::ScopedFolder;
using test::ScopedRegistry;

constexpr CLSID kFirstClsid = GuidLiteral("{11111111-2222-3333-4444-555555555501}");
constexpr CLSID kSecondClsid = GuidLiteral("{11111111-2222-3333-4444-555555555502}");
constexpr GUID kLibId = GuidLiteral("{11111111-2222-3333-4444-5555555555AA}");
// The text form of a class with kFirstClsid. It has no line break at its end, so each test adds
// the kind it wants.
constexpr char kValidClassLine[] =
    "class {11111111-2222-3333-4444-555555555501} Test.First Apartment /usr/lib/first.so";

// Binary mode keeps every byte, line ends included, so a test can compare a file exactly. A file
// that cannot be opened reads as empty text.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The stream is a temporary and closes at the end of the statement, so
// the text can be read back as soon as this returns.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A class of its own for each (writer, index), so concurrent writers never replace one
// another's entries.
ClassRegistration NumberedClass(uint32_t writer, uint32_t index) {
  ClassRegistration entry;
  entry.clsid = GuidLiteral("{00000000-0000-0000-0000-00000000CAFE}");
  // The writer goes into data1 and the index into data2: writer 2 with index 7 gives
  // {00000002-0007-0000-0000-00000000CAFE}. ReadersNeverSeeAPartialFile counts entries by data1,
  // and the cast below needs the index to stay under 65536.
  entry.clsid.data1 = writer;
  entry.clsid.data2 = static_cast<uint16_t>(index);
  entry.prog_id = "Test.Writer" + std::to_string(writer) + ".Class" + std::to_string(index);
  entry.threading_model = "Apartment";
  // The space is deliberate: the library path is the last field of a line and has to survive with
  // spaces in it.
  entry.library = "/opt/test/writer " + std::to_string(writer) + ".so";
  return entry;
}

// Runs `work` in a child process; the child's exit code says whether it went through.
pid_t RunInChild(const std::function<void()>& work) {
  // The child starts with a copy of the environment, so it works on the registry the test has set
  // up. It leaves through _exit, which runs no destructors and no exit handlers, so the copies of
  // the test's scoped objects clean up nothing that the parent still uses.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      // Nothing thrown may leave this block, or the child would unwind into the test runner and
      // carry on as a second copy of it. A failure reaches the parent only through the exit code.
      work();
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  return pid;
}

// Waits until the child ends. Both a non-zero exit code and an end by a signal count as failure.
bool ChildSucceeded(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Registry, WhatIsRegisteredReadsBackAndLooksUpByAnyCase) {
  ScopedRegistry registry;
  EXPECT_TRUE(ReadRegistryFile(registry.File()).classes.empty());  // no file yet: empty

  const std::vector<ClassRegistration> classes = {
      {kFirstClsid, "Test.First", "Apartment", "/opt/with space/first.so"},
      {kSecondClsid, "Test.Second", "Free", "/opt/second.so"}};
  // The two parts of a version are separate integers: this is major 2, minor 13, not a decimal
  // fraction.
  const std::vector<TypeLibRegistration> type_libs = {{kLibId, 2, 13, "/opt/with space/first.so"}};
  Register(classes, type_libs);

  const RegistryContents contents = ReadRegistryFile(registry.File());
  // Compares whole vectors, so the order of the entries has to come back as well as their fields,
  // including the path with a space.
  EXPECT_EQ(contents.classes, classes);
  EXPECT_EQ(contents.type_libs, type_libs);

  // ProgIDs are matched without regard to case, and the entry comes back as it was written.
  const auto by_prog_id = FindClassByProgId("test.FIRST");
  ASSERT_TRUE(by_prog_id);
  EXPECT_EQ(*by_prog_id, classes[0]);
  const auto by_clsid = FindClass(kSecondClsid);
  ASSERT_TRUE(by_clsid);
  EXPECT_EQ(by_clsid->prog_id, "Test.Second");
  // The lookup takes the major version alone and reports the minor one it finds, so 2 finds 2.13.
  // Another major version, as with 1 below, is no match.
  const auto type_lib = FindTypeLib(kLibId, 2);
  ASSERT_TRUE(type_lib);
  EXPECT_EQ(type_lib->minor_version, 13);
  EXPECT_FALSE(FindTypeLib(kLibId, 1));
  EXPECT_FALSE(FindClassByProgId("Test.Third"));
}

TEST(Registry, RegisteringAgainReplacesAndKeepsWhatAPersonWrote) {
  ScopedRegistry registry;
  // Mixes what an edited file may hold: a comment, an empty line, both CRLF and LF line ends, and
  // a last line with no line end at all.
  WriteText(registry.File(),
            "# kept: a note of the admin\r\n"
            "\n" +
                std::string(kValidClassLine) +
                "\r\n"
                "class {11111111-2222-3333-4444-555555555503} Test.Other Both /opt/other.so");

  // The same CLSID under a new ProgID and library replaces the old line; a new class with
  // the ProgID of another (case aside) replaces that one too.
  Register({{kFirstClsid, "Test.Renamed", "Apartment", "/opt/new.so"},
            {kSecondClsid, "TEST.OTHER", "Apartment", "/opt/second.so"}},
           {});
  const std::string text = ReadText(registry.File());
  EXPECT_NE(text.find("# kept: a note of the admin"), std::string::npos);
  const RegistryContents contents = ReadRegistryFile(registry.File());
  // Two and not three: the old Test.Other is gone although its CLSID ends in 503, because the new
  // class took its ProgID in other letter case.
  ASSERT_EQ(contents.classes.size(), 2u);
  EXPECT_EQ(contents.classes[0].prog_id, "Test.Renamed");
  EXPECT_EQ(contents.classes[1].prog_id, "TEST.OTHER");

  // Only the named class goes; the other class and the comment line stay in the file.
  Unregister({{kFirstClsid, "Test.Renamed", "Apartment", "/opt/new.so"}}, {});
  const RegistryContents after = ReadRegistryFile(registry.File());
  ASSERT_EQ(after.classes.size(), 1u);
  EXPECT_EQ(after.classes[0].clsid, kSecondClsid);
  EXPECT_NE(ReadText(registry.File()).find("# kept"), std::string::npos);
}

TEST(Registry, RegistrationMakesTheFolderAndUnregistrationMakesNothing) {
  ScopedFolder folder;
  const fs::path file = folder.Path() / "deep" / "er" / "registry";
  // Neither "deep" nor "er" exists yet, so the first registration has two folders to make.
  const ScopedEnvironment environment("LODRIX_REGISTRY", file.string());

  // With no file there is nothing to remove: the call returns without an error and without
  // creating the folder or a lock file in it.
  Unregister({{kFirstClsid, "Test.First", "Apartment", "/x.so"}}, {});
  EXPECT_FALSE(fs::exists(folder.Path() / "deep"));

  Register({{kFirstClsid, "Test.First", "Apartment", "/x.so"}}, {});
  EXPECT_EQ(ReadRegistryFile(file).classes.size(), 1u);
  // Only the registry and its lock file: no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST(Registry, RefusesToWriteWhatItCouldNotReadBack) {
  ScopedRegistry registry;
  // Each row spoils one field. A space ends the ProgID field, and a line break would start a new
  // entry. Spaces inside a path are allowed, as other tests here show, but one at its end is
  // refused.
  const std::vector<ClassRegistration> bad = {
      {kFirstClsid, "Has Space", "Apartment", "/x.so"},
      {kFirstClsid, "Test.First", "Sometimes", "/x.so"},
      {kFirstClsid, "Test.First", "Apartment", ""},
      {kFirstClsid, "Test.First", "Apartment", "/x\n.so"},
      {kFirstClsid, "Test.First", "Apartment", "/x.so "},
  };
  for (const ClassRegistration& entry : bad) {
    EXPECT_THROW(Register({entry}, {}), ERegistryError) << entry.prog_id << entry.library;
  }
  // The check comes before any writing, so a refused entry does not even leave an empty file.
  EXPECT_FALSE(fs::exists(registry.File()));
}

struct DamagedLine {
  std::string name;  // of the test case
  // Becomes the third line of the file. It is a std::string because one case holds a zero byte,
  // which would cut a C string short.
  std::string line;
  std::string reason;  // a piece of the message
};

// Test names carry the printed parameter: the case's name keeps them the same every build.
void PrintTo(const DamagedLine& damaged, std::ostream* out) { *out << damaged.name; }

// Adds nothing of its own: it only hands each damaged line to the test as its parameter.
class DamagedRegistry : public ::testing::TestWithParam<DamagedLine> {};

TEST_P(DamagedRegistry, NamesFileAndLineAndIsNotOverwritten) {
  ScopedRegistry registry;
  const std::string text =
      "# a comment\n" + std::string(kValidClassLine) + "\n" + GetParam().line + "\nclass\n";
  WriteText(registry.File(), text);

  const std::string expected =
      "Registry file \"" + registry.File().string() + "\", line 3: " + GetParam().reason;
  try {
    ReadRegistryFile(registry.File());
    // Quotes 80 characters at most, as one of the cases is a line of more than 20000.
    ADD_FAILURE() << "no error for " << GetParam().line.substr(0, 80);
  } catch (const ERegistryError& error) {
    // Compares only the start of the message, so a row may give just the first words of its reason
    // and leave the rest open.
    EXPECT_EQ(error.Message().substr(0, expected.size()), expected) << error.Message();
  }
  // Lookups stop at the damaged file, even for a name on a line before the damage.
  EXPECT_THROW(FindClassByProgId("Test.First"), ERegistryError);
  // An update would lose the damaged line: it refuses and leaves the file as it was.
  EXPECT_THROW(Register({{kSecondClsid, "Test.Second", "Apartment", "/x.so"}}, {}), ERegistryError);
  // Compares the bytes, so a refused update may not even tidy the lines it understood.
  EXPECT_EQ(ReadText(registry.File()), text);
}

// Some rows sit just past a limit: 65536 is one more than 16 bits hold, and the overlong line has
// 20006 bytes against 8192 allowed. The zero byte row needs the "s" suffix, since a plain literal
// would end at the zero. In the last row 500 braces come back as the first 60 and "...", which
// keeps messages short whatever the file holds.
INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedRegistry,
    ::testing::Values(
        DamagedLine{"ShortClsid", "class {1234} Test.A Apartment /x.so",
                    "malformed CLSID \"{1234}\""},
        DamagedLine{"BadHexDigit",
                    "class {11111111-2222-3333-4444-55555555550G} Test.A Apartment /x.so",
                    "malformed CLSID"},
        DamagedLine{"ProgIdStartsWithDigit",
                    "class {11111111-2222-3333-4444-555555555501} 9Test Apartment /x.so",
                    "malformed ProgID \"9Test\""},
        DamagedLine{"UnknownThreadingModel",
                    "class {11111111-2222-3333-4444-555555555501} Test.A Sometimes /x.so",
                    "unknown threading model \"Sometimes\""},
        DamagedLine{"ClassWithoutLibrary",
                    "class {11111111-2222-3333-4444-555555555501} Test.A Apartment",
                    "expected \"class {CLSID} ProgID ThreadingModel library\""},
        DamagedLine{"ControlCharacterInPath",
                    "class {11111111-2222-3333-4444-555555555501} Test.A Apartment /x\x01.so",
                    "malformed library path"},
        DamagedLine{"VersionWithoutMinor", "typelib {11111111-2222-3333-4444-5555555555AA} 1 /x.so",
                    "malformed version \"1\""},
        DamagedLine{"VersionOutOfRange",
                    "typelib {11111111-2222-3333-4444-5555555555AA} 1.65536 /x.so",
                    "malformed version"},
        DamagedLine{"NegativeVersion", "typelib {11111111-2222-3333-4444-5555555555AA} -1.0 /x.so",
                    "malformed version"},
        DamagedLine{"TypeLibWithoutVersion", "typelib {11111111-2222-3333-4444-5555555555AA}",
                    "expected \"typelib"},
        DamagedLine{"MalformedLibId", "typelib nonsense 1.0 /x.so", "malformed LIBID \"nonsense\""},
        DamagedLine{"UnknownEntry", "server {11111111-2222-3333-4444-555555555501} /x.so",
                    "unknown entry \"server\""},
        DamagedLine{"ZeroByte", "class {11111111-2222-3333-4444-555555555501} Test.A\0 A /x"s,
                    "holds a zero byte"},
        DamagedLine{"OverlongLine", "class " + std::string(20000, 'x'), "longer than 8192 bytes"},
        // An error quotes a bounded piece of what it found.
        DamagedLine{"LongTokenQuotedInPart",
                    "class " + std::string(500, '{') + " Test.A Apartment /x.so",
                    "malformed CLSID \"" + std::string(60, '{') + "...\""}),
    [](const ::testing::TestParamInfo<DamagedLine>& info) { return info.param.name; });

TEST(Registry, AFileThatCannotBeReadIsAnError) {
  ScopedFolder folder;
  // A missing file reads as an empty registry, but a path that exists and cannot be read as a file
  // is an error, and the message has to name it.
  try {
    ReadRegistryFile(folder.Path());  // a folder
    ADD_FAILURE() << "no error";
  } catch (const ERegistryError& error) {
    EXPECT_NE(error.Message().find(folder.Path().string()), std::string::npos);
  }
}

// Sets up a search path without LODRIX_REGISTRY: the user's file under a private
// XDG_CONFIG_HOME (and HOME), the system file of this build's runtime.
class RegistrySearch : public ::testing::Test {
 protected:
  // Declared first because config_ and home_ build their values from its path. Members are
  // destroyed in reverse order, so the folder also outlives the environment settings that point
  // into it.
  ScopedFolder folder_;
  // Has to be absent for these tests, since this variable replaces the whole search path when it
  // is set.
  ScopedEnvironment no_registry_{"LODRIX_REGISTRY", std::nullopt};
  ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_.Path() / "config").string()};
  ScopedEnvironment home_{"HOME", (folder_.Path() / "home").string()};
};

TEST_F(RegistrySearch, UserFileFollowsXdgElseHome) {
  EXPECT_EQ(UserRegistryFile(), folder_.Path() / "config" / "lodrix" / "registry");
  {
    // A relative folder would change its meaning with the working directory, so the lookup falls
    // back to .config under HOME, the same as when the variable is not set.
    const ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/config");  // to be ignored
    EXPECT_EQ(UserRegistryFile(), folder_.Path() / "home" / ".config" / "lodrix" / "registry");
  }
  const ScopedEnvironment no_config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(UserRegistryFile(), folder_.Path() / "home" / ".config" / "lodrix" / "registry");
}

TEST_F(RegistrySearch, SystemFileLiesInThePrefixOfTheRuntime) {
  // Takes the path apart from its end: "registry" in "lodrix" in "etc". What remains above these
  // three is the prefix.
  const fs::path system = SystemRegistryFile();
  EXPECT_EQ(system.filename(), "registry");
  EXPECT_EQ(system.parent_path().filename(), "lodrix");
  EXPECT_EQ(system.parent_path().parent_path().filename(), "etc");
  // <prefix>/<libdir>/liblodrix-automation.so: the prefix holds the runtime.
  const fs::path prefix = system.parent_path().parent_path().parent_path();
  // Made absolute and normalized first, because the comparison below works on the text of the
  // paths and does not look at the disk.
  const fs::path runtime = fs::absolute(LODRIX_AUTOMATION_LIBRARY).lexically_normal();
  // A runtime inside the prefix gives a path going down: /a/lib/x.so seen from /a is lib/x.so. One
  // outside starts with "..", as /b/x.so gives ../b/x.so, and an empty result means that no
  // relative path exists.
  const auto relative = runtime.lexically_relative(prefix);
  EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << runtime << " " << prefix;

  // The order matters: the user's file comes first, so its entries win over those of the system
  // file.
  EXPECT_EQ(RegistrySearchPath(), (std::vector<fs::path>{UserRegistryFile(), system}));
  const ScopedEnvironment only("LODRIX_REGISTRY", "/somewhere/registry");
  EXPECT_EQ(RegistrySearchPath(), std::vector<fs::path>{"/somewhere/registry"});
}

TEST_F(RegistrySearch, RegistrationTargetIsTheEnvironmentElseTheSetFileElseTheUsers) {
  EXPECT_EQ(RegistrationTarget(), UserRegistryFile());
  // The chosen file is remembered by the process, not by the fixture. It has to be set back to
  // nullopt at the end, or later tests would register into a folder that is gone.
  SetRegistrationTarget(folder_.Path() / "chosen");
  EXPECT_EQ(RegistrationTarget(), folder_.Path() / "chosen");
  {
    // The environment variable wins even over a file chosen by the program, and the choice is not
    // lost by it.
    const ScopedEnvironment only("LODRIX_REGISTRY", "/somewhere/registry");
    EXPECT_EQ(RegistrationTarget(), "/somewhere/registry");
  }
  SetRegistrationTarget(std::nullopt);
  EXPECT_EQ(RegistrationTarget(), UserRegistryFile());
}

TEST_F(RegistrySearch, UserRegistrationShadowsTheSystemOne) {
  // The system file of this build tree (<build>/platform/etc/lodrix/registry), written
  // with names no other test uses and emptied again at the end.
  const fs::path system = SystemRegistryFile();
  const ClassRegistration system_shadowed{GuidLiteral("{5E5E5E5E-0000-0000-0000-000000000001}"),
                                          "LodrixSearchTest.Shadowed", "Apartment",
                                          "/system/lib.so"};
  const ClassRegistration system_only{GuidLiteral("{5E5E5E5E-0000-0000-0000-000000000002}"),
                                      "LodrixSearchTest.SystemOnly", "Apartment", "/system/lib.so"};
  // Has the ProgID of system_shadowed but a CLSID of its own. A search by ProgID therefore stops
  // at this one, while a search by the system CLSID passes the user's file and still finds the
  // system entry.
  const ClassRegistration user{GuidLiteral("{5E5E5E5E-0000-0000-0000-000000000003}"),
                               "LodrixSearchTest.Shadowed", "Apartment", "/user/lib.so"};
  const TypeLibRegistration system_type_lib{kLibId, 7, 0, "/system/lib.so"};
  // Both files are filled through Register itself, by switching the target between them.
  SetRegistrationTarget(system);
  Register({system_shadowed, system_only}, {system_type_lib});
  SetRegistrationTarget(std::nullopt);
  Register({user}, {});  // the user's file
  ASSERT_TRUE(fs::exists(UserRegistryFile()));

  // The results are only stored here. An ASSERT that failed at this point would leave the test
  // before the system file is cleaned up, so the checks wait until after that.
  const auto shadowed = FindClassByProgId("LodrixSearchTest.Shadowed");
  const auto from_system = FindClassByProgId("LodrixSearchTest.SystemOnly");
  const auto system_clsid = FindClass(system_shadowed.clsid);  // the CLSID the user's hides
  const auto type_lib = FindTypeLib(kLibId, 7);

  // A damaged user file stops the search before the system file.
  WriteText(UserRegistryFile(), "class nonsense\n");
  EXPECT_THROW(FindClassByProgId("LodrixSearchTest.SystemOnly"), ERegistryError);

  // The target has to be the system file again: the user's file is damaged by now, and an update
  // of it would be refused.
  SetRegistrationTarget(system);
  Unregister({system_shadowed, system_only}, {system_type_lib});
  SetRegistrationTarget(std::nullopt);
  // Removes the file only when no class or type library is left, so entries that something else
  // registered in this build tree are kept.
  if (ReadRegistryFile(system).classes.empty() && ReadRegistryFile(system).type_libs.empty()) {
    fs::remove(system);
    fs::remove(system.string() + ".lock");
  }

  // Checked together before the four results are dereferenced.
  ASSERT_TRUE(shadowed && from_system && system_clsid && type_lib);
  EXPECT_EQ(*shadowed, user);
  EXPECT_EQ(*from_system, system_only);
  EXPECT_EQ(*system_clsid, system_shadowed);
  EXPECT_EQ(*type_lib, system_type_lib);
}

TEST(RegistryUpdate, TwoProcessesRegisteringAtOnceLoseNothing) {
  ScopedRegistry registry;
  constexpr uint32_t kPerWriter = 40;
  std::vector<pid_t> writers;
  for (uint32_t writer = 1; writer <= 2; ++writer) {
    // Both children are started before either is waited for, so that their updates overlap.
    writers.push_back(RunInChild([writer] {
      for (uint32_t index = 0; index < kPerWriter; ++index)
        Register({NumberedClass(writer, index)}, {});  // one read-modify-write each
    }));
  }
  for (const pid_t pid : writers) EXPECT_TRUE(ChildSucceeded(pid));

  const RegistryContents contents = ReadRegistryFile(registry.File());
  // Expects 80 entries. If one process wrote back a state it had read before the other's update,
  // that update would vanish and the count would fall short.
  EXPECT_EQ(contents.classes.size(), 2 * kPerWriter);
  for (uint32_t writer = 1; writer <= 2; ++writer) {
    for (uint32_t index = 0; index < kPerWriter; ++index) {
      const auto found = FindClass(NumberedClass(writer, index).clsid);
      ASSERT_TRUE(found) << writer << "/" << index;
      EXPECT_EQ(*found, NumberedClass(writer, index));
    }
  }
}

TEST(RegistryUpdate, ReadersNeverSeeAPartialFile) {
  ScopedRegistry registry;
  // Each writer adds and removes a batch of classes in one update; a reader must find a
  // whole file with all of a batch or none of it, however the updates fall.
  constexpr uint32_t kBatch = 25;
  // A writer makes 121 updates: 60 rounds of adding and removing, and one last registration.
  constexpr int kRounds = 60;
  const auto batch = [](uint32_t writer) {
    std::vector<ClassRegistration> classes;
    for (uint32_t index = 0; index < kBatch; ++index)
      classes.push_back(NumberedClass(writer, index));
    return classes;
  };
  // Marks a whole file. Without it, an empty or missing file would pass as a state with none of
  // the batches in it. Its data1 is 99, so it is not counted for either writer.
  Register({NumberedClass(99, 0)}, {});  // a file is there from the start
  std::vector<pid_t> writers;
  for (uint32_t writer = 1; writer <= 2; ++writer) {
    writers.push_back(RunInChild([&, writer] {
      for (int round = 0; round < kRounds; ++round) {
        Register(batch(writer), {});
        Unregister(batch(writer), {});
      }
      // Ends with the batch registered, so the final content is known however the rounds fell.
      Register(batch(writer), {});
    }));
  }

  int reads = 0;
  int finished = 0;
  // A child can be waited for only once, so those already collected are marked and skipped.
  std::vector<bool> done(writers.size(), false);
  while (finished < static_cast<int>(writers.size())) {
    const RegistryContents contents = ReadRegistryFile(registry.File());  // never throws
    ++reads;
    // Indexed by writer number, 1 or 2; index 0 stays unused.
    size_t counts[3] = {0, 0, 0};
    bool anchor = false;
    for (const ClassRegistration& entry : contents.classes) {
      if (entry.clsid.data1 <= 2) ++counts[entry.clsid.data1];
      anchor = anchor || entry == NumberedClass(99, 0);
    }
    ASSERT_TRUE(anchor) << "read " << reads;
    for (int writer = 1; writer <= 2; ++writer)
      ASSERT_TRUE(counts[writer] == 0 || counts[writer] == kBatch) << counts[writer];
    for (size_t i = 0; i < writers.size(); ++i) {
      int status = 0;
      // WNOHANG returns 0 while the child still runs, so the loop goes straight back to reading
      // and keeps reading for as long as either writer is at work.
      if (!done[i] && ::waitpid(writers[i], &status, WNOHANG) == writers[i]) {
        done[i] = true;
        ++finished;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
    }
  }
  // Two batches of 25 and the class that was there from the start make 51.
  EXPECT_EQ(ReadRegistryFile(registry.File()).classes.size(), 2 * kBatch + 1);
}

}  // namespace
}  // namespace kx::ole
