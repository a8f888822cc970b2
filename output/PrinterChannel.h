// The printer: the device "LPT1", opened at the first byte, every byte one
// operating-system write, columns counted by the printer's own rules. Runs
// of bytes go down to the platform whole, as the same writes one by one.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <span>
#include <string_view>

#include "output/OutputChannel.h"
#include "platform/Platform.h"
#include "rules/ByteScan.h"

namespace srcpage::output {

class PrinterChannel final : public OutputChannel {
 public:
  /// Back to the state at start: closed, column 0, width 80.
  void reset();

  int column() const override { return column_; }
  int width() const override { return width_; }
  /// Delivers exactly 13 and 10; the column is 0 afterwards.
  void lineEnd() override {
    // As writeByte(13) and writeByte(10) with the 10 dropped, since the 13
    // brought its own: whatever the width, 13 and 10 go out and the column is 0.
    if (!opened_) open();
    deliver(lineEndBytes);
    column_ = 0;
    if (closingLine_) [[unlikely]]
      endClosingLine();
  }
  /// writeText(text), then lineEnd().
  void writeTextAndLineEnd(std::string_view text) {
    if (lineBuffered(text, nullptr)) return;
    writeText(text);
    lineEnd();
  }
  /// writeTextAndLineEnd(text) straight into the platform's buffer, for a
  /// text without a 13 that it takes at once, begun as an item at *site
  /// unless that is null (begun already); false, and nothing written,
  /// otherwise.
  [[gnu::always_inline]] bool lineBuffered(std::string_view text,
                                           const std::source_location* site) {
    // With no line width, and the column 0 after the line end whatever the
    // text counted, every byte goes out as it is but 13, which brings its 10.
    platform::WriteBuffer* buffer = usualBuffer();
    if (buffer == nullptr) return false;
    const std::size_t size = text.size();
    const std::size_t at = buffer->held();
    const std::size_t end = at + size + lineEndBytes.size();
    if (!buffer->fits(end)) return false;
    uint8_t* to = buffer->bytes + at;
    // Noted before the bytes; a text with a 13 takes its note back for the
    // general way.
    if (site != nullptr) noteItem(buffer->writtenOut + at, *site);
    const auto* from = reinterpret_cast<const uint8_t*>(text.data());
    if (rules::copyFindingByte<carriageReturn>(to, from, size)) {
      if (site != nullptr) --itemCount_;
      return false;
    }
    to[size] = carriageReturn;
    to[size + 1] = lineFeed;
    buffer->publish(end);
    column_ = 0;
    return true;
  }
  /// writeText(text) straight into the platform's buffer, begun as an item
  /// at site, for a text of counted bytes alone that it takes at once; false,
  /// and nothing written, otherwise. The page header's items are such.
  [[gnu::always_inline]] bool textBuffered(std::string_view text, std::source_location site) {
    if (!allCounted(text)) return false;
    platform::WriteBuffer* buffer = usualBuffer();
    if (buffer == nullptr) return false;
    const std::size_t size = text.size();
    const std::size_t at = buffer->held();
    if (!buffer->fits(at + size)) return false;
    noteItem(buffer->writtenOut + at, site);
    std::memcpy(buffer->bytes + at, text.data(), size);
    buffer->publish(at + size);
    column_ = static_cast<uint8_t>(column_ + size);
    return true;
  }
  /// writeText(text) straight into the platform's buffer, begun as an item
  /// at site, for a text of bytes that go out as they are and leave the
  /// column (below 32, but 8 and 13) that it takes at once; false, and
  /// nothing written, otherwise. The eject's byte is such.
  bool uncountedBuffered(std::string_view text, std::source_location site) {
    if (!allUncounted(text)) return false;
    platform::WriteBuffer* buffer = usualBuffer();
    if (buffer == nullptr) return false;
    const std::size_t size = text.size();
    const std::size_t at = buffer->held();
    if (!buffer->fits(at + size)) return false;
    noteItem(buffer->writtenOut + at, site);
    // The eject is one byte: stored, not copied by a call.
    if (size == 1) {
      buffer->bytes[at] = static_cast<uint8_t>(text.front());
    } else if (size != 0) {
      std::memcpy(buffer->bytes + at, text.data(), size);
    }
    buffer->publish(at + size);
    return true;
  }
  /// The column move to column, begun as an item at site, for a move of 0
  /// to 16 blanks to the right straight into the platform's buffer, when it
  /// takes them at once; false, and nothing written, otherwise. The
  /// listing's moves are such.
  [[gnu::always_inline]] bool moveBuffered(int16_t column, std::source_location site) {
    // With no line width, a target of 0 to 254 is its own remainder; a
    // column below 1 or above 255 takes the general way.
    const auto target = static_cast<unsigned>(column - 1);
    if (target >= noLimit) return false;
    const unsigned count = target - column_;
    if (count > shortRun) return longMoveBuffered(count, site);
    platform::WriteBuffer* buffer = usualBuffer();
    if (buffer == nullptr) return false;
    const std::size_t at = buffer->held();
    if (!buffer->fits(at + shortRun)) return false;
    noteItem(buffer->writtenOut + at, site);
    // A whole short run is written, only count of its bytes taken.
    static constexpr std::array<uint8_t, shortRun> blanks = [] {
      std::array<uint8_t, shortRun> run{};
      run.fill(' ');
      return run;
    }();
    std::memcpy(buffer->bytes + at, blanks.data(), blanks.size());
    buffer->publish(at + count);
    column_ = static_cast<uint8_t>(target);
    return true;
  }
  /// moveBuffered's move of more than 16 blanks, count of them, as the
  /// header's name and page label take: out of line, so that the listing's
  /// short ones save no registers for it. A move to the left (count wrapped
  /// past 255) takes the general way.
  [[gnu::noinline]] bool longMoveBuffered(unsigned count, std::source_location site) {
    if (count >= noLimit) return false;
    platform::WriteBuffer* buffer = usualBuffer();
    if (buffer == nullptr) return false;
    const std::size_t at = buffer->held();
    if (!buffer->fits(at + count)) return false;
    noteItem(buffer->writtenOut + at, site);
    std::memset(buffer->bytes + at, ' ', count);
    buffer->publish(at + count);
    column_ = static_cast<uint8_t>(column_ + count);
    return true;
  }
  void writeByte(uint8_t byte) override;
  /// The same bytes as writeByte one by one; a text of counted bytes alone,
  /// with no line width to break at, goes out whole.
  void writeText(std::string_view text) override {
    if (text.empty()) return;
    if (plain() && allCounted(text)) {
      writePlain(text);
    } else {
      writeMixedText(text);
    }
  }
  void writeBytes(uint8_t byte, int count) override {
    if (plain() && counted(byte) && count > 0) {
      const auto times = static_cast<std::size_t>(count);
      if (!platform::os().bufferedRepeated(device_, byte, times)) deliverUnbuffered(byte, times);
      column_ = static_cast<uint8_t>(column_ + count);
    } else {
      writeBytesOneByOne(byte, count);
    }
  }
  /// Nothing happens with the width at 255 (no limit).
  void makeRoom(std::size_t length) override {
    if (width_ != noLimit) OutputChannel::makeRoom(length);
  }

