// Writing .msg files: a message with a 50 MB attachment, to a memory stream and to a file
// in the temporary folder (throughput in bytes per second of attachment data).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kxmsg/message.h"
#include "kxmsg/property.h"
#include "platform/stream.h"
#include "tests/support/le_bytes.h"

namespace {

constexpr size_t kAttachmentSize = 50u << 20;

// A message of .msg shape: subject, body, one recipient, one attachment of `size` bytes.
std::unique_ptr<kx::TKXMessage> MakeMessage(size_t size) {
  auto message = std::make_unique<kx::TKXMessage>();
  kx::TMSGProperties& root = message->Properties();
  auto* container = root.AddItemOf<kx::TMSGPropertyTopLevel>();
  container->SetValue(kx::Variant::FromText(u"__properties_version1.0"));
  container->SubProperties().AddProperty(0x0E070003, kx::Variant::FromInt(1));
  root.AddProperty(0x001A001F, kx::Variant::FromText(u"IPM.Note"));
  root.AddProperty(0x0037001F, kx::Variant::FromText(u"A message with a large attachment"));
  root.AddProperty(0x1000001F, kx::Variant::FromText(std::u16string(2000, u'b')));

  kx::TMSGProperty* recipient = root.AddItem();
  recipient->SetTagID(0x0C000000);
  recipient->SubProperties().AddProperty(0x3001001F, kx::Variant::FromText(u"Ann Example"));
  recipient->SubProperties().AddProperty(0x0C150003, kx::Variant::FromInt(1));

  kx::TMSGProperty* attachment = root.AddItem();
  attachment->SetTagID(0x37000000);
  attachment->SubProperties().AddProperty(0x3707001F, kx::Variant::FromText(u"big.bin"));
  attachment->SubProperties().AddProperty(0x37050003, kx::Variant::FromInt(1));
  attachment->SubProperties().AddProperty(
      0x37010102, kx::Variant::FromBytes(kx::test::PseudoRandomBytes(size)));
  return message;
}

void BM_SaveToMsgStream(benchmark::State& state) {
  auto message = MakeMessage(kAttachmentSize);
  for (auto _ : state) {
    kx::TMemoryStream out;
    message->Properties().SaveToMsgStream(out, true);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentSize));
}
BENCHMARK(BM_SaveToMsgStream)->Unit(benchmark::kMillisecond);

void BM_SaveToMsgFile(benchmark::State& state) {
  auto message = MakeMessage(kAttachmentSize);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("lodrix-bench-write-" + std::to_string(getpid()) + ".msg"))
                               .string();
  for (auto _ : state) message->Properties().SaveToMsg(path, true);
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentSize));
}
BENCHMARK(BM_SaveToMsgFile)->Unit(benchmark::kMillisecond);

// The floor: one copy of the attachment into fresh memory, which writing to a memory
// stream cannot avoid.
void BM_CopyIntoFreshMemory(benchmark::State& state) {
  const std::string data(kAttachmentSize, 'x');
  for (auto _ : state) {
    std::string copy;
    copy.reserve(data.size() + 4096);
    copy.append(data);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentSize));
}
BENCHMARK(BM_CopyIntoFreshMemory)->Unit(benchmark::kMillisecond);

}  // namespace
