#include <string>
#include <vector>

#include "InputFixture.h"
#include "fuzz/SourceLines.h"

namespace srcpage::input {
namespace {

namespace code = failure::errorCode;
using platform::Status;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The blocks of a FIFO's reads, and of a regular file's.
constexpr std::size_t block = 512;
constexpr std::size_t regularBlock = 64 * 1024;

class ReadLineTest : public InputTest {
 protected:
  /// The file, a FIFO while fifo is set: its reads keep the disk block, so
  /// its lines meet the blocks' edges.
  platform::FakePlatform::Entry& file(std::string bytes) {
    return fifo ? fake.addFifo("C:\\TEST.TXT", std::move(bytes))
                : fake.addFile("C:\\TEST.TXT", std::move(bytes));
  }
  bool fifo = false;

  /// The lines of a disk file holding these bytes.
  Lines linesOf(std::string bytes) {
    file(std::move(bytes));
    open("test.txt");
    Lines lines = readAll();
    closeFile({1});
    return lines;
  }
};

TEST_F(ReadLineTest, LineEndsZerosAndEndOfData) {
  // The DOS reading's own rules, whatever the first line end.
  fake.variables["SRCPAGE_TEXT"] = "dos";
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"\032abc\r\n", {}},
      {"\r", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},    // the last line needs no line end
      {"ab\032cd\r\n", {"ab"}},  // 26 ends the data mid-line
      {"a\r\x1a", {"a"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},  // line feeds alone end nothing
      {"a\nb\rc\r", {"a\nb", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},    // CR CR LF
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // CR LF LF: one line feed is skipped
      {"a\n\rb\r\n", {"a\n\rb"}},      // LF CR: both stored
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"\n\r\n", {"\n\r\n"}},
      {"a\rb", {"a", "b"}},  // a byte after CR other than LF is kept
      {"\0a\0b\0\r\n"s, {"ab"}},
      {"\0"s, {""}},
      {"a\n\0\rb\r"s, {"a\n\rb"}},  // zeros vanish between LF and CR
      {"\x80\xff\t\x1b\r\n", {"\x80\xff\t\x1b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(linesOf(c.bytes), c.lines);
  }
}

TEST_F(ReadLineTest, TheFirstLineEndPicksTheReadingAndUnixLinesTranscode) {
  struct Case {
    const char* setting;  // SRCPAGE_TEXT, or unset
    std::string bytes;
    Lines lines;
    bool device = false;  // a FIFO or a device reached by a path
  };
  const std::string tabs = std::string(8, ' ');
  const Case cases[] = {
      // which reading: the first line end decides, the setting overrides
      {nullptr, "a\nb\r\nc\rd\n\ne", {"a", "b", "c", "d", "", "e"}},  // LF first: Unix
      {nullptr, "a\r\nb\nc\r\n", {"a", "b\nc"}},                      // CR LF first: DOS
      {nullptr, "a\rb\nc\r", {"a", "b\nc"}},                          // CR first: DOS
      {nullptr, "\xC3\xA9\tx", {"\xC3\xA9\tx"}},                      // none: DOS
      {nullptr, "", {}},
      // a lone line feed first makes it Unix, whatever stands before it
      {nullptr,
       "a\x1a"
       "b\nc\n",
       {"a\x1a"
        "b",
        "c"}},
      {nullptr,
       "a\x1a"
       "b\r\nc\n",
       {"a"}},  // a CR first: a 26 ends a disk file's data
      {nullptr,
       "a\x1a"
       "b",
       {"a"}},
      {"unix", "\xEF\xBB\xBFhello\n\xEF\xBB\xBFx\n", {"hello", "x"}},
      {nullptr, "a\x1a\nb\n", {"a\x1a", "b"}, true},  // a device's 26 is ordinary
      {"dos", "a\nb\n", {"a\nb\n"}},
      {"unix", "a\r\nb\tc\r\n\xC3\xA9", {"a", "b       c", "\x82"}},
      // the Unix reading
      {"unix", "a\rb\r", {"a", "b"}},
      {nullptr,
       "\xEF\xBB\xBF"
       "a\n\xEF\xBB\xBF\n",
       {"a", ""}},  // a later mark is a character of no text
      {nullptr, "a\nb\x1a\x1a\n\x1a", {"a", "b\x1a\x1a", "\x1a"}},
      {nullptr, "\0a\0\n\0"s, {"a", ""}},
      {nullptr,
       "\xC3\xA9\xC3\xBC\xE2\x94\x8C\xE2\x94\x82\xE2\x94\x94\xCF\x80\xC2\xBD\xC2\xB0\n",
       {"\x82\x81\xDA\xB3\xC0\xE3\xAB\xF8"}},
      {nullptr, "\xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x98\xBA \xC2\xA0\n", {"EUR ? :) \xFF"}},
      // an approximation's bytes are columns, as the tab's stop counts them
      {nullptr,
       "\xC2\xA9\tx\n\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6\tx\n",
       {"(C)     x", ".........       x"}},
      // ill-formed: a Latin-1 byte, overlong, a surrogate, cut off by the line end
      {nullptr,
       "\xE9"
       "t\xC0\xAF\xED\xA0\x80\xE2\x94\n\xC3",
       {"\xE9"
        "t\xC0\xAF\xED\xA0\x80\xE2\x94",
        "\xC3"}},
      {nullptr,
       "\tx\nab\tc\n12345678\tx\n\xC3\xA9\t\xC3\xA9\n\t\t\n",
       {tabs + "x", "ab      c", "12345678" + tabs + "x", "\x82       \x82", tabs + tabs}},
      {nullptr, "a\nb\r\n\r\nc\rd", {"a", "b", "", "c", "d"}, true},
      // characters cut by the end of a read: a device reads one byte at a time
      {nullptr, "x\n\tcaf\xC3\xA9\t\xE2\x94\x82\n", {"x", tabs + "caf\x82    \xB3"}, true},
      {nullptr,
       "x\n" + std::string(508, 'a') + "\xE2\x94\x82\tz\xE2\n",
       {"x", std::string(508, 'a') + "\xB3   z\xE2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "unset") << " "
                                    << testing::PrintToString(c.bytes) << " device " << c.device);
    if (c.setting) {
      fake.variables["SRCPAGE_TEXT"] = c.setting;
    } else {
      fake.variables.erase("SRCPAGE_TEXT");
    }
    if (c.device) {
      fake.addDevice("C:\\TEST.TXT", c.bytes);
    } else {
      file(c.bytes);
    }
    open("test.txt");
    EXPECT_EQ(readAll(), c.lines);
    closeFile({1});
  }
}

TEST_F(ReadLineTest, UnixLinesCountTheFilesBytesAgainstTheLimit) {
  // A lone line feed first, then a line of n bytes.
  for (std::size_t n : {32766u, 32767u, 40000u}) {
    SCOPED_TRACE(n);
    file("a\n" + std::string(n, 'x') + "\n");
    open("test.txt");
    std::string_view line;
    readLine(1, line);
    if (n < 32767) {
      readLine(1, line);
      EXPECT_EQ(line, std::string(n, 'x'));
    } else {
      EXPECT_EQ(errorOf([&] { readLine(1, line); }), code::illegalFunctionCall);
    }
    closeFile({1});
  }
  // Tabs may make the text longer; zero bytes count as read.
  EXPECT_EQ(linesOf(std::string(32766, '\t') + "\n"), Lines{std::string(8 * 32766, ' ')});
  file("a\n" + std::string(32760, 'x') + std::string(10, '\0') + "\n");
  open("test.txt");
  std::string_view line;
  readLine(1, line);
  EXPECT_EQ(errorOf([&] { readLine(1, line); }), code::illegalFunctionCall);
  closeFile({1});
  // A first line end beyond the limit leaves the DOS reading, zeros and all.
  EXPECT_EQ(linesOf(std::string(32766, 'x') + std::string(10, '\0') + "\r\na\n"),
            (Lines{std::string(32766, 'x'), "a\n"}));
}

TEST_F(ReadLineTest, LongLinesCrossBlocksAndPieces) {
  fifo = true;
  // A line of n bytes, its CR LF, then one more line; the file is read in
  // whole blocks, one host read per block, plus the read that finds the end.
  for (std::size_t n : {254u, 255u, 256u, 300u, 510u, 511u, 512u, 513u, 1000u, 32766u}) {
    SCOPED_TRACE(n);
    fake.reads.clear();
    std::string line;
    for (std::size_t i = 0; i < n; ++i) line += static_cast<char>('a' + i % 26);
    std::string all = line + "\r\ny\r\n";
    EXPECT_EQ(linesOf(all), (Lines{line, "y"}));
    EXPECT_EQ(readSizes(), std::vector<std::size_t>((all.size() + block - 1) / block + 1, block));
  }
}

TEST_F(ReadLineTest, LinesCutByTheBlocksEdgeReadAsAnyOther) {
  fifo = true;
  // A first line puts the second's start 12 bytes before the edge of the
  // first block: what the second holds there must read as anywhere else.
  struct Case {
    const char* setting;
    std::string rest;  // from byte 500 on
    Lines after;       // the lines after the first
  };
  const std::string first500 = std::string(498, 'p') + "\r\n";
  const std::string first500Unix = std::string(499, 'p') + "\n";
  const std::string longLine = std::string(600, 'a');
  const Case cases[] = {
      {"dos", "0123456789abcdefgh\r\nz", {"0123456789abcdefgh", "z"}},
      {"dos", "0123456789a\r\nz", {"0123456789a", "z"}},  // CR last in the block, LF first
      {"dos", "0123456789ab\0cd\r\n"s, {"0123456789abcd"}},
      {"dos",
       "0123456789abc\x1a"
       "de\r\n",
       {"0123456789abc"}},
      {"dos", "0123456789abcdef", {"0123456789abcdef"}},
      {"dos", "0123456789ab", {"0123456789ab"}},  // the data ends at the edge
      {"dos", "0123456789abc\ndef\r\n", {"0123456789abc\ndef"}},
      {"dos", "0123456789ab\n\rcd\r\n", {"0123456789ab\n\rcd"}},
      {"dos", longLine + "\r\ny", {longLine, "y"}},  // across two edges
      {"unix", "0123456789abcdefgh\nz", {"0123456789abcdefgh", "z"}},
      {"unix", "0123456789a\r\nz", {"0123456789a", "z"}},
      {"unix", "0123456789a\rz\n", {"0123456789a", "z"}},
      {"unix", "0123456789abc\tx\n", {"0123456789abc   x"}},  // the tab counts on
      {"unix", "0123456789ab\xC3\xA9\n", {"0123456789ab\x82"}},
      {"unix", "0123456789a\xC3\xA9\n", {"0123456789a\x82"}},  // a character cut by the edge
      {"unix", "0123456789ab\0c\n"s, {"0123456789abc"}},
      {"unix", "0123456789abcdef", {"0123456789abcdef"}},
      {"unix", "0123456789ab", {"0123456789ab"}},
      {"unix", longLine + "\t\xC3\xA9\r\ny", {longLine + "        \x82", "y"}},
  };
  for (const auto& c : cases) {
    const bool unix = std::string_view(c.setting) == "unix";
    SCOPED_TRACE(testing::Message() << c.setting << " " << testing::PrintToString(c.rest));
    fake.variables["SRCPAGE_TEXT"] = c.setting;
    const std::string& before = unix ? first500Unix : first500;
    Lines expected{before.substr(0, unix ? 499 : 498)};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(linesOf(before + c.rest), expected);
  }
}

TEST_F(ReadLineTest, LinesCutByTheBlocksEdgeAtEveryPlaceReadAsTheRulesSay) {
  fifo = true;
  // A line that starts at each place around the first block's edge, of
  // lengths that end it before the edge, across it and across the next one,
  // then an ending that the usual line takes or leaves to the rules, and
  // more lines or the end of the data; the lines must be the rules' own,
  // with one host read per block and the one that finds the end.
  fake.variables["SRCPAGE_TEXT"] = "dos";
  const std::string endings[] = {"\r\n", "\r", "\rx", "\0\r\n"s, "\n\r\n", "\x1a", ""};
  for (std::size_t start = 490; start <= 530; ++start) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u, 500u, 511u, 512u, 513u, 700u}) {
      for (const std::string& ending : endings) {
        for (const char* tail : {"next\r\nlast", ""}) {
          std::string bytes = std::string(start - 2, 'p') + "\r\n";
          for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + i % 26);
          bytes += ending + tail;
          SCOPED_TRACE(testing::Message()
                       << start << " " << length << " " << testing::PrintToString(ending + tail));
          fake.reads.clear();
          EXPECT_EQ(linesOf(bytes), fuzz::sourceLines(bytes));
          const std::size_t dataBytes = std::min(bytes.size(), bytes.find('\x1a'));
          EXPECT_LE(fake.reads.size(), dataBytes / block + 2);
        }
      }
    }
  }
}

