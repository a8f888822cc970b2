#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"
#include "support/Scratch.h"
#include "tools/preview/Preview.h"
#include "tools/preview/tests/ListingStream.h"

namespace srcpage::preview {
namespace {

using namespace std::string_literals;
using testing::blanks;
using testing::closingLine;
using testing::listingStream;
using testing::numberedLines;
using testing::setUpLine;
using testsupport::ProgramRun;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::writeFile;

// cairo and fontconfig keep caches for the life of the process; handing them
// back at the end keeps the leak check about this program's own memory.
class ReleaseFontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const releaseFontCaches = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

struct Result {
  int code;
  std::string out;
  std::string err;
};

struct Word {
  double x;
  double y;
  std::string text;
};

std::string capture(const std::string& command) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

/// The lines of a page that hold text, each with its blanks run together.
std::vector<std::string> textLines(const std::string& page) {
  std::vector<std::string> lines;
  for (const std::string& line : split(page, '\n')) {
    std::string collapsed;
    std::istringstream words(line);
    for (std::string word; words >> word;) collapsed += (collapsed.empty() ? "" : " ") + word;
    if (!collapsed.empty()) lines.push_back(collapsed);
  }
  return lines;
}

class Preview : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return scratch_.file(name).string(); }

  /// Every file and directory under the test's directory, relative to it.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
      names.push_back(std::filesystem::relative(entry.path(), scratch_.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// Runs the tool in this process; `input` stands for its standard input.
  Result preview(const std::vector<std::string>& arguments, const std::string& input = "") const {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = runPreview(arguments, in, out, err, Progress::hidden);
    return {code, out.str(), err.str()};
  }

  /// The words pdftotext finds on each page, with where each one starts, in
  /// reading order: line by line from the top, each line from the left.
  std::vector<std::vector<Word>> pdfWords(const std::string& name) const {
    std::string xhtml = capture(std::string(PDFTOTEXT) + " -bbox " + path(name) + " -");
    std::vector<std::vector<Word>> pages;
    const std::string xMin = "<word xMin=\"", yMin = "yMin=\"";
    for (const std::string& line : split(xhtml, '\n')) {
      if (line.find("<page ") != std::string::npos) pages.emplace_back();
      size_t x = line.find(xMin);
      size_t y = line.find(yMin, x);
      size_t open = line.find('>', y);
      size_t close = line.find("</word>", open);
      if (x == std::string::npos || close == std::string::npos || pages.empty()) continue;
      pages.back().push_back({std::stod(line.substr(x + xMin.size())),
                              std::stod(line.substr(y + yMin.size())),
                              line.substr(open + 1, close - open - 1)});
    }
    for (auto& words : pages) {
      std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return std::lround(a.y) != std::lround(b.y) ? a.y < b.y : a.x < b.x;
      });
    }
    return pages;
  }

  testsupport::ScratchDirectory scratch_{"srcpage-preview"};
};

const std::string sampleName = "SAMPLE.TXT";
// 60 lines: 55 on the first page, 5 on the second.
const std::string sample = listingStream(sampleName, numberedLines(60));

long long charactersIn(const std::string& stream) {
  long long count = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\x1b')
      ++i;  // ESC ':' strikes nothing
    else if (static_cast<uint8_t>(stream[i]) >= 32)
      ++count;
  }
  return count;
}

TEST_F(Preview, ShowsTheSheetsOfATwoPageListingAsText) {
  writeFile(path("sample.prn"), sample);
  Result result = preview({path("sample.prn"), "--text"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "srcpage-preview: 2 sheets, " + std::to_string(charactersIn(sample)) +
                            " characters, 0 control codes passed over, 0 characters clipped at "
                            "the right edge\n");

  std::vector<std::string> sheets = split(result.out, '\f');
  ASSERT_EQ(sheets.size(), 2u) << result.out;
  const std::string listed = blanks(9) + "Listed on 12-21-2026" + blanks(50) + sampleName;
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    std::vector<std::string> lines = split(sheets[page - 1], '\n');
    // Line 1 holds the set-up bytes or what follows the eject: nothing to see.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], listed);
    EXPECT_EQ(lines[2], blanks(16) + "at 11:48 P.M." + blanks(52) + "Page " + std::to_string(page));
    EXPECT_EQ(lines[6], blanks(9) + "line " + std::to_string(page == 1 ? 1 : 56));
    EXPECT_EQ(lines.back(), blanks(9) + "line " + std::to_string(page == 1 ? 55 : 60));
    EXPECT_EQ(lines.size(), page == 1 ? 61u : 11u);
  }

  // With OUT the text goes there and nowhere else: no PDF beside it.
  writeFile(path("sheets.txt"), std::string(200000, 'o'));
  Result toFile = preview({"--text", path("sample.prn"), path("sheets.txt")});
  ASSERT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, result.err);
  EXPECT_EQ(readFile(path("sheets.txt")), result.out);
  EXPECT_EQ(entries(), (std::vector<std::string>{"sample.prn", "sheets.txt"}));
}

