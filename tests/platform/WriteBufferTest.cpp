// The block buffer's one in-place write: room leaves a byte free, the take amid write-outs
// takes again after a write-out that came between its look and its commit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/WriteBuffer.h"

namespace srcpage::platform {
namespace {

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

TEST(WriteBuffer, RoomLeavesTheByteThatFillsTheBufferToThePlatform) {
  // 8 bytes hold 7 at most: the 8th goes through the platform, which writes out.
  struct Case {
    std::size_t fill, size;
    bool fits;
  };
  for (const Case& c : {Case{0, 7, true}, Case{0, 8, false}, Case{6, 1, true}, Case{7, 0, true},
                        Case{6, 2, false}, Case{3, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.fill);
    Buffer b(c.fill);
    b.buffer.writtenOut = 100;
    uint8_t* to = nullptr;
    ASSERT_EQ(b.buffer.room(c.size, to), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(b.buffer.positionOf(to), 100 + c.fill);
    std::memset(to, 'x', c.size);
    b.buffer.commit(to + c.size);
    EXPECT_EQ(b.held(), std::string(c.fill, '.') + std::string(c.size, 'x'));
    EXPECT_EQ(b.buffer.position(), 100 + c.fill + c.size);
  }
}

TEST(WriteBuffer, ATakeAmidWriteOutsTakesAgainAfterOneBetweenItsLookAndItsCommit) {
  // The fill runs between the look at the fill and the commit: there a
  // handler's write-out empties the buffer, as a stop's does.
  struct Case {
    const char* name;
    std::size_t fill;
    bool writeOutAmid;
    std::string_view run;
    bool took;
    std::string held;
  };
  const Case cases[] = {
      {"no write-out", 3, false, "abc", true, "...abc"},
      {"a write-out amid it", 3, true, "abc", true, "abc"},
      {"no room, nothing filled", 5, false, "abc", false, "....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(c.fill);
    int fills = 0;
    const bool took = takeAmidWriteOuts(b.buffer, c.run.size(), [&](uint8_t* to) {
      ++fills;
      std::memcpy(to, c.run.data(), c.run.size());
      if (c.writeOutAmid && fills == 1) {
        b.buffer.writtenOut += b.buffer.fill.exchange(0);
        b.bytes.fill('-');
      }
    });
    EXPECT_EQ(took, c.took);
    EXPECT_EQ(b.held(), c.held) << "each byte once, after what the write-out left";
    EXPECT_EQ(fills, c.writeOutAmid ? 2 : c.took ? 1 : 0);
    EXPECT_EQ(b.buffer.position(), c.writeOutAmid ? c.fill + c.run.size() : c.held.size());
  }
}

}  // namespace
}  // namespace srcpage::platform