TEST_F(ReadLineTest, AUnixLineReadsAlikeFirstWithinABlockAndAcrossItsEdge) {
  fifo = true;
  // The first line is read raw and then made text; a later one in one pass
  // over the buffer, or on after the block's edge when that cuts it. Each
  // line with each line end, in every such place, must give the same text.
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"plain text, a little longer than a round", "plain text, a little longer than a round"},
      {"\t\tx\ty", std::string(16, ' ') + "x       y"},
      {"caf\xC3\xA9\t\xE2\x94\x82\xF0\x9F\x98\x80!", "caf\x82    \xB3?!"},
      {"\xC3\xA9\xC3\xBC\xC3", "\x82\x81\xC3"},  // the last cut by the line end
      {"a\0b\x01\x0b\x0c\x1a\x7f"s, "ab\x01\x0b\x0c\x1a\x7f"},
      {"\xE9\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\xE9\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80"},
  };
  fake.variables["SRCPAGE_TEXT"] = "unix";
  for (const auto& c : cases) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(testing::PrintToString(c.line + end));
      EXPECT_EQ(linesOf(c.line + end + "z\n"), (Lines{c.text, "z"}));
      EXPECT_EQ(linesOf("x\n" + c.line + end + "z\n"), (Lines{"x", c.text, "z"}));
      for (std::size_t cut = 1; cut <= c.line.size() + end.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string first(block - 1 - cut, 'p');
        EXPECT_EQ(linesOf(first + "\n" + c.line + end + "z\n"), (Lines{first, c.text, "z"}));
      }
    }
  }
}

