// Helpers for the server tests: objects made by the server's own makers and driven only by
// name through late binding, as a scripting client drives them, and small message files
// written into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/automation/auto_object.h"
#include "kxmsg/formats.h"
#include "platform/automation/interfaces.h"
#include "server/Lodrix_TLB.h"
#include "tests/cli/cli_runner.h"

namespace kx::test {

using ole::AutoObject;
using ole::OleVariant;

// A late-bound handle on an object the server made.
AutoObject Wrap(const ole::ComPtr<ole::IUnknown>& object);
// A new reader, as its class factory makes it.
AutoObject NewReader();
// A reader that has loaded `path` with the reader of `format`; the test fails (and the
// reader comes back unloaded) when Execute fails.
AutoObject LoadReader(const std::string& path, int32_t format = lodrix::mfMSG);

// The first item with that tag in the list object or, depth first, below it (fixed-size
// properties of an .msg sit under its property-stream node); a null object when none has it.
AutoObject FindTag(const AutoObject& list, uint32_t tag);

// The FileFormat that reads the file as the command reads it (by its first bytes).
int32_t FormatOf(const std::string& path);
// The FileFormat value of the library's format.
int32_t AutomationFormat(kx::MessageFormat format);

// The text a string result holds; the test fails when the result is no string.
std::u16string Text(const OleVariant& value);
std::string Utf8(const std::u16string& text);

// Runs a late-bound call that must fail and gives what the caller sees of the failure;
// the test fails when the call succeeds.
ole::EDispatchError FailureOf(const std::function<void()>& call);
// The description of that failure, as UTF-8.
std::string FailureText(const std::function<void()>& call);

// A small .msg with a field of every kind the reader object answers:
//   subject u"Quarterly review \u2713 \u041E\u0442\u0447\u0451\u0442" (UTF-16 only),
//   sender "Ann Lee" <ann@example.com>, To Bob, CC Carl, BCC Dora (each with an address),
//   text and HTML bodies, a submit date of 2024-03-05 14:30:00 UTC, importance high and no
//   priority, an 8-bit message class, and two attachments: "report.txt" holding
//   "report body" and an embedded message with subject "Inner note".
std::string SampleMsgBytes();
inline constexpr char16_t kSampleSubject[] =
    u"Quarterly review \u2713 \u041E\u0442\u0447\u0451\u0442";
inline constexpr char kSampleAttachmentData[] = "report body";

}  // namespace kx::test
