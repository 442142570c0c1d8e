// lodrix bench (its output shape, not its timings) and the sample generator.
#include <regex>
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"

namespace kx::test {
namespace {

using nlohmann::json;

TEST(BenchTest, OneLinePerFormatFound) {
  const CommandResult run = RunLodrix({"bench", "--repeat", "2", SamplesDir()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  const std::regex shape(
      "format=(msg|tnef|eml) files=1 bytes=[0-9]+ seconds=[0-9.]+ MB_per_s=[0-9.]+ "
      "files_per_s=[0-9.]+");
  const char* formats[] = {"msg", "tnef", "eml"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    EXPECT_EQ(lines[i].rfind(std::string("format=") + formats[i] + " ", 0), 0u) << lines[i];
  }
}

TEST(BenchTest, JsonAndFailures) {
  ScratchDir dir;
  WriteBytes(dir / "good.eml", ReadBytes(SamplesDir() + "/quarterly-review.eml"));
  WriteBytes(dir / "bad.dat", std::string("\x78\x9F\x3E\x21", 4));
  const CommandResult run =
      RunLodrix({"bench", "--json", "--repeat", "1", "--format", "tnef", dir.path()});
  // Forced to TNEF, neither file loads: both are reported, no format has files left.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("bad.dat: Invalid TNEF signature"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("good.eml: Invalid TNEF signature"), std::string::npos) << run.err;

  const CommandResult ok = RunLodrix({"bench", "--json", "-j", "2", dir / "good.eml"});
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  const json record = json::parse(ok.out);
  EXPECT_EQ(record["format"], "eml");
  EXPECT_EQ(record["files"], 1);
  EXPECT_EQ(record["repeat"], 3);
  EXPECT_GT(record["bytes"].get<int>(), 1000);
  for (const char* key : {"seconds", "MB_per_s", "files_per_s"}) {
    EXPECT_TRUE(record[key].is_number()) << key;
  }
}

// The committed .msg and TNEF samples are exactly what the generator writes today.
TEST(SamplesTest, GeneratorReproducesTheCommittedSamples) {
  ScratchDir dir;
  const CommandResult run = RunProgram(MakeSamplesBinary(), {dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* name : {"quarterly-review.msg", "winmail.dat"}) {
    const std::string made = ReadBytes(dir / name);
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == ReadBytes(SamplesDir() + "/" + name))
        << name << " differs from the generator's output; run make_samples samples/";
  }
}

}  // namespace
}  // namespace kx::test
