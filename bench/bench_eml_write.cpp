// Writing .eml: a message with one large attachment (base64 is the work; throughput is
// counted in attachment bytes), and a message of text parts alone (quoted-printable and
// charset conversion).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kxmsg/message.h"
#include "kxmsg/property.h"
#include "platform/stream.h"
#include "platform/variant.h"
#include "tests/support/le_bytes.h"

namespace {

void AddText(kx::TMSGProperties& list, uint32_t tag, const std::u16string& text) {
  list.AddProperty(tag, kx::Variant::FromText(text));
}

void BM_WriteEmlLargeAttachment(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  kx::TKXMessage message;
  kx::TMSGProperties& root = message.Properties();
  AddText(root, 0x0037001F, u"Quarterly figures");
  AddText(root, 0x1000001F, u"See the attached file.\r\n");
  kx::TMSGProperty* container = root.AddItem();
  container->SetTagID(0x37000000);
  container->SubProperties().AddProperty(0x3707001F, kx::Variant::FromText(u"figures.bin"));
  container->SubProperties().AddProperty(
      0x37010102, kx::Variant::FromBytes(kx::test::PseudoRandomBytes(size, 11)));
  // The output stream keeps its memory from one run to the next, so what is measured is
  // the writer, not the growth of a fresh buffer.
  kx::TMemoryStream out;
  root.WriteEML(&out);
  for (auto _ : state) {
    out.SetPosition(0);
    root.WriteEML(&out);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteEmlLargeAttachment)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

void BM_WriteEmlTextBodies(benchmark::State& state) {
  std::u16string body;
  while (body.size() < 1 << 20) {
    body += u"Grüße aus Köln, the quick brown fox jumps over the lazy dog = 41.\r\n";
  }
  kx::TKXMessage message;
  kx::TMSGProperties& root = message.Properties();
  root.AddProperty(0x3FFD0003, kx::Variant::FromInt(1252));
  AddText(root, 0x0037001F, u"Text only");
  AddText(root, 0x1000001F, body);
  AddText(root, 0x1013001F, u"<html><body><pre>" + body + u"</pre></body></html>");
  // The output stream keeps its memory from one run to the next, so what is measured is
  // the writer, not the growth of a fresh buffer.
  kx::TMemoryStream out;
  root.WriteEML(&out);
  for (auto _ : state) {
    out.SetPosition(0);
    root.WriteEML(&out);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size() * 2));
}
BENCHMARK(BM_WriteEmlTextBodies)->Unit(benchmark::kMillisecond);

}  // namespace