TEST_F(Preview, WritesTheSheetsOfATwoPageListingAsPdfAndPng) {
  writeFile(path("sample.prn"), sample);
  Result result = preview({path("sample.prn"), path("sample.pdf"), "--png", path("png")});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(entries(), (std::vector<std::string>{"png", "png/sheet-0001.png", "png/sheet-0002.png",
                                                 "sample.pdf", "sample.prn"}));

  std::string pdf = readFile(path("sample.pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_NE(pdf.find("+DejaVuSansMono"), std::string::npos) << "the font is a subset of its own";
  EXPECT_NE(pdf.find("/FontFile"), std::string::npos) << "the font is embedded";

  std::vector<std::string> pages =
      split(capture(std::string(PDFTOTEXT) + " -layout " + path("sample.pdf") + " -"), '\f');
  ASSERT_EQ(pages.size(), 2u);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    std::vector<std::string> lines = textLines(pages[page - 1]);
    ASSERT_EQ(lines.size(), page == 1 ? 57u : 7u);
    EXPECT_EQ(lines[0], "Listed on 12-21-2026 " + sampleName);
    EXPECT_EQ(lines[1], "at 11:48 P.M. Page " + std::to_string(page));
    EXPECT_EQ(lines[2], "line " + std::to_string(page == 1 ? 1 : 56));
    EXPECT_EQ(lines.back(), "line " + std::to_string(page == 1 ? 55 : 60));
  }

  for (const char* png : {"png/sheet-0001.png", "png/sheet-0002.png"}) {
    SCOPED_TRACE(png);
    cairo_surface_t* image = cairo_image_surface_create_from_png(path(png).c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1275);  // 8.5 by 11 inches at 150 dpi
    EXPECT_EQ(cairo_image_surface_get_height(image), 1650);
    cairo_surface_destroy(image);
  }
}

// "-" is standard input as STREAM and standard output as OUT, never a file
// of that name: the sheets are the same as from and into files.
TEST_F(Preview, DashIsStandardInputAndStandardOutput) {
  writeFile(path("sample.prn"), sample);
  Result fromFile = preview({path("sample.prn"), path("file.pdf")});
  Result piped = preview({"-", "-"}, sample);
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.err, fromFile.err);
  EXPECT_TRUE(piped.out.starts_with("%PDF-"));
  writeFile(path("piped.pdf"), piped.out);
  const std::string pdfText = std::string(PDFTOTEXT) + " -layout ";
  EXPECT_EQ(capture(pdfText + path("piped.pdf") + " -"),
            capture(pdfText + path("file.pdf") + " -"));

  Result text = preview({"--text", "-"}, sample);
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, preview({"--text", path("sample.prn")}).out);
  EXPECT_EQ(preview({"--text", "-", "-"}, sample).out, text.out);

  EXPECT_EQ(entries(), (std::vector<std::string>{"file.pdf", "piped.pdf", "sample.prn"}));
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(Preview, PitchDecidesWhereThePageNumberLands) {
  // Column c (from 1) starts (15 + (c - 1) * cell) sixtieths of an inch from the
  // paper's edge; the cell is 5 at 12 cpi and 6 at 10 cpi. "Page" is in column 82.
  struct Case {
    const char* what;
    std::string setUp;
    std::string paper;
    std::vector<std::string> headerWords;  // the second header line as pdftotext finds it
    std::vector<double> at;                // where each word starts, in points
    long long clipped;
  };
  const Case cases[] = {
      {"12 cpi on Letter",
       std::string(setUpLine),
       "letter",
       {"at", "11:48", "P.M.", "Page", "1"},
       {(15 + 16 * 5) * 1.2, 0, 0, (15 + 81 * 5) * 1.2, (15 + 86 * 5) * 1.2},
       0},
      // Column 82 is the last whole one on Letter: "P" stays, "age 1 " and
      // seven characters of the name fall off.
      {"10 cpi on Letter",
       "\r\n",
       "letter",
       {"at", "11:48", "P.M.", "P"},
       {(15 + 16 * 6) * 1.2, 0, 0, (15 + 81 * 6) * 1.2},
       7 + 6},
      // A4 takes 80 columns: the blank in column 81 goes too.
      {"10 cpi on A4", "\r\n", "a4", {"at", "11:48", "P.M."}, {(15 + 16 * 6) * 1.2, 0, 0}, 9 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path("one.prn"), listingStream(sampleName, {"only line"}, c.setUp));
    Result result = preview({"--paper", c.paper, path("one.prn"), path("one.pdf")});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find(", " + std::to_string(c.clipped) + " characters clipped"),
              std::string::npos)
        << result.err;
    std::vector<std::vector<Word>> pages = pdfWords("one.pdf");
    ASSERT_EQ(pages.size(), 1u);
    // The words after "Listed on", the date and what is left of the name.
    std::vector<Word> words = pages[0];
    auto at =
        std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "at"; });
    ASSERT_NE(at, words.end());
    std::vector<std::string> found;
    for (auto w = at; w != words.end() && std::lround(w->y) == std::lround(at->y); ++w) {
      found.push_back(w->text);
    }
    EXPECT_EQ(found, c.headerWords);
    for (size_t i = 0; i < c.at.size() && i < found.size(); ++i) {
      if (c.at[i] != 0) {
        EXPECT_NEAR(at[i].x, c.at[i], 0.05) << found[i];
      }
    }
  }
}

