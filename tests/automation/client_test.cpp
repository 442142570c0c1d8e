// The client side over real server libraries: the test server (libkx_test_server.so) and
// liblodrix.so, found through a registry file of the test's own; lodrix-regsvr; and what
// liblodrix.so shows its host.
#include "platform/automation/client.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/automation/auto_object.h"
#include "platform/automation/error_info.h"
#include "platform/automation/registry.h"
#include "server/Lodrix_TLB.h"
#include "tests/automation/scoped_registry.h"
#include "tests/automation/test_server/calculator.h"

namespace kx::ole {
namespace {

namespace fs = std::filesystem;
using test::ScopedRegistry;
using testing::kCalculatorClsid;
using testing::kCalculatorLibId;
using testing::kCalculatorProgId;

// Enters the class and its type library under one library path. Tests pass another path to point
// the same ids at a file that is missing or is no server. A later call in the same test replaces
// the path of the earlier one. Create the ScopedRegistry first, so that the entries go to the
// test's own file.
void RegisterTestServer(const std::string& library = LODRIX_TEST_SERVER) {
  Register({{kCalculatorClsid, kCalculatorProgId, "Apartment", library}},
           {{kCalculatorLibId, 1, 0, library}});
}

// Reading the error information also takes it away, so call this once for each failure. With no
// error left it gives an empty string, in which a search for a non-empty text fails.
std::string ErrorDescription() {
  const std::optional<ErrorInfo> info = GetErrorInfo();
  return info ? Utf16ToUtf8(info->description) : std::string();
}

// Inside single quotes a POSIX shell takes every character literally except the quote itself. That
// one is written by closing the quotes, adding an escaped quote and opening them again: a'b
// becomes 'a'\''b'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit code stays -1 when the pipe could not be opened or the command was ended by a signal,
// so neither case can pass for a normal exit.
struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Runs the words through the shell with each one quoted, so paths with spaces stay whole, and
// returns once the command has ended.
CommandResult RunCommand(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& arg : args) command += ShellQuote(arg) + " ";
  // Appended without quotes so that the shell reads it as a redirection. Error messages then land
  // in the output, where the tests look for them.
  command += "2>&1";
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // The pipe is read to its end first, so the command can finish writing before it is closed.
  // pclose gives a wait status, not an exit code, which is why the macros unpack it. A shell that
  // cannot find the command exits with 127.
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Covers each way to ask for a class: by ProgID, by CLSID text, by CLSID and through AutoObject.
// The test server is registered, so the failures come from the names asked for and not from an
// empty registry.
TEST(Client, AnUnregisteredNameGivesClassNotRegistered) {
  ScopedRegistry registry;
  RegisterTestServer();

  // Starts as a valid id so that the null check below proves the failed lookup cleared it.
  CLSID clsid = kCalculatorClsid;
  EXPECT_EQ(CLSIDFromProgID(u"LodrixTest.Nothing", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(clsid.IsNull());
  EXPECT_NE(ErrorDescription().find("LodrixTest.Nothing"), std::string::npos);
  // An empty name and one with a letter outside ASCII must fail as unknown names too, the second
  // although it differs from a registered name by that letter alone.
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"LodrixTest.Calculatör", &clsid), REGDB_E_CLASSNOTREG);

  ComPtr<IDispatch> object;
  EXPECT_EQ(CreateObject(u"LodrixTest.Nothing", &object), REGDB_E_CLASSNOTREG);
  // This id is well formed but registered nowhere; the next one has the braces but is no id. Both
  // give the same code as an unknown ProgID.
  EXPECT_EQ(CreateObject(u"{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7AFF}", &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CreateObject(u"{not a clsid}", &object), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(object);
  // Any non-null address will do: the check after the call shows that a failure sets the result to
  // null.
  void* raw = &object;
  EXPECT_EQ(
      CreateInstance(GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7AFF}"), IDispatch::kIID, &raw),
      REGDB_E_CLASSNOTREG);
  EXPECT_EQ(raw, nullptr);
  try {
    // AutoObject reports failure by throwing, so reaching the next line means that no error came.
    // The exception carries the same code that the plain functions return.
    AutoObject::Create("LodrixTest.Nothing");
    ADD_FAILURE() << "no error";
  } catch (const EDispatchError& error) {
    EXPECT_EQ(error.Code(), REGDB_E_CLASSNOTREG);
  }
}

TEST(Client, ADamagedRegistryLeavesItsReasonForTheCaller) {
  ScopedRegistry registry;
  std::ofstream(registry.File()) << "# fine\nclass {6A1E3C55} LodrixTest.Calculator Apartment /x\n";
  const std::string where = "Registry file \"" + registry.File().string() + "\", line 2";

  CLSID clsid;
  // The codes are the ordinary "not registered" ones, so a caller can learn of the damage from the
  // error text alone. The text is read after each of the three calls because reading takes it
  // away.
  EXPECT_EQ(CLSIDFromProgID(u"LodrixTest.Calculator", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_NE(ErrorDescription().find(where), std::string::npos);
  void* raw = nullptr;
  EXPECT_EQ(CreateInstance(kCalculatorClsid, IDispatch::kIID, &raw), REGDB_E_CLASSNOTREG);
  EXPECT_NE(ErrorDescription().find(where), std::string::npos);
  ComPtr<ITypeLib> type_lib;
  EXPECT_EQ(LoadRegTypeLib(kCalculatorLibId, 1, &type_lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_NE(ErrorDescription().find(where), std::string::npos);
}

TEST(Client, CreatesByProgIdAndByClsidText) {
  ScopedRegistry registry;
  RegisterTestServer();

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"lodrixtest.CALCULATOR", &clsid), S_OK);  // any case
  EXPECT_EQ(clsid, kCalculatorClsid);

  // The last two spellings are the same id in upper and lower case. Adding 2 and 3 shows that each
  // name leads to a working object.
  for (const std::u16string name :
       {u"LodrixTest.Calculator", u"{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7A03}",
        u"{6a1e3c55-0b7d-4e3b-9c1a-3f2d1b8e7a03}"}) {
    ComPtr<IDispatch> object;
    ASSERT_EQ(CreateObject(name, &object), S_OK) << Utf16ToUtf8(name) << ErrorDescription();
    const AutoObject calculator(object);
    EXPECT_EQ(calculator.Call("Add", {OleVariant(2), OleVariant(3)}).ToInt32(), 5);
  }
  // The object answers for the interfaces it has and no other.
  void* raw = nullptr;
  ASSERT_EQ(CreateInstance(kCalculatorClsid, testing::kCalculatorIid, &raw), S_OK);
  // The call returned a pointer that already owns a reference. Attach takes it over without adding
  // another and Reset gives it up, so nothing leaks and the library is not held.
  ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(raw)).Reset();
  // Here raw still has the address of the object just released, so the null check that follows
  // proves that the refused request overwrote it.
  EXPECT_EQ(CreateInstance(kCalculatorClsid, ITypeLib::kIID, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
}

TEST(Client, LoadsALibraryOnceAndUnloadsItWhenTheLastObjectGoes) {
  ScopedRegistry registry;
  RegisterTestServer();
  // Drops libraries that earlier tests left idle, so the count taken next is a true baseline. The
  // checks compare with that baseline because other libraries may stay loaded.
  FreeUnusedLibraries();
  const size_t before = LoadedLibraryCount();

  AutoObject first = AutoObject::Create("LodrixTest.Calculator");
  AutoObject second = AutoObject::Create("LodrixTest.Calculator");
  // Two objects of one class add one library, not two.
  EXPECT_EQ(LoadedLibraryCount(), before + 1);
  // The child was never created through the client functions, so the library's own count of live
  // objects has to cover it. Unloading too early would leave the child's code unmapped.
  AutoObject child = first.GetObject("Child");  // made inside the library
  first = AutoObject();

  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before + 1);  // objects are alive
  // Dropping the last object does not unload anything by itself; the count is checked after
  // FreeUnusedLibraries, which asks for it.
  second = AutoObject();
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before + 1);  // the child still is
  EXPECT_EQ(child.Call("Add", {OleVariant(1), OleVariant(1)}).ToInt32(), 2);
  child = AutoObject();
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before);

  // And it loads again when asked.
  EXPECT_EQ(AutoObject::Create("LodrixTest.Calculator").Get("Name").ToText(), u"calculator");
  // The object in the statement above was a temporary and is gone by now, so its library can be
  // unloaded again.
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before);
}

// Here no object of the server exists. The type library pointer alone has to keep the library
// loaded, since the description it reads lives inside.
TEST(Client, TypeInformationKeepsItsLibraryLoaded) {
  ScopedRegistry registry;
  RegisterTestServer();
  FreeUnusedLibraries();
  const size_t before = LoadedLibraryCount();

  ComPtr<ITypeLib> type_lib;
  ASSERT_EQ(LoadRegTypeLib(kCalculatorLibId, 1, &type_lib), S_OK) << ErrorDescription();
  LibAttr attr;
  ASSERT_EQ(type_lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr.libid, kCalculatorLibId);
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before + 1);
  type_lib.Reset();
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), before);

