// The printer: the device "LPT1", opened at the first byte, every byte one
// operating-system write, columns counted by the printer's own rules. Runs
// of bytes go down to the platform whole, as the same writes one by one.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <span>
#include <string_view>

#include "output/OutputChannel.h"
#include "platform/FastWrites.h"
#include "platform/Platform.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"

namespace srcpage::output {

class PrinterChannel final : public OutputChannel {
 public:
  using Here = std::source_location;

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

  // The usual ways: the listing's items straight into the platform's buffer,
  // each one write in place (room, fill, commit) and one item noted, when
  // the channel is plain and the buffer takes them at once; false, and
  // nothing written, otherwise, for the general way to take the item.

  /// writeTextAndLineEnd(text), begun as an item at *site unless that is
  /// null (begun already), for a text without a 13; with holdsNoReturn the
  /// caller knows it holds none, and it is not looked for. A text right
  /// after a column move is one write with the move's blanks, and one item
  /// with it.
  template <bool holdsNoReturn = false>
  [[gnu::always_inline]] bool lineBuffered(std::string_view text, const Here* site) {
    // With no line width, and the column 0 after the line end whatever the
    // text counted, every byte goes out as it is but 13, which brings its 10.
    const std::size_t size = text.size();
    const Room room = roomFor(size + lineEndBytes.size());
    if (room.first == nullptr) return false;
    uint8_t* const to = room.first + room.blanks;
    const auto* from = reinterpret_cast<const uint8_t*>(text.data());
    if constexpr (holdsNoReturn) {
      assert(std::memchr(from, carriageReturn, size) == nullptr);
      rules::copyShort(to, from, size);
    } else if (rules::copyFindingByte<carriageReturn>(to, from, size)) {
      return false;  // left uncommitted: the general way takes the text
    }
    to[size] = carriageReturn;
    to[size + 1] = lineFeed;
    column_ = 0;
    note(room, site);
    usual_->commit(to + size + lineEndBytes.size());
    return true;
  }
  /// writeText(text), begun as an item at site, for a text of counted bytes
  /// alone. The page header's items are such.
  [[gnu::always_inline]] bool textBuffered(std::string_view text, Here site) {
    if (!allCounted(text)) return false;
    if (!copyBuffered(text, site)) return false;
    column_ = static_cast<uint8_t>(column_ + text.size());
    return true;
  }
  /// writeText(text), begun as an item at site, for a text of bytes that go
  /// out as they are and leave the column (below 32, but 8 and 13). The
  /// eject's byte is such.
  bool uncountedBuffered(std::string_view text, Here site) {
    return allUncounted(text) && copyBuffered(text, site);
  }
  /// The column move to column, begun as an item at site, for a move of 0
  /// to 255 blanks to the right. The listing's moves are such. A short
  /// move's blanks wait for the item after it, which writes them with its
  /// own bytes, as one write and one item.
  [[gnu::always_inline]] bool moveBuffered(int16_t column, Here site) {
    // With no line width, a target of 0 to 254 is its own remainder; a
    // column below 1 or above 255 takes the general way, and so does a move
    // to the left (count wrapped past 255). So does any move while the
    // channel is not usual, and a move after a move whose blanks wait: the
    // general way writes the first one's as an item of their own.
    const auto target = static_cast<unsigned>(column - 1);
    if (target >= moveLimit_) return false;
    const unsigned count = target - column_;
    if (count > shortRun) return longMoveBuffered(count, site);
    // Its blanks go with the next item's write, which opens the way again.
    moveLimit_ = 0;
    leadSite_ = site;
    pendingBlanks_ = count;
    column_ = static_cast<uint8_t>(target);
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
  void writeBytes(uint8_t byte, int count) override;
  /// Nothing happens with the width at 255 (no limit).
  void makeRoom(std::size_t length) override {
    if (width_ != noLimit) OutputChannel::makeRoom(length);
  }

  /// A print item of the general way begins at site: where its bytes start
  /// in the stream is kept, so that a fault a later write-out of a buffered
  /// printer meets is reported at the item whose byte met it, as a device
  /// reports it.
  void beginItem(Here site) {
    settle();
    noteItem(fast_->printer.position(), site, site, 0);
  }
  /// 1 to 255; the caller checks the range.
  void setWidth(uint8_t width) {
    settle();
    width_ = width;
    noteUsual();
  }
  bool opened() const { return opened_; }
  /// Tells the platform where the stream stands; nothing before the first
  /// byte. The end of the closing line, its line end, is told by itself.
  void mark(platform::PrinterMark mark);
  /// Writes out what the platform still holds for the device.
  void flush();
  /// Closes the device when it is open; sends nothing.
  void close();

 private:
  static constexpr uint8_t noLimit = 255;
  static constexpr std::string_view lineEndBytes = "\r\n";
  static constexpr uint8_t firstCounted = 32;
  static constexpr uint8_t carriageReturn = 13;
  static constexpr uint8_t lineFeed = 10;
  static constexpr unsigned shortRun = 16;
  static constexpr std::array<uint8_t, shortRun> blanks = [] {
    std::array<uint8_t, shortRun> run{};
    run.fill(' ');
    return run;
  }();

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

  /// The usual ways' one write in place: roomFor(size) finds where an
  /// item of size bytes goes after the blanks of a move that wait, when the
  /// channel is plain and they fit (first nullptr otherwise), and writes the
  /// blanks; the writer fills its bytes, note()s the item and commits the
  /// buffer. The item's place and blanks are read before any byte is
  /// written: the bytes may alias any of the channel's own.
  struct Room {
    uint8_t* first;     // the item's first byte: the blanks, then its bytes
    uint64_t position;  // of first in the printer's stream
    uint32_t blanks;    // the move's blanks that wait
  };
  [[gnu::always_inline]] Room roomFor(std::size_t size) const {
    // Room for a whole short run first: its blanks go in one store, and
    // only the waiting ones are taken.
    Room room{nullptr, 0, pendingBlanks_};
    if (!usual_->room(shortRun + size, room.first)) return room;
    room.position = usual_->positionOf(room.first);
    std::memcpy(room.first, blanks.data(), blanks.size());
    return room;
  }
  /// Notes the item of room at site, the waiting blanks' at the move's call
  /// (with no site, null, the item was begun already), and the blanks as
  /// written.
  [[gnu::always_inline]] void note(const Room& room, const Here* site) {
    if (site != nullptr) {
      noteItem(room.position, leadSite_, *site, room.blanks);
    }
    pendingBlanks_ = 0;
    moveLimit_ = noLimit;
  }
  /// A move's blanks that wait for the next item's write, written now as an
  /// item of their own: before anything else reaches the device, the
  /// platform or the stream's position.
  void settle() {
    if (pendingBlanks_ != 0) [[unlikely]]
      settleMove();
  }
  [[gnu::noinline]] void settleMove();
  /// The usual way of a text copied as it is, begun as an item at site.
  [[gnu::always_inline]] bool copyBuffered(std::string_view text, Here site) {
    const Room room = roomFor(text.size());
    if (room.first == nullptr) return false;
    uint8_t* const to = room.first + room.blanks;
    rules::copyShort(to, text.data(), text.size());
    note(room, &site);
    usual_->commit(to + text.size());
    return true;
  }
  /// moveBuffered's move of more than 16 blanks, count of them, as the
  /// header's name and page label take: out of line, so that the listing's
  /// short ones save no registers for it.
  [[gnu::noinline]] bool longMoveBuffered(unsigned count, Here site);

  /// Whether writeByte of a counted byte would only count and deliver it.
  bool plain() const { return opened_ && width_ == noLimit; }
  /// Each change of what usual_ sums up tells it, the platform's calls that
  /// may change its buffer included.
  void noteUsual() {
    const bool usual = plain() && !closingLine_ && fast_->printer.holds(device_);
    usual_ = usual ? &fast_->printer : &unopened.printer;
    moveLimit_ = usual ? noLimit : 0;
  }

  void open();
  [[noreturn]] void fail(platform::Status status);
  [[gnu::noinline]] void endClosingLine() {
    closingLine_ = false;
    noteUsual();
    mark(platform::PrinterMark::closingLineEnded);
  }
  void deliver(uint8_t byte) {
    settle();
    const platform::Status status = platform::os().write(device_, byte);
    if (!status.ok()) fail(status);
  }
  void deliver(std::string_view bytes) {
    settle();
    platform::WriteBuffer& buffer = fast_->printer;
    if (!buffer.holds(device_) || !buffer.take(spanOf(bytes))) deliverUnbuffered(bytes);
  }
  static std::span<const uint8_t> spanOf(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  }
  /// What the platform's buffer does not take: one write of the bytes.
  void deliverUnbuffered(std::string_view bytes);
  /// Counts and delivers counted bytes, with the width at 255.
  void writePlain(std::string_view run) {
    deliver(run);
    column_ = static_cast<uint8_t>(column_ + run.size());
  }
  void writeMixedText(std::string_view text);
  void writeBytesOneByOne(uint8_t byte, int count);
  /// Delivers a counted byte count times, the column left to the caller.
  void deliverRepeated(uint8_t byte, std::size_t count);

  /// Whether a page more of items could take the place of one whose bytes
  /// are not written out yet: the kept items must reach back to those bytes,
  /// and a block of short lines holds more items than are kept.
  bool wouldLoseAnItemWithinAPage() const {
    if (!fast_->printer.holds(device_) || itemCount_ + itemsOfAPage < keptItems) return false;
    return items_[(itemCount_ + itemsOfAPage) % keptItems].position >= fast_->printer.writtenOut;
  }

  /// An item begins at position: its bytes are site's call's, those from
  /// laterFrom on laterSite's. A move and the text after it, written as
  /// one, are one item: the text's bytes start after the move's blanks.
  void noteItem(uint64_t position, Here site, Here laterSite, uint32_t laterFrom) {
    Item& item = items_[itemCount_++ % keptItems];
    item.position = position;
    item.site = site;
    item.laterSite = laterSite;
    item.laterFrom = laterFrom;
  }

  /// The call site of the item whose bytes hold the fault of a write-out.
  Here siteOfFault() const;

  // The items of the bytes not yet written out, and more: a page end writes
  // them out before a page more could lose one.
  struct Item {
    uint64_t position;  // of its first byte in the printer's stream
    Here site;
    Here laterSite;      // the call of its bytes from laterFrom on
    uint32_t laterFrom;  // a move and the text after it: the text's offset
    Here siteAt(uint64_t offset) const { return offset >= laterFrom ? laterSite : site; }
  };
  static constexpr std::size_t keptItems = 8192;
  // More than a page makes: 55 lines of one item each (two on the general
  // way), the header's twenty.
  static constexpr std::size_t itemsOfAPage = 256;
  std::array<Item, keptItems> items_;
  uint64_t itemCount_ = 0;

  // The fast ways' buffers of the platform that opened the device; before
  // that, buffers of no room that hold no handle.
  platform::FastWrites* fast_ = &unopened;
  static inline platform::FastWrites unopened;
  // The blanks of a usual move that the next item's write takes, and the
  // move's call.
  uint32_t pendingBlanks_ = 0;
  Here leadSite_;
  // The targets of the usual way's moves lie below it: 255 while the channel
  // is usual and no move's blanks wait, else 0 (after a move of no blanks
  // too, until the next usual write).
  uint8_t moveLimit_ = 0;
  platform::Handle device_ = -1;
  bool opened_ = false;
  bool closingLine_ = false;  // the closing line has begun and its line end is yet to come
  // The platform's buffer of the device while the channel is plain and not
  // in the closing line, else one of no room: the usual ways' one test is
  // whether it has room.
  platform::WriteBuffer* usual_ = &unopened.printer;
  uint8_t column_ = 0;  // wraps from 255 to 0
  uint8_t width_ = 80;
};

}  // namespace srcpage::output
