// The line reader over the fake platform: any bytes as a disk file. The
// lines come out as the reader's rules make them, none is lost or cut, the
// end of the data is seen once, and nothing is read after it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "failure/RunError.h"
#include "fuzz/SourceLines.h"
#include "input/SourceFile.h"
#include "platform/FakePlatform.h"

using namespace srcpage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  platform::FakePlatform fake;
  platform::setPlatform(fake);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fake.addFile("C:\\F.TXT", bytes);

  std::vector<std::string> lines;
  std::optional<uint16_t> error;
  try {
    input::openFile("F.TXT", 1, -1, 1);
    std::string line;
    while (input::atEndOfFile(1) == 0) {
      input::readLine(1, line);
      lines.push_back(line);
    }
    if (input::atEndOfFile(1) != -1) std::abort();  // the end stays the end
  } catch (const failure::RunError& failure) {
    error = failure.code;
  }
  input::closeAllFiles();

  std::vector<std::string> expected = fuzz::sourceLines(bytes);
  if (error) {
    // Only a line past the limit ends the reading, and every line before it
    // came out whole.
    if (*error != failure::errorCode::illegalFunctionCall) std::abort();
    if (lines.size() >= expected.size() || expected[lines.size()].size() < fuzz::lineLimit) {
      std::abort();
    }
    expected.resize(lines.size());
  }
  if (lines != expected) std::abort();

  // One read finds the end; none follows it; no more bytes than the file has.
  std::size_t delivered = 0;
  for (std::size_t i = 0; i < fake.reads.size(); ++i) {
    delivered += fake.reads[i].got;
    if (fake.reads[i].got == 0 && i + 1 != fake.reads.size()) std::abort();
  }
  if (delivered > size) std::abort();
  return 0;
}