  /// A print item begins at site: where its bytes start in the stream is
  /// kept, so that a fault a later write-out of a buffered printer meets is
  /// reported at the item whose byte met it, as a device reports it.
  void beginItem(std::source_location site) {
    noteItem(platform::os().bufferedStreamPosition(), site);
  }
  /// 1 to 255; the caller checks the range.
  void setWidth(uint8_t width) {
    width_ = width;
    noteUsual();
  }
  bool opened() const { return opened_; }
  /// Tells the platform where the stream stands; nothing before the first
  /// byte. The end of the closing line, its line end, is told by itself.
  void mark(platform::PrinterMark mark) {
    if (!opened_) return;
    if (mark == platform::PrinterMark::pageEnded) {
      if (wouldLoseAnItemWithinAPage()) {
        flush();
      } else if (platform::os().pageEndIsQuiet(device_)) {
        // Most page ends need nothing: told so, they cost no call.
        return;
      }
    }
    if (mark == platform::PrinterMark::closingLineBegins) {
      closingLine_ = true;
      noteUsual();
    }
    const platform::Status status = platform::os().markPrinter(device_, mark);
    if (!status.ok()) fail(status);
  }
  /// Writes out what the platform still holds for the device.
  void flush();
  /// Closes the device when it is open; sends nothing.
  void close();

