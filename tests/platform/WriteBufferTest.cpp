// The block buffer's takes: the one safe against a write-out amid it takes as the plain one does.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/WriteBuffer.h"

namespace srcpage::platform {
namespace {

std::span<const uint8_t> spanOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Buffer {
  std::array<uint8_t, 8> bytes{};
  WriteBuffer buffer;
  explicit Buffer(std::size_t fill) {
    buffer.bytes = bytes.data();
    buffer.capacity = bytes.size();
    buffer.handle.store(1);
    bytes.fill('.');
    buffer.fill.store(fill);
  }
  std::string held() const {
    return std::string(bytes.begin(), bytes.begin() + static_cast<long>(buffer.fill.load()));
  }
};

TEST(WriteBuffer, TheTakeAmidWriteOutsTakesWhatThePlainTakeTakes) {
  // Every take leaves one byte free: 8 bytes hold 7 at most.
  struct Case {
    std::size_t fill;
    std::string_view first, second;
  };
  for (const Case& c : {Case{0, "abc", "\r\n"}, Case{2, "abcd", "e"}, Case{2, "abcde", ""},
                        Case{3, "abcd", ""}, Case{0, "", ""}, Case{6, "a", ""}, Case{7, "", ""},
                        Case{6, "", "a"}, Case{0, "abcdefg", "h"}}) {
    SCOPED_TRACE(std::string(c.first) + "|" + std::string(c.second) + " at " +
                 std::to_string(c.fill));
    Buffer plain(c.fill), amid(c.fill);
    const bool plainTook = plain.buffer.take(spanOf(c.first), spanOf(c.second));
    EXPECT_EQ(amid.buffer.takeAmidWriteOuts(spanOf(c.first), spanOf(c.second)), plainTook);
    EXPECT_EQ(amid.held(), plain.held());
  }
}

}  // namespace
}  // namespace srcpage::platform