  // Version 1 is registered and version 2 is asked for, so the major version has to match as well
  // as the id.
  EXPECT_EQ(LoadRegTypeLib(kCalculatorLibId, 2, &type_lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(type_lib);
  // A stale entry naming a library that holds another type library.
  const GUID other = GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7AEE}");
  // The library named here does load, but its type library has another id. The code is the same as
  // for a missing entry, so the text is what tells the two apart.
  Register({}, {{other, 1, 0, LODRIX_TEST_SERVER}});
  EXPECT_EQ(LoadRegTypeLib(other, 1, &type_lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_NE(ErrorDescription().find("does not hold"), std::string::npos);
}

TEST(Client, LibrariesThatDoNotLoadOrLackTheExportsAreRefused) {
  ScopedRegistry registry;
  // A path inside the test's own folder, where nothing creates such a file.
  const fs::path missing = registry.Folder() / "no-such-library.so";
  RegisterTestServer(missing.string());
  void* raw = nullptr;
  EXPECT_EQ(CreateInstance(kCalculatorClsid, IDispatch::kIID, &raw), CO_E_DLLNOTFOUND);
  EXPECT_NE(ErrorDescription().find(missing.string()), std::string::npos);

  // Taken after the failed load, so the comparison below covers just the library that loads and is
  // then refused.
  const size_t before = LoadedLibraryCount();
  RegisterTestServer(LODRIX_AUTOMATION_LIBRARY);  // a library, but no server
  // A file that loads but has no entry point gives a different code from a file that cannot be
  // loaded, and the text names the export that was looked for.
  EXPECT_EQ(CreateInstance(kCalculatorClsid, IDispatch::kIID, &raw), CO_E_ERRORINDLL);
  EXPECT_NE(ErrorDescription().find("DllGetClassObject"), std::string::npos);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(LoadedLibraryCount(), before);  // nothing kept of it

  // A server asked for a class it does not have says so itself.
  Register({{GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7ABB}"), "LodrixTest.Stranger",
             "Apartment", LODRIX_TEST_SERVER}},
           {});
  // The code differs from REGDB_E_CLASSNOTREG: the registry entry is found and the library loads,
  // and it is the server that turns down the id.
  ComPtr<IDispatch> object;
  EXPECT_EQ(CreateObject(u"LodrixTest.Stranger", &object), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(LodrixServer, ExportsTheServerEntryPointsAndNothingElse) {
  // Lists the dynamic symbols that the library itself defines, which leaves out those it merely
  // imports.
  const CommandResult nm = RunCommand({"nm", "-D", "--defined-only", LODRIX_SERVER_LIBRARY});
  // The shell's code for a command it cannot find. Any other non-zero code is a real failure and
  // is caught by the next line.
  if (nm.exit_code == 127) GTEST_SKIP() << "nm is not installed";
  ASSERT_EQ(nm.exit_code, 0) << nm.output;
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    // The name is the last field of a line such as "0000000000001139 T DllGetClassObject", so the
    // text after the last space is enough, whatever comes before it.
    const size_t space = line.rfind(' ');
    if (space != std::string::npos) names.insert(line.substr(space + 1));
  }
  // Comparing whole sets fails on a missing entry point as well as on an extra symbol. A new
  // export has to be added here.
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllGetTypeLib",
                                          "DllRegisterServer", "DllUnregisterServer"}));
}

