// The EML reader's parser opened up, so that tests and benchmarks can drive its operations
// one at a time and see what it took from a header block. Not installed.
#pragma once

#include "kxmsg/eml_reader.h"

namespace kx {

class TEmlReaderInternals : public TKXEMLFile {
 public:
  using TKXEMLFile::Boundaries;
  using TKXEMLFile::Boundary;
  using TKXEMLFile::Charset;
  using TKXEMLFile::Encoding;
  using TKXEMLFile::Lines;
  using TKXEMLFile::Target;

  using TKXEMLFile::DecodeWords;
  using TKXEMLFile::ReadHeaderLine;
  using TKXEMLFile::ReadHeaders;
  using TKXEMLFile::SplitAddress;
  using TKXEMLFile::StoreProperty;
  using TKXEMLFile::StripQuotes;
  using TKXEMLFile::TransferDecode;
};

}  // namespace kx
