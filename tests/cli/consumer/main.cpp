// Loads one message with the installed library and prints its subject and how many
// attachments it has: "subject|count".
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "kxmsg/kxmsg.h"
#include "platform/ansi.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE.eml\n");
    return 2;
  }
  try {
    kx::TKXEMLFile message;
    message.LoadFromFile(argv[1]);
    std::printf("%s|%d\n", kx::Utf16ToUtf8(message.GetSubject()).c_str(),
                message.Properties().GetAttachmentCount());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
  return 0;
}