TEST(LodrixServer, TheBuildRegistersItsLibraryAndItsTypeLibraryLoads) {
  // The registry the build wrote, which ctest names for every test program.
  const char* build_registry = std::getenv("LODRIX_REGISTRY");
  // This test reads the registry that the build wrote and makes no ScopedRegistry, which would put
  // another file in its place.
  if (!build_registry) GTEST_SKIP() << "run by ctest, which names the build's registry";
  const auto reader = FindClassByProgId(lodrix::kProgIdVandrellMsgReader);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->clsid, lodrix::CLASS_VandrellMsgReader);
  // Both paths are resolved first, so symbolic links or a relative spelling make no difference.
  // canonical throws if either file does not exist.
  EXPECT_EQ(fs::canonical(reader->library), fs::canonical(LODRIX_SERVER_LIBRARY));

  ComPtr<ITypeLib> type_lib;
  ASSERT_EQ(LoadRegTypeLib(lodrix::LIBID_Lodrix, lodrix::kLodrixMajorVersion, &type_lib), S_OK)
      << ErrorDescription();
  std::u16string name;
  std::u16string help;
  // Index -1 asks for the name of the library itself rather than of one of its types.
  ASSERT_EQ(type_lib->GetDocumentation(-1, &name, &help), S_OK);
  EXPECT_EQ(name, u"Lodrix");
  EXPECT_EQ(type_lib->GetTypeInfoCount(), 9u);  // three interfaces, coclasses, enumerations
  ComPtr<ITypeInfo> reader_info;
  ASSERT_EQ(type_lib->GetTypeInfoOfGuid(lodrix::IID_IVandrellMsgReader,
                                        reader_info.ReleaseAndGetAddressOf()),
            S_OK);
}

