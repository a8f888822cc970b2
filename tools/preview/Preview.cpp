/*
 * Reads the stream in blocks and feeds them to a PrinterModel, whose callback passes each sheet to
 * the outputs that were asked for. When the stream ends, the outputs are finished, then committed,
 * and a summary goes to err. Errors travel as Failure exceptions up to runPreview, which turns
 * them into an exit code; on the way the outputs are destroyed, and with them any temporary file
 * not yet put in place.
 */
#include "tools/preview/Preview.h"

#include <memory>
#include <optional>
#include <string_view>

#include "tools/preview/Failure.h"
#include "tools/preview/Options.h"
#include "tools/preview/PdfOutput.h"
#include "tools/preview/PngOutput.h"
#include "tools/preview/PrinterModel.h"
#include "tools/preview/SheetPainter.h"
#include "tools/preview/StreamSource.h"
#include "tools/preview/TextOutput.h"

namespace srcpage::preview {

namespace {

// Streams this long get a progress line, updated every progressStep sheets.
constexpr int progressFrom = 300;
constexpr int progressStep = 100;

// A count of 1 gives "1 sheet"; 0 and 2 give "0 sheets" and "2 sheets".
std::string plural(long long count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
         Progress progress) {
  // The input is opened before any output, so an unreadable stream fails before a file or
  // directory is made.
  StreamSource stream(options.stream, in);

  std::unique_ptr<SheetPainter> painter;
  if (!options.pdf.empty() || !options.pngDirectory.empty()) {
    std::string error;
    painter = SheetPainter::create(error);
    if (!painter) throw Failure{error};
  }
  std::optional<PdfOutput> pdf;
  if (!options.pdf.empty()) {
    // "jobs/a.prn" is titled "a.prn"; standard input has no name, and PdfOutput sets no title for
    // an empty one.
    std::string title = options.stream == standardStream ? "" : baseName(options.stream);
    pdf.emplace(options.pdf, out, *options.paper, title);
  }
  std::optional<TextOutput> text;
  if (!options.text.empty()) text.emplace(options.text, out);
  std::optional<PngOutput> png;
  if (!options.pngDirectory.empty()) png.emplace(options.pngDirectory, *options.paper, options.dpi);

  bool progressShown = false;
  // A failure's message starts a line of its own after the progress line.
  struct EndProgressLine {
    // A reference, so the destructor sees the flag as it stands when run() is left, before
    // runPreview prints the message.
    bool& shown;
    std::ostream& err;
    ~EndProgressLine() {
      if (shown) err << '\n';
    }
  } endProgressLine{progressShown, err};
  PrinterModel printer(*options.paper, [&](const Sheet& sheet) {
    if (text) text->add(sheet);
    if (pdf) pdf->add(*painter, sheet);
    if (png) png->add(*painter, sheet);
    // Sheets 300, 400 and 500 update the line, 350 does not; the '\r' writes each update over the
    // last.
    if (progress == Progress::shown && sheet.number >= progressFrom &&
        sheet.number % progressStep == 0) {
      err << '\r' << programName << ": " << sheet.number << " sheets so far" << std::flush;
      progressShown = true;
    }
  });

  std::vector<char> buffer(1 << 16);
  for (;;) {
    size_t got = stream.read(buffer.data(), buffer.size());
    printer.feed(std::string_view(buffer.data(), got));
    // A short block means the end of the stream. If the length is an exact multiple of the buffer,
    // one more read returns 0 and ends the loop.
    if (got < buffer.size()) break;
  }
  printer.finish();

  // Text and PDF are both finished before anything is committed, so a failed flush or close leaves
  // no new file in place. PngOutput closes its files as it adds them and needs no such step.
  if (text) text->finish();
  if (pdf) pdf->finish();
  if (text) text->commit();
  if (pdf) pdf->commit();
  if (png) png->commit();

  if (progressShown) err << '\n';
  // Cleared so that endProgressLine does not add a second newline.
  progressShown = false;
  const StreamCounts& counts = printer.counts();
  err << programName << ": " << plural(counts.sheets, "sheet") << ", "
      << plural(counts.characters, "character") << ", " << plural(counts.passedOver, "control code")
      << " passed over, " << plural(counts.clipped, "character") << " clipped at the right edge\n";
}

}  // namespace

int runPreview(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err, Progress progress) {
  try {
    Options options = parseOptions(arguments);
    if (options.help || options.version) {
      if (options.help) {
        out << usage << '\n' << help;
      } else {
        out << version;
      }
      flushOrFail(out, "cannot write to standard output");
      return 0;
    }
    run(options, in, out, err, progress);
    return 0;
  } catch (const Failure& failure) {
    if (failure.readerGone) return readerGone;
    err << programName << ": " << failure.message << '\n';
    return 1;
  }
}

}  // namespace srcpage::preview