TEST_F(Preview, FormFeedAndCarriageReturnInsideALine) {
  // The form feed moves the paper, not the head; the return strikes over.
  writeFile(path("ff.prn"), "abc\fdef\rXY\r\n"s);
  Result result = preview({path("ff.prn"), path("ff.pdf")});
  ASSERT_EQ(result.code, 0) << result.err;
  std::vector<std::vector<Word>> pages = pdfWords("ff.pdf");
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 1u);
  EXPECT_EQ(pages[0][0].text, "abc");
  EXPECT_NEAR(pages[0][0].x, 15 * 1.2, 0.05);
  ASSERT_EQ(pages[1].size(), 2u);
  EXPECT_EQ(pages[1][0].text, "XY");
  EXPECT_NEAR(pages[1][0].x, 15 * 1.2, 0.05);
  EXPECT_EQ(pages[1][1].text, "def");
  EXPECT_NEAR(pages[1][1].x, (15 + 3 * 6) * 1.2, 0.05);
  EXPECT_EQ(std::lround(pages[1][0].y), std::lround(pages[0][0].y)) << "both on the top line";
}

TEST_F(Preview, ABlankStruckOverACharacterLeavesItStanding) {
  // A blank puts no ink on the paper, so the text view keeps what is beneath.
  writeFile(path("over.prn"), "abc\r   x\r\n"s);
  Result result = preview({path("over.prn"), path("over.pdf")});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(preview({path("over.prn"), "--text"}).out, "abcx\n");
  std::vector<std::vector<Word>> pages = pdfWords("over.pdf");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 1u);
  EXPECT_EQ(pages[0][0].text, "abcx");
  EXPECT_NEAR(pages[0][0].x, 15 * 1.2, 0.05);
}