// Runs the real tool as a separate process against a registry file of each test's own. GoogleTest
// makes a new fixture for each test, so entries written by one test are not seen by the next.
class Regsvr : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so RunRegsvr is never called without a
  // tool to run.
  void SetUp() override {
#ifndef LODRIX_REGSVR
    GTEST_SKIP() << "lodrix-regsvr is not built (LODRIX_CLI=OFF)";
#endif
  }
  // Takes the arguments by value because the tool's path is put in front of them. Without that
  // path the first argument would be run as the command.
  CommandResult RunRegsvr(std::vector<std::string> args) {
#ifdef LODRIX_REGSVR
    args.insert(args.begin(), LODRIX_REGSVR);
#endif
    return RunCommand(args);
  }
  ScopedRegistry registry_;
};

// No option names a registry here, so the tool has to find the test's file through the environment
// it inherits.
TEST_F(Regsvr, RegistersAndUnregistersALibrary) {
  const CommandResult registered = RunRegsvr({LODRIX_SERVER_LIBRARY});  // LODRIX_REGISTRY
  ASSERT_EQ(registered.exit_code, 0) << registered.output;
  EXPECT_NE(registered.output.find(registry_.File().string()), std::string::npos);
  const RegistryContents contents = ReadRegistryFile(registry_.File());
  // Stops the test unless there are three classes. The set compared below would hide a duplicate
  // entry; this count would not.
  ASSERT_EQ(contents.classes.size(), 3u);
  std::set<std::string> prog_ids;
  for (const ClassRegistration& entry : contents.classes) {
    prog_ids.insert(entry.prog_id);
    EXPECT_EQ(entry.threading_model, "Apartment");
    EXPECT_EQ(fs::canonical(entry.library), fs::canonical(LODRIX_SERVER_LIBRARY));
  }
  EXPECT_EQ(prog_ids, (std::set<std::string>{lodrix::kProgIdVandrellMsgReader,
                                             lodrix::kProgIdVandrellMessageProperty,
                                             lodrix::kProgIdVandrellMessageProperties}));
  ASSERT_EQ(contents.type_libs.size(), 1u);
  EXPECT_EQ(contents.type_libs[0].libid, lodrix::LIBID_Lodrix);
  EXPECT_EQ(contents.type_libs[0].major_version, lodrix::kLodrixMajorVersion);

  // Another server beside it, then the first one gone: the other stays.
  ASSERT_EQ(RunRegsvr({LODRIX_TEST_SERVER}).exit_code, 0);
  const CommandResult unregistered = RunRegsvr({"-u", LODRIX_SERVER_LIBRARY});
  ASSERT_EQ(unregistered.exit_code, 0) << unregistered.output;
  const RegistryContents after = ReadRegistryFile(registry_.File());
  // Three Lodrix classes and one calculator were registered, and removing three leaves one. The
  // type libraries go from two to one in the same way.
  ASSERT_EQ(after.classes.size(), 1u);
  EXPECT_EQ(after.classes[0].prog_id, kCalculatorProgId);
  EXPECT_EQ(after.type_libs.size(), 1u);
}

