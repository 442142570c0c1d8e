// Loads messages with the installed library, whatever their format, and prints one line
// per file in UTF-8: "format|subject|sender address|attachments|warnings".
#include <lodrix/kxmsg/formats.h>
#include <lodrix/kxmsg/message.h>
#include <lodrix/platform/utf8.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: consumer FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    try {
      const kx::MessageFormat format = kx::DetectFileFormat(argv[i]);
      const std::unique_ptr<kx::TKXMessage> message = kx::LoadMessageFile(argv[i]);
      const std::u16string subject = message->GetSubject();
      // The UTF-8 form comes back to the same text.
      if (kx::FromUtf8(kx::ToUtf8(subject)) != subject) {
        std::fprintf(stderr, "consumer: %s: the subject does not survive UTF-8\n", argv[i]);
        return 1;
      }
      std::printf("%s|%s|%s|%d|%zu\n", kx::FormatName(format), kx::ToUtf8(subject).c_str(),
                  kx::ToUtf8(message->GetSenderAddress()).c_str(),
                  message->Properties().GetAttachmentCount(), message->Warnings().Total());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "consumer: %s: %s\n", argv[i], e.what());
      return 1;
    }
  }
  return 0;
}
