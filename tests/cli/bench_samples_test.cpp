// lodrix bench (its output shape, not its timings) and the sample generator.
#include <cstdlib>
#include <sstream>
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
  const char* formats[] = {"msg", "tnef", "eml"};
  const char* keys[] = {"format", "files", "bytes", "seconds", "MB_per_s", "files_per_s"};
  for (size_t i = 0; i < lines.size(); ++i) {
    // key=value pairs in this order; every value but the format is a number.
    std::istringstream words(lines[i]);
    std::string word;
    size_t k = 0;
    for (; words >> word; ++k) {
      ASSERT_LT(k, std::size(keys)) << lines[i];
      const size_t equals = word.find('=');
      ASSERT_NE(equals, std::string::npos) << word;
      EXPECT_EQ(word.substr(0, equals), keys[k]) << lines[i];
      const std::string value = word.substr(equals + 1);
      if (k == 0) {
        EXPECT_EQ(value, formats[i]);
      } else {
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(value.find_first_not_of("0123456789."), std::string::npos) << word;
      }
    }
    EXPECT_EQ(k, std::size(keys)) << lines[i];
    EXPECT_NE(lines[i].find(" files=1 "), std::string::npos) << lines[i];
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

// Debian's tnef checks the CRC of the compressed RTF body and saves it: the sample's body
// must carry the CRC Outlook computes, not zlib's.
TEST(SamplesTest, DebiansTnefAcceptsTheTnefSampleAndItsRtfBody) {
  if (std::system("command -v tnef >/dev/null 2>&1") != 0) GTEST_SKIP() << "tnef not installed";
  ScratchDir dir;
  const CommandResult run = RunProgram(
      "/bin/sh", {"-c", "tnef --save-body -C '" + dir.path() + "' '" + SamplesDir() +
                            "/winmail.dat' 2>&1"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("CRC"), std::string::npos) << run.out;
  EXPECT_NE(ReadBytes(dir / "message.rtf").find("{\\rtf1"), std::string::npos);
}

}  // namespace
}  // namespace kx::test