TEST_F(Preview, FoldMarkersJoinIntoOneStroke) {
  // A folded line in three pieces, on printed lines 2 to 4 (line 1 is the set-up).
  const std::string stream = std::string(setUpLine) + blanks(9) + "\xda piece one\r\n" + blanks(9) +
                             "\xb3 piece two\r\n" + blanks(9) + "\xc0 piece three\r\n" +
                             std::string(closingLine);
  writeFile(path("fold.prn"), stream);
  for (int dpi : {150, 96}) {
    SCOPED_TRACE(dpi);
    std::string directory = "png" + std::to_string(dpi);
    Result result =
        preview({path("fold.prn"), "--png", path(directory), "--dpi", std::to_string(dpi)});
    ASSERT_EQ(result.code, 0) << result.err;
    cairo_surface_t* image =
        cairo_image_surface_create_from_png(path(directory + "/sheet-0001.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    auto dark = [&](int x, int y) {
      uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      return ((pixel >> 8) & 0xff) < 128;  // the green channel of black ink on white
    };
    double pixelsPerUnit = dpi / 60.0;
    double lineHeight = 10 * pixelsPerUnit;
    // The marker is in column 10 at 12 cpi: its cell starts 15 + 9 * 5 units in.
    int cellLeft = static_cast<int>(std::ceil((15 + 45) * pixelsPerUnit));
    int cellRight = static_cast<int>((15 + 50) * pixelsPerUnit);
    int middle = static_cast<int>(2.5 * lineHeight);  // halfway down the middle piece
    int stroke = -1;
    for (int x = cellLeft; x < cellRight && stroke < 0; ++x) {
      if (dark(x, middle)) stroke = x;
    }
    ASSERT_GE(stroke, 0) << "no vertical stroke in the marker's cell";
    // From the corner of the first piece to the corner of the last, unbroken.
    int from = static_cast<int>(std::ceil(1.5 * lineHeight)) + 1;
    int to = static_cast<int>(3.5 * lineHeight) - 1;
    for (int y = from; y <= to; ++y) EXPECT_TRUE(dark(stroke, y)) << "gap at pixel row " << y;
    EXPECT_FALSE(dark(stroke, from - 3)) << "the bracket starts at the first piece";
    EXPECT_FALSE(dark(stroke, to + 3)) << "the bracket ends at the last piece";
    cairo_surface_destroy(image);
  }
}

// The progress line is for a person at a terminal; a log file gets the summary alone.
TEST_F(Preview, ReportsProgressOnLongStreamsOnlyToATerminal) {
  std::string stream;
  for (int i = 0; i < 400; ++i) stream += "x\r\f";
  writeFile(path("long.prn"), stream);
  const std::string summary =
      "srcpage-preview: 400 sheets, 400 characters, 0 control codes passed over, 0 characters "
      "clipped at the right edge\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "standard error a terminal" : "standard error a file");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int terminalEnd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminalEnd, 0) << std::strerror(errno);
    struct termios raw;
    ::tcgetattr(terminalEnd, &raw);
    ::cfmakeraw(&raw);  // the bytes as written, no \n made \r\n
    ::tcsetattr(terminalEnd, TCSANOW, &raw);
    ProgramRun run{.directory = scratch_.path(),
                   .arguments = {"--text", path("long.prn")},
                   .output = path("err.txt")};
    run.prepare = [&] {
      int null = ::open("/dev/null", O_WRONLY);
      return ::dup2(null, 1) == 1 && (!terminal || ::dup2(terminalEnd, 2) == 2);
    };
    pid_t child = testsupport::startProgram(PREVIEW_BINARY, run);
    ::close(terminalEnd);
    std::string shown;
    char buffer[4096];
    ssize_t got;
    // EIO once the program has closed the terminal's last other end.
    while ((got = ::read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, got);
    ::close(master);
    EXPECT_EQ(testsupport::waitForProgram(child), 0);
    if (terminal) {
      EXPECT_EQ(
          shown,
          "\rsrcpage-preview: 300 sheets so far\rsrcpage-preview: 400 sheets so far\n" + summary);
    } else {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(readFile(path("err.txt")), summary);
    }
  }
}

TEST_F(Preview, FailsClearlyAndLeavesNothingHalfWritten) {
  writeFile(path("sample.prn"), sample);
  writeFile(path("old.pdf"), "old");
  std::filesystem::create_directory(path("sub"));
  const std::string d = scratch_.path().string();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{d + "/missing.prn", d + "/out.pdf"},
       "cannot read " + d + "/missing.prn: No such file or directory"},
      {{d + "/sub", d + "/out.pdf"}, "cannot read " + d + "/sub: Is a directory"},
      {{d + "/sample.prn", d + "/none/out.pdf"},
       "cannot write " + d + "/none/out.pdf: No such file or directory"},
      {{d + "/sample.prn", d + "/sub"}, "cannot write " + d + "/sub: Is a directory"},
      // The PDF is under way when the PNG directory turns out to be a file.
      {{d + "/sample.prn", d + "/old.pdf", "--png", d + "/sample.prn"},
       "cannot write " + d + "/sample.prn: Not a directory"},
      {{d + "/sample.prn", d + "/old.pdf", "--png", d + "/none/png"},
       "cannot write " + d + "/none/png: No such file or directory"},
      {{"--colour", d + "/sample.prn", d + "/out.pdf"},
       "unknown option --colour\nusage: srcpage-preview [--paper letter|a4] [--png DIR] [--dpi N] "
       "[--text] STREAM [OUT]"},
      {{"--dpi", "0", d + "/sample.prn", d + "/out.pdf"},
       "--dpi takes a whole number from 10 to 600, not \"0\""},
      {{"--dpi=7x", d + "/sample.prn", "--png", d + "/png"},
       "--dpi takes a whole number from 10 to 600, not \"7x\""},
      {{"--paper", "legal", d + "/sample.prn", d + "/out.pdf"},
       "--paper is letter or a4, not \"legal\""},
      {{d + "/sample.prn", "--png"},
       "--png needs a value\nusage: srcpage-preview [--paper "
       "letter|a4] [--png DIR] [--dpi N] [--text] STREAM [OUT]"},
      {{d + "/sample.prn"},
       "nothing to write: give OUT.pdf, --png DIR or --text\nusage: "
       "srcpage-preview [--paper letter|a4] [--png DIR] [--dpi N] [--text] "
       "STREAM [OUT]"},
      {{"--text", d + "/sample.prn", d + "/none/out.txt"},
       "cannot write " + d + "/none/out.txt: No such file or directory"},
      {{"--text", d + "/sample.prn", "/dev/full"},
       "cannot write /dev/full: No space left on device"},
  };
  const std::vector<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result result = preview(c.arguments);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "srcpage-preview: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readFile(path("old.pdf")), "old");
  }
}