TEST_F(ReadLineTest, BytesOfNoCharacterLastInTheBufferLeaveTheLinesAfterThem) {
  // A lead byte, or one with a continuation byte, then line ends, all in the
  // buffer's last four bytes or fewer: the reading waits for more data in
  // case the bytes become a character, and when none comes every line after
  // them is still read.
  fake.variables["SRCPAGE_TEXT"] = "unix";
  for (const bool isFifo : {false, true}) {
    fifo = isFifo;
    for (const std::string bytes :
         {"\xF0", "\xF0\x9F", "\xF0\x9F\x98", "\xE2", "\xE2\x94", "\xC3", "\x80", "\xFF"}) {
      for (const std::string ends : {"\n", "\n\n", "\n\n\n", "\r\n", "\r\r", "\r"}) {
        const std::string all = "a\n" + bytes + ends;
        SCOPED_TRACE(testing::Message() << fifo << " " << testing::PrintToString(all));
        EXPECT_EQ(linesOf(all), fuzz::sourceText(all, "unix").lines);
      }
    }
  }
}

TEST_F(ReadLineTest, LineFeedAfterTheBlocksEdgeIsSkipped) {
  fifo = true;
  // CR is byte 512, its LF byte 513: the skip refills the buffer.
  file(std::string(511, 'x') + "\r\ny");
  open("test.txt");
  std::string_view line;
  readLine(1, line);
  EXPECT_EQ(line, std::string(511, 'x'));
  EXPECT_EQ(fake.reads.size(), 2u);
  readLine(1, line);
  EXPECT_EQ(line, "y");
}

