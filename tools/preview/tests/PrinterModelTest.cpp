/*
 * Checks PrinterModel by feeding it raw printer bytes and comparing what comes out: sheet text,
 * cell positions and pitches, and stream counts. Each test goes through print(), which runs one
 * printer from first chunk to finish and gathers the sheets it hands over with the final counts.
 * Two tests are tables of streams with expected results; the last looks at single cells, because
 * text and totals do not show exact positions or pitch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/preview/PrinterModel.h"
#include "tools/preview/SheetText.h"

namespace srcpage::preview {
namespace {

using namespace std::string_literals;

struct Printed {
  std::vector<Sheet> sheets;
  StreamCounts counts;

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const Sheet& sheet : sheets) result.push_back(sheetText(sheet));
    return result;
  }
};

// Chunk boundaries stand for separate reads of the stream, so a test can cut an escape sequence in
// two. Sheets are copied in the callback and so outlive the printer, which is local here. Counts
// are taken after finish(), once the last sheet is out.
Printed print(const std::vector<std::string>& chunks, const Paper& paper = letterPaper) {
  Printed printed;
  PrinterModel printer(paper, [&](const Sheet& sheet) { printed.sheets.push_back(sheet); });
  for (const std::string& chunk : chunks) printer.feed(chunk);
  printer.finish();
  printed.counts = printer.counts();
  return printed;
}

std::string linesFrom(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "L" + std::to_string(i) + "\r\n";
  return text;
}

// Same lines as linesFrom(), but ending in the bare newline that sheetText() writes instead of the
// CR LF the printer is fed.
std::string expectedLines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "L" + std::to_string(i) + "\n";
  return text;
}

TEST(PrinterModel, MovesTheHeadAndTheSheets) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> sheets;  // each sheet as text
  };
  // Text shows the last character struck in a column: in "\bab\b_" the first backspace stays at
  // column 1, the second returns to the b, and the underscore replaces it, giving "a_". The s
  // suffix keeps the trailing NUL byte in the stream.
  const Case cases[] = {
      {"carriage return inside a line strikes over", "abcdef\rXY\r\n", {"XYcdef\n"}},
      {"form feed inside a line keeps the column", "abc\fdef\r\n", {"abc\n", "   def\n"}},
      {"line feed alone keeps the column", "ab\ncd\r\n", {"ab\n  cd\n"}},
      {"backspace steps back, never before column 1", "\bab\b_\r\n", {"a_\n"}},
      {"tab goes to the next stop of eight", "a\tb\t\tc\t", {"a       b               c\n"}},
      {"empty lines at the top stay", "\r\n\r\nx", {"\n\nx\n"}},
      {"a line below the last one goes on the next sheet",
       linesFrom(1, 67),
       {expectedLines(1, 66), expectedLines(67, 67)}},
      {"a sheet only fed onto is not handed over", "a\f\r\n", {"a\n"}},
      {"an empty sheet between two is kept", "a\f\fb", {"a\n", "", " b\n"}},
      {"an empty stream is one blank sheet", "", {""}},
      {"control bytes and escapes are passed over",
       "a\x07"
       "b\x1b"
       "Ec\x0e\x00"s,
       {"abc\n"}},
      {"bytes above 126 are code page 437 glyphs",
       "\x7f\xb3\xda\xc4",
       {"\u2302\u2502\u250c\u2500\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printed printed = print({c.stream});
    EXPECT_EQ(printed.texts(), c.sheets);
    EXPECT_EQ(printed.counts.sheets, static_cast<int>(c.sheets.size()));
    for (size_t i = 0; i < printed.sheets.size(); ++i)
      EXPECT_EQ(printed.sheets[i].number, int(i) + 1);
  }
}

TEST(PrinterModel, CountsWhatLandsWhatIsPassedOverAndWhatIsClipped) {
  const std::string hundred(100, 'x');
  struct Case {
    const char* what;
    std::string stream;
    const Paper& paper;
    long long characters, passedOver, clipped;
  };
  // Pica advances 6 units and elite 5, so on Letter 82 pica cells end at 492 and 99 elite cells at
  // 495, while one more of either is clipped. Struck-over characters still count: 82 that fit plus
  // "ab" make 84.
  const Case cases[] = {
      {"82 columns at 10 cpi on Letter", hundred, letterPaper, 82, 0, 18},
      {"99 columns at 12 cpi on Letter", "\x1b:" + hundred, letterPaper, 99, 0, 1},
      {"DC2 returns to 10 cpi", "\x1b:\x12" + hundred, letterPaper, 82, 0, 18},
      {"80 columns at 10 cpi on A4", hundred, a4Paper, 80, 0, 20},
      {"96 columns at 12 cpi on A4", "\x1b:" + hundred, a4Paper, 96, 0, 4},
      {"a carriage return brings the head back on the paper", hundred + "\r" + "ab", letterPaper,
       84, 0, 18},
      {"blanks are characters too", "a b", letterPaper, 3, 0, 0},
      {"each control byte and each escape pair counts once",
       "\x07\x1b"
       "E\x0e\x00\x7f"s,
       letterPaper, 1, 4, 0},
      {"an escape at the very end counts", "a\x1b", letterPaper, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printed printed = print({c.stream}, c.paper);
    EXPECT_EQ(printed.counts.characters, c.characters);
    EXPECT_EQ(printed.counts.passedOver, c.passedOver);
    EXPECT_EQ(printed.counts.clipped, c.clipped);
  }
}

TEST(PrinterModel, PitchSetsTheWidthOfWhatFollows) {
  // The escape is split across two reads of the stream.
  Printed printed = print({"\x1b",
                           ":ab\x12"
                           "cd\r\x1b:\tE"});
  ASSERT_EQ(printed.sheets.size(), 1u);
  const auto& cells = printed.sheets[0].lines[0];
  ASSERT_EQ(cells.size(), 5u);
  // Two elite cells put c at 10, and pica then moves d to 16. After the return, elite is set again
  // before the tab, so the stop is 8 * 5 = 40.
  const int32_t x[] = {0, 5, 10, 16, 40};  // the tab stops at eight elite cells
  const Pitch pitch[] = {Pitch::elite, Pitch::elite, Pitch::pica, Pitch::pica, Pitch::elite};
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cells[i].x, x[i]);
    EXPECT_EQ(cells[i].pitch, pitch[i]);
  }
  // Pitch changes are obeyed, so they do not count as passed over, even when split between chunks.
  EXPECT_EQ(printed.counts.passedOver, 0);
}

}  // namespace
}  // namespace srcpage::preview