TEST_F(Preview, StopsWhenStandardOutputCannotBeWritten) {
  writeFile(path("sample.prn"), sample);
  const std::vector<std::string> before = entries();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{path("sample.prn"), "--png", path("png"), "--text"},
       "cannot write the text to standard output"},
      {{path("sample.prn"), "-", "--png", path("png")}, "cannot write the PDF to standard output"},
      {{"--version"}, "cannot write to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::istringstream in;
    std::ostringstream out, err;
    out.setstate(std::ios::badbit);  // as a closed pipe leaves it
    EXPECT_EQ(runPreview(c.arguments, in, out, err, Progress::hidden), 1);
    EXPECT_EQ(err.str(), "srcpage-preview: " + c.message + "\n");
    EXPECT_EQ(entries(), before);
  }
}

TEST_F(Preview, TheProgramExitsWithItsCode) {
  writeFile(path("sample.prn"), sample);
  struct Case {
    std::string arguments;
    int code;
    std::string err;
    std::string out = "";  // how standard output starts
  };
  const Case cases[] = {
      {path("sample.prn") + " " + path("out.pdf"), 0, "srcpage-preview: 2 sheets, "},
      {"--bogus", 1, "srcpage-preview: unknown option --bogus\n"},
      {"- - <" + path("sample.prn"), 0, "srcpage-preview: 2 sheets, ", "%PDF-"},
      {"--help", 0, "", "usage: srcpage-preview [--paper letter|a4]"},
      {"--version", 0, "", "srcpage-preview " SRCPAGE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    int status = std::system((std::string(PREVIEW_BINARY) + " " + c.arguments + " >" +
                              path("out.txt") + " 2>" + path("err.txt"))
                                 .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    EXPECT_TRUE(readFile(path("err.txt")).starts_with(c.err)) << readFile(path("err.txt"));
    EXPECT_TRUE(readFile(path("out.txt")).starts_with(c.out)) << readFile(path("out.txt"));
  }
  EXPECT_TRUE(readFile(path("out.pdf")).starts_with("%PDF-"));
}

bool isPdf(const std::string& bytes) {
  return bytes.starts_with("%PDF-") && bytes.ends_with("%%EOF\n");
}

/// Reads a descriptor to its end on a thread of its own, so that a writer is
/// never stuck on a full pipe.
class Drain {
 public:
  /// `open` gives the descriptor to read; it runs on the thread, where it may
  /// wait for a writer.
  explicit Drain(std::function<int()> open)
      : thread_([this, open] {
          int fd = open();
          char buffer[1 << 16];
          ssize_t got;
          while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes_.append(buffer, got);
          ::close(fd);
        }) {}
  ~Drain() {
    if (thread_.joinable()) thread_.join();
  }
  std::string bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  std::string bytes_;
  std::thread thread_;
};

// What reads a FIFO or a pipe waits on that very node: the PDF goes into it,
// and the node stays what it was.
TEST_F(Preview, WritesIntoAFifoOrAPipeAsItIs) {
  writeFile(path("sample.prn"), sample);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0) << std::strerror(errno);
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  struct Case {
    const char* what;
    std::string out;                  // OUT as named
    std::function<int()> openReader;  // the reading end
    std::function<void()> release;    // lets the reader see the end of the bytes
  };
  // Holds the FIFO itself, so the reader can be let go even where its name
  // has been taken by something else.
  int fifo = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0) << std::strerror(errno);
  const Case cases[] = {
      {"a FIFO", path("fifo"), [&] { return ::open(path("fifo").c_str(), O_RDONLY); },
       [&] {
         // A reader still waiting for a writer that never came gets one.
         int fd = ::open(("/proc/self/fd/" + std::to_string(fifo)).c_str(), O_WRONLY | O_NONBLOCK);
         if (fd >= 0) ::close(fd);
       }},
      // A shell's >(...): the pipe's write end, by its /dev/fd name.
      {"a pipe as /dev/fd/N", "/dev/fd/" + std::to_string(pipeEnds[1]), [&] { return pipeEnds[0]; },
       [&] { ::close(pipeEnds[1]); }},
  };
  const std::vector<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drain reader(c.openReader);
    Result result = preview({path("sample.prn"), c.out});
    c.release();
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(isPdf(reader.bytes()));
    EXPECT_EQ(entries(), before);
  }
  ::close(fifo);
  struct stat status;
  ASSERT_EQ(::stat(path("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(Preview, WritesOntoADeviceNodeAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node takes root";
  const dev_t null = ::makedev(1, 3);
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, null) != 0) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  int probe = ::open(path("null").c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "the scratch folder opens no devices: " << std::strerror(errno);
  ::close(probe);
  writeFile(path("sample.prn"), sample);
  Result result = preview({path("sample.prn"), path("null"), "--png", path("png")});
  ASSERT_EQ(result.code, 0) << result.err;
  struct stat status;
  ASSERT_EQ(::stat(path("null").c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, null);
  EXPECT_EQ(entries(), (std::vector<std::string>{"null", "png", "png/sheet-0001.png",
                                                 "png/sheet-0002.png", "sample.prn"}));
}

// A file is replaced only once it is complete, and the replacement is the
// same file to the user: its links lead to it, it keeps its permissions.
TEST_F(Preview, ReplacesAFileThroughItsLinksKeepingItsMode) {
  writeFile(path("sample.prn"), sample);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Link {
    std::string name;
    std::string to;
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> setUp;
    std::vector<std::string> arguments;  // after the stream, in the case's folder
    std::vector<Link> links;             // symbolic links that stay as they were
    std::string written;                 // the file that holds the new bytes
    std::string magic;                   // how they start
    mode_t mode;
    std::string alsoNamed = "";  // a hard link to the written file
  };
  const Case cases[] = {
      {"a symbolic link to a file",
       [](const std::string& d) {
         writeFile(d + "/target.pdf", "old");
         ::chmod((d + "/target.pdf").c_str(), 0604);
         ::symlink("target.pdf", (d + "/link.pdf").c_str());
       },
       {"link.pdf"},
       {{"link.pdf", "target.pdf"}},
       "target.pdf",
       "%PDF-",
       0604},
      {"links on to a name not there yet",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/sub");
         ::symlink("sub/second.pdf", (d + "/first.pdf").c_str());
         ::symlink("made.pdf", (d + "/sub/second.pdf").c_str());
       },
       {"first.pdf"},
       {{"first.pdf", "sub/second.pdf"}, {"sub/second.pdf", "made.pdf"}},
       "sub/made.pdf",
       "%PDF-",
       0666 & ~mask},
      {"a file of its own mode",
       [](const std::string& d) {
         writeFile(d + "/out.pdf", "old");
         ::chmod((d + "/out.pdf").c_str(), 0640);
       },
       {"out.pdf"},
       {},
       "out.pdf",
       "%PDF-",
       0640},
      // Longer than the new PDF: its bytes are copied in over the old ones.
      {"a file of two hard links",
       [](const std::string& d) {
         writeFile(d + "/out.pdf", std::string(200000, 'o'));
         ::chmod((d + "/out.pdf").c_str(), 0600);
         ::link((d + "/out.pdf").c_str(), (d + "/other.pdf").c_str());
       },
       {"out.pdf"},
       {},
       "out.pdf",
       "%PDF-",
       0600,
       "other.pdf"},
      {"a sheet's PNG as a symbolic link",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/png");
         writeFile(d + "/kept.png", "old");
         ::symlink("../kept.png", (d + "/png/sheet-0001.png").c_str());
       },
       {"--png", "png"},
       {{"png/sheet-0001.png", "../kept.png"}},
       "kept.png",
       "\x89PNG",
       0644 & ~mask},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = path("case" + std::to_string(++number));
    std::filesystem::create_directory(folder);
    c.setUp(folder);
    std::vector<std::string> arguments{path("sample.prn")};
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument.starts_with("-") ? argument : folder + "/" + argument);
    }
    Result result = preview(arguments);
    ASSERT_EQ(result.code, 0) << result.err;
    for (const Link& link : c.links) {
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(folder + "/" + link.name, error), link.to)
          << link.name << " " << error.message();
    }
    const std::string written = folder + "/" + c.written;
    struct stat status;
    ASSERT_EQ(::lstat(written.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    const std::string bytes = readFile(written);
    EXPECT_TRUE(bytes.starts_with(c.magic));
    // Whole, with nothing of an older file after its end.
    EXPECT_TRUE(bytes.ends_with(c.magic == "%PDF-" ? "%%EOF\n" : "IEND\xae\x42\x60\x82"))
        << bytes.size() << " bytes";
    if (!c.alsoNamed.empty()) {
      EXPECT_EQ(status.st_nlink, 2u);
      EXPECT_EQ(readFile(folder + "/" + c.alsoNamed), readFile(written));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left " << entry.path();
    }
  }
}