 private:
  static constexpr uint8_t noLimit = 255;
  // Below -1, the handle of a buffer that holds none.
  static constexpr platform::Handle notUsual = -2;
  static constexpr std::string_view lineEndBytes = "\r\n";
  static constexpr uint8_t firstCounted = 32;
  static constexpr uint8_t carriageReturn = 13;
  static constexpr uint8_t lineFeed = 10;
  static constexpr int shortRun = 16;

  static bool counted(uint8_t byte) { return byte >= firstCounted; }
  /// How many bytes from the text's start on are counted ones.
  static std::size_t countedRun(std::string_view text) {
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    return rules::leadingBytesAtOrAbove<firstCounted>(first, first + text.size());
  }
  static bool allCounted(std::string_view text) {
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    return rules::allBytesAtOrAbove<firstCounted>(first, first + text.size());
  }
  static bool allUncounted(std::string_view text) {
    constexpr uint8_t backspaceByte = 8;
    for (const char c : text) {
      const auto byte = static_cast<uint8_t>(c);
      if (counted(byte) || byte == carriageReturn || byte == backspaceByte) return false;
    }
    return true;
  }
  /// The platform's buffer, when the usual items may go straight into it.
  [[gnu::always_inline]] platform::WriteBuffer* usualBuffer() const {
    return platform::os().bufferOf(usualDevice_);
  }
  /// Whether writeByte of a counted byte would only count and deliver it.
  bool plain() const { return opened_ && width_ == noLimit; }
  /// Each change of what usualDevice_ sums up tells it.
  void noteUsual() { usualDevice_ = plain() && !closingLine_ ? device_ : notUsual; }

  void open();
  [[noreturn]] void fail(platform::Status status);
  [[gnu::noinline]] void endClosingLine() {
    closingLine_ = false;
    noteUsual();
    mark(platform::PrinterMark::closingLineEnded);
  }
  void deliver(uint8_t byte) {
    const platform::Status status = platform::os().write(device_, byte);
    if (!status.ok()) fail(status);
  }
  void deliver(std::string_view bytes) {
    if (!platform::os().buffered(device_, spanOf(bytes))) deliverUnbuffered(bytes);
  }
  static std::span<const uint8_t> spanOf(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  }
  /// What the platform's buffer does not take: one write of the bytes.
  void deliverUnbuffered(std::string_view bytes);
  void deliverUnbuffered(uint8_t byte, std::size_t count);
  /// Counts and delivers counted bytes, with the width at 255.
  void writePlain(std::string_view run) {
    deliver(run);
    column_ = static_cast<uint8_t>(column_ + run.size());
  }
  void writeMixedText(std::string_view text);
  void writeBytesOneByOne(uint8_t byte, int count);

  /// Whether a page more of items could take the place of one whose bytes
  /// are not written out yet: the kept items must reach back to those bytes,
  /// and a block of short lines holds more items than are kept.
  bool wouldLoseAnItemWithinAPage() const {
    const platform::WriteBuffer* buffer = platform::os().bufferOf(device_);
    if (buffer == nullptr || itemCount_ + itemsOfAPage < keptItems) return false;
    return itemPositions_[(itemCount_ + itemsOfAPage) % keptItems] >= buffer->writtenOut;
  }

  void noteItem(uint64_t position, std::source_location site) {
    const std::size_t at = itemCount_++ % keptItems;
    itemPositions_[at] = position;
    itemSites_[at] = site;
  }

  /// The call site of the item whose bytes hold the fault of a write-out.
  std::source_location siteOfFault() const;

  // The items of the bytes not yet written out, and more: a page end writes
  // them out before a page more could lose one. Their starts and sites
  // apart, each array reached with one scaled index.
  static constexpr std::size_t keptItems = 8192;
  // More than a page makes: 55 lines of two items, the header's twenty.
  static constexpr std::size_t itemsOfAPage = 256;
  std::array<uint64_t, keptItems> itemPositions_;  // in the printer's stream
  std::array<std::source_location, keptItems> itemSites_;
  uint64_t itemCount_ = 0;

  platform::Handle device_ = -1;
  bool opened_ = false;
  bool closingLine_ = false;  // the closing line has begun and its line end is yet to come
  // The device while it is plain and not in the closing line, else a handle
  // that no buffer holds: the listing's lines and moves test only whether the
  // platform's buffer holds this one.
  platform::Handle usualDevice_ = notUsual;
  uint8_t column_ = 0;  // wraps from 255 to 0
  uint8_t width_ = 80;
};

}  // namespace srcpage::output
