// The writer of each output format, one line each, for the registry's table in
// output_format.cpp; callers go through kx::Write and kx::WriteFile. A new format's writer
// lives in a file of its own and is declared here.
#pragma once

#include "kxmsg/output_format.h"

namespace kx {

void WriteMsgFormat(const TMSGProperties& tree, TStream& out, const WriteOptions& options);
void WriteEmlFormat(const TMSGProperties& tree, TStream& out, const WriteOptions& options);
void WriteTextReport(const TMSGProperties& tree, TStream& out, const WriteOptions& options);
void WriteHtmlReport(const TMSGProperties& tree, TStream& out, const WriteOptions& options);
void WriteXmlReport(const TMSGProperties& tree, TStream& out, const WriteOptions& options);

}  // namespace kx