// A reader that goes away (| head) ends the run as it ends cat: by SIGPIPE,
// without a word, and without the outputs it had under way.
TEST_F(Preview, EndsQuietlyWhenStandardOutputsReaderGoesAway) {
  // Some 400 sheets: far more than a pipe holds.
  writeFile(path("long.prn"), listingStream(sampleName, numberedLines(22000)));
  const std::vector<std::string> before = entries();
  const std::vector<std::vector<std::string>> cases = {
      {"--text", path("long.prn"), "--png", path("png")},
      {path("long.prn"), "-", "--png", path("png")},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ProgramRun run{.directory = scratch_.path(), .arguments = arguments, .output = path("err.txt")};
    run.prepare = [&] { return ::dup2(pipeEnds[1], 1) == 1; };
    pid_t child = testsupport::startProgram(PREVIEW_BINARY, run);
    ::close(pipeEnds[1]);
    char head[100];
    EXPECT_EQ(::read(pipeEnds[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
    ::close(pipeEnds[0]);
    EXPECT_EQ(testsupport::waitForProgram(child), 128 + SIGPIPE);
    EXPECT_EQ(readFile(path("err.txt")), "");
    std::filesystem::remove(path("err.txt"));
    EXPECT_EQ(entries(), before);
  }
}

}  // namespace
}  // namespace srcpage::preview