TEST_F(Regsvr, WritesTheFileItIsToldAndThePathItIsGiven) {
  // --registry beats LODRIX_REGISTRY; --library-path is what the entries name.
  const fs::path chosen = registry_.Folder() / "chosen" / "registry";
  // The library is still loaded from its real place while the entries name a path that need not
  // exist yet. The space in that path checks that it survives the registry file's format.
  const CommandResult result = RunRegsvr({"--registry", chosen.string(), "--library-path",
                                          "/opt/final place/liblodrix.so", LODRIX_SERVER_LIBRARY});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The file named by the environment must stay unwritten, which proves that the option replaced
  // it and did not merely add a second target.
  EXPECT_FALSE(fs::exists(registry_.File()));
  const RegistryContents contents = ReadRegistryFile(chosen);
  ASSERT_EQ(contents.classes.size(), 3u);
  for (const ClassRegistration& entry : contents.classes)
    EXPECT_EQ(entry.library, "/opt/final place/liblodrix.so");
  EXPECT_EQ(contents.type_libs.at(0).library, "/opt/final place/liblodrix.so");
}

TEST_F(Regsvr, FailuresNameTheLibraryAndTheReason) {
  const std::string missing = (registry_.Folder() / "missing.so").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> pieces;  // of the message
  };
  // Exit code 1 means that the library could not be loaded or lacks the export; 2 means that the
  // command line itself was wrong. The pieces are fragments, so the rest of the wording may change
  // freely.
  const std::vector<Case> cases = {
      {{missing}, 1, {"cannot load", missing}},
      {{LODRIX_AUTOMATION_LIBRARY},
       1,
       {LODRIX_AUTOMATION_LIBRARY, "does not export DllRegisterServer"}},
      {{"-u", LODRIX_AUTOMATION_LIBRARY}, 1, {"does not export DllUnregisterServer"}},
      {{}, 2, {"library"}},
      {{"--registry", "x", "--system", LODRIX_SERVER_LIBRARY}, 2, {"excludes"}},
      {{"--bogus", LODRIX_SERVER_LIBRARY}, 2, {"--bogus"}},
  };
  for (const Case& c : cases) {
    const CommandResult result = RunRegsvr(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    for (const std::string& piece : c.pieces)
      EXPECT_NE(result.output.find(piece), std::string::npos) << piece << " in " << result.output;
  }
  // None of the failed runs may have created the registry. This has to be checked before the next
  // step, which writes the file itself.
  EXPECT_FALSE(fs::exists(registry_.File()));

  // The server's own failure: a damaged registry it cannot update.
  std::ofstream(registry_.File()) << "nonsense\n";
  // The library loads and its export runs this time, so the message must carry both the tool's
  // part (function and library) and the server's part (the code and the damaged line).
  const CommandResult damaged = RunRegsvr({LODRIX_SERVER_LIBRARY});
  EXPECT_EQ(damaged.exit_code, 1);
  for (const std::string& piece :
       {std::string("DllRegisterServer"), std::string(LODRIX_SERVER_LIBRARY),
        FormatHResult(REGDB_E_WRITEREGDB), "\"" + registry_.File().string() + "\", line 1"})
    EXPECT_NE(damaged.output.find(piece), std::string::npos) << piece << " in " << damaged.output;

  const CommandResult help = RunRegsvr({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--library-path"), std::string::npos);
}

}  // namespace
}  // namespace kx::ole