TEST_F(ReadLineTest, LinesOf32767BytesOrMoreAreRefused) {
  for (std::size_t n : {32767u, 32768u, 40000u}) {
    SCOPED_TRACE(n);
    file(std::string(n, 'x') + "\r\n");
    open("test.txt");
    std::string_view target = "old";
    EXPECT_EQ(errorOf([&] { readLine(1, target); }), code::illegalFunctionCall);
    EXPECT_EQ(target, "old");
    closeFile({1});
  }
  // Zero bytes do not count.
  EXPECT_EQ(linesOf(std::string(32766, 'x') + std::string(10, '\0') + "\r"),
            Lines{std::string(32766, 'x')});
}

TEST_F(ReadLineTest, EndTestReadsAheadWithoutConsuming) {
  fifo = true;
  file("abc\r\n");
  open("test.txt");
  EXPECT_EQ(atEndOfFile(1), 0);
  EXPECT_EQ(atEndOfFile(1), 0);
  EXPECT_EQ(readSizes(), std::vector<std::size_t>{block});
  std::string_view line;
  readLine(1, line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(atEndOfFile(1), -1);
  EXPECT_EQ(errorOf([&] { readLine(1, line); }), code::inputPastEndOfFile);
  EXPECT_EQ(line, "abc");
}

TEST_F(ReadLineTest, TheEndOnceFoundIsFinal) {
  // Neither a file that grows nor the bytes after a 26 are ever read.
  for (std::string bytes : {"a", "a\032b\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    auto& entry = file(bytes);
    fake.reads.clear();
    open("test.txt");
    EXPECT_EQ(readAll(), Lines{"a"});
    std::size_t reads = fake.reads.size();
    entry.bytes += "more\r\n";
    EXPECT_EQ(atEndOfFile(1), -1);
    EXPECT_EQ(fake.reads.size(), reads);
    closeFile({1});
  }
}

TEST_F(ReadLineTest, CharacterDeviceReadsOneBytePerCallAndKeeps26) {
  fake.addDevice("C:\\DEV", "ab\x1a\r\ncd");
  open("dev");
  EXPECT_EQ(readAll(), (Lines{"ab\x1a", "cd"}));
  EXPECT_EQ(readSizes(), std::vector<std::size_t>(8, 1));  // 7 bytes and the empty read
}

TEST_F(ReadLineTest, DeviceWithoutDataEndsAtOnce) {
  fake.addDevice("C:\\DEV");
  open("dev");
  EXPECT_EQ(atEndOfFile(1), -1);
  EXPECT_EQ(atEndOfFile(1), -1);
  EXPECT_EQ(fake.reads.size(), 1u);
}

TEST_F(ReadLineTest, NamedDevicesReadNothingAfterTheReturn) {
  fake.serialPorts[2] = "ab\r\ncd\r";
  open("COM2:1200,E,7,1");
  EXPECT_EQ(readAll(), (Lines{"ab", "\ncd"}));
  EXPECT_EQ(readSizes(), std::vector<std::size_t>(8, 1));

  fake.standardInput = "typed\r\nnext";
  open("KYBD:", 2);
  std::string_view line;
  readLine(2, line);
  EXPECT_EQ(line, "typed");
  EXPECT_EQ(fake.standardInput, "\nnext");
}

TEST_F(ReadLineTest, FileNumbersWithoutAnOpenFile) {
  file("abc\r\n");
  open("test.txt", 2);
  for (int16_t n : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{256}}) {
    SCOPED_TRACE(n);
    std::string_view line;
    EXPECT_EQ(errorOf([&] { atEndOfFile(n); }), code::badFileNameOrNumber);
    EXPECT_EQ(errorOf([&] { readLine(n, line); }), code::badFileNameOrNumber);
  }
}

TEST_F(ReadLineTest, ReadFailuresMapByDeviceKindAndExtendedError) {
  struct Case {
    bool characterDevice;
    Status fault;
    uint16_t extendedError;
    uint16_t error;
  };
  const Case cases[] = {
      {false, Status::refusal(platform::dosError::accessDenied), 0, code::pathFileAccessError},
      {false, Status::refusal(platform::dosError::invalidHandle), 32, code::permissionDenied},
      {false, Status::refusal(platform::dosError::accessDenied), 33, code::permissionDenied},
      {true, Status::refusal(platform::dosError::accessDenied), 32, code::deviceIoError},
      {false, Status::criticalError({true, platform::criticalCode::notReady, 0}), 0,
       code::diskNotReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.characterDevice << " extended "
                                    << c.extendedError << " error " << c.error);
    auto& entry = c.characterDevice ? fake.addDevice("C:\\TEST.TXT", "x\r\n")
                                    : fake.addFile("C:\\TEST.TXT", std::string(600, 'x'));
    entry.failReadCall = 1;
    entry.readFault = c.fault;
    fake.extendedErrorCode = c.extendedError;
    open("test.txt");
    EXPECT_EQ(errorOf([] { readAll(); }), c.error);
    fake.extendedErrorCode = 0;
    closeFile({1});  // the file stayed open
    EXPECT_EQ(fake.openHandles(), 0u);
  }
}

TEST_F(ReadLineTest, VersionTwoKnowsNoSharingViolation) {
  auto& entry = file("abc");
  entry.failReadCall = 0;
  fake.versionNumber = {2, 11};
  fake.extendedErrorCode = 32;
  open("test.txt");
  EXPECT_EQ(errorOf([] { atEndOfFile(1); }), code::pathFileAccessError);
}

TEST_F(ReadLineTest, ARegularFileIsReadInLargeBlocksAndItsLinesCrossThemWhole) {
  // Lines that start before the first block's edge and end after it, each
  // way; every read asks for a whole block, and the first gets it.
  for (const char* setting : {"dos", "unix"}) {
    for (std::size_t before : {1u, 2u, 3u, 100u, 10000u}) {
      SCOPED_TRACE(testing::Message() << setting << " " << before);
      fake.variables["SRCPAGE_TEXT"] = setting;
      fake.reads.clear();
      // Lines up to before bytes short of the edge, then the line it cuts.
      std::string bytes;
      Lines lines;
      while (bytes.size() + 200 < regularBlock - before) {
        lines.emplace_back(98, 'p');
        bytes += lines.back() + "\r\n";
      }
      lines.emplace_back(regularBlock - before - bytes.size() - 2, 'q');
      bytes += lines.back() + "\r\n";
      const std::string cut = std::string(before, 'c') + "\xC3\xA9" + std::string(before, 'd');
      lines.push_back(std::string(setting) == "unix"
                          ? std::string(before, 'c') + "\x82" + std::string(before, 'd')
                          : cut);
      lines.emplace_back("z");
      EXPECT_EQ(linesOf(bytes + cut + "\r\nz"), lines);
      EXPECT_EQ(readSizes(), std::vector<std::size_t>(3, regularBlock));
      ASSERT_FALSE(fake.reads.empty());
      EXPECT_EQ(fake.reads[0].got, regularBlock);
    }
  }
}

TEST_F(ReadLineTest, ALineTooLongGetsTheFactsOfItsReport) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t lineNumber;
    std::size_t length;
    bool lengthKnown;  // else at least length
    bool lineFeeds;
  };
  const std::string x40000(40000, 'x');
  std::string unixLines;
  for (int i = 0; i < 300; ++i) unixLines += std::string(99, 'x') + "\n";
  const Case cases[] = {
      // a line that has met its end is as long as what it stored
      {"just over the limit", std::string(32767, 'a') + "\r\n" + std::string(500, 'b'), 1, 32767,
       true, false},
      {"a piece over the limit", std::string(32800, 'a') + "\r\nbb\r\n", 1, 32800, true, false},
      {"measured on to its end", "one\r\n" + x40000 + "\r\nthree\r\n", 2, 40000, true, false},
      {"line feeds stored before the limit", "a\r\n" + unixLines + std::string(10000, 'y') + "\r\n",
       2, 40000, true, true},
      // the Unix reading knows only its limit
      {"a Unix line", "a\n" + x40000 + "\nb\n", 2, 32767, false, false},
      {"after a line of each end", "a\nb\r\n" + x40000 + "\n", 3, 32767, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file(c.bytes);
    open("test.txt");
    failure::Cause cause;
    try {
      while (atEndOfFile(1) == 0) {
        std::string_view line;
        readLine(1, line);
      }
      ADD_FAILURE() << "no line too long";
    } catch (const failure::RunError& error) {
      EXPECT_EQ(error.code, code::illegalFunctionCall);
      cause = error.cause;
    }
    EXPECT_EQ(cause.subject, failure::Subject::longLine);
    EXPECT_EQ(cause.lineNumber, c.lineNumber);
    EXPECT_EQ(cause.lineLength, c.length);
    EXPECT_EQ(cause.lengthKnown, c.lengthKnown);
    EXPECT_EQ(cause.lineFeeds, c.lineFeeds);
    closeFile({1});
  }
}

TEST(TextReadingTest, TheSettingsValues) {
  EXPECT_EQ(textReadingOf(std::nullopt), TextReading::byFirstLineEnd);
  EXPECT_EQ(textReadingOf("dos"), TextReading::dos);
  EXPECT_EQ(textReadingOf("unix"), TextReading::unix);
  // An empty value is a value, and none of the two: refused, as "DOS" is.
  EXPECT_EQ(textReadingOf(""), std::nullopt);
  EXPECT_EQ(textReadingOf("DOS"), std::nullopt);
}

}  // namespace
}  // namespace srcpage::input
