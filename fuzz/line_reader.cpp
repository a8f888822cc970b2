// The line reader over the fake platform: any bytes as a regular file and a
// FIFO, read with SRCPAGE_TEXT unset, "dos" and "unix". The lines come out
// as the reading's rules make them, none is lost or cut, the end of the data is
// seen once, and nothing is read after it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/RunError.h"
#include "fuzz/SourceLines.h"
#include "input/SourceFile.h"
#include "platform/FakePlatform.h"

using namespace srcpage;

namespace {

void checkReading(const std::string& bytes, std::optional<std::string_view> setting, bool fifo) {
  platform::FakePlatform fake;
  platform::setPlatform(fake);
  if (setting) fake.variables["SRCPAGE_TEXT"] = std::string(*setting);
  // A FIFO keeps the disk block: its lines meet the blocks' edges.
  if (fifo) {
    fake.addFifo("C:\\F.TXT", bytes);
  } else {
    fake.addFile("C:\\F.TXT", bytes);
  }

  std::vector<std::string> lines;
  std::optional<uint16_t> error;
  try {
    input::openFile("F.TXT", 1, -1, 1);
    std::string_view line;
    while (input::atEndOfFile(1) == 0) {
      input::readLine(1, line);
      lines.emplace_back(line);
    }
    if (input::atEndOfFile(1) != -1) std::abort();  // the end stays the end
  } catch (const failure::RunError& failure) {
    error = failure.code;
  }
  input::closeAllFiles();

  // Only a line past the limit ends the reading, and every line before it
  // came out whole.
  const fuzz::SourceText expected = fuzz::sourceText(bytes, setting);
  if (error && *error != failure::errorCode::illegalFunctionCall) std::abort();
  if (error.has_value() != expected.endsTooLong) std::abort();
  if (lines != expected.lines) std::abort();

  // One read finds the end; none follows it; no more bytes than the file has.
  std::size_t delivered = 0;
  for (std::size_t i = 0; i < fake.reads.size(); ++i) {
    delivered += fake.reads[i].got;
    if (fake.reads[i].got == 0 && i + 1 != fake.reads.size()) std::abort();
  }
  if (delivered > bytes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const bool fifo : {false, true}) {
    checkReading(bytes, std::nullopt, fifo);
    checkReading(bytes, "dos", fifo);
    checkReading(bytes, "unix", fifo);
  }
  return 0;
}
