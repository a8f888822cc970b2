/*
 * Turns a printer stream into PDF pages, PNG images, text or a mix of them in a single pass.
 * runPreview parses the arguments, then run() feeds the stream block by block to a PrinterModel,
 * whose callback hands each sheet to the chosen outputs. Errors travel up to runPreview as a
 * thrown Failure, and the unwinding destroys the outputs, which drop their temporary files. Those
 * files are put in place only after the whole stream has been read and standard output flushed.
 */
#include "tools/preview/Preview.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "tools/preview/OutputFile.h"
#include "tools/preview/PrinterModel.h"
#include "tools/preview/SheetPainter.h"
#include "tools/preview/SheetText.h"

namespace srcpage::preview {

namespace {

constexpr std::string_view programName = "srcpage-preview";
constexpr std::string_view usage =
    "usage: srcpage-preview [--paper letter|a4] [--png DIR] [--dpi N] [--text] STREAM [OUT.pdf]";
constexpr std::string_view help =
    "Shows a PC printer stream (srcpage's) as the printed sheets.\n"
    "STREAM - reads standard input; OUT.pdf - writes the PDF on standard output.\n"
    "  --paper letter|a4  the paper (letter by default)\n"
    "  --png DIR          one PNG per sheet into DIR, --dpi N of them (150 by default)\n"
    "  --text             the sheets as UTF-8 text on standard output\n"
    "  --help, --version  this text, the version\n"
    "More in srcpage-preview(1).\n";
constexpr std::string_view version = "srcpage-preview " SRCPAGE_VERSION "\n";
// The name that stands for standard input as STREAM and standard output as OUT.
constexpr std::string_view standardStream = "-";
constexpr int defaultDpi = 150;
constexpr int lowestDpi = 10;
constexpr int highestDpi = 600;
// Streams this long get a progress line, updated every progressStep sheets.
constexpr int progressFrom = 300;
constexpr int progressStep = 100;

/// Ends the run with a message; thrown as far as runPreview, where the
/// pending outputs are dropped on the way out.
struct Failure {
  std::string message;
  bool readerGone = false;  // nothing to say: nobody reads standard output any more
};

/// A write to standard output that failed with `error`.
Failure standardOutputFailure(std::string_view message, int error) {
  // EPIPE means that the reading end is closed, and runPreview then ends without a message. A
  // write returns it only where SIGPIPE does not end the process first.
  return Failure{std::string(message), error == EPIPE};
}

constexpr std::string_view textOnStandardOutputFailed = "cannot write the text to standard output";

// What the command line asked for. An empty pdf or pngDirectory means that this output is not
// wanted; unless help or version is set, parseOptions lets through only a combination with at
// least one output.
struct Options {
  std::string stream;
  std::string pdf;
  std::string pngDirectory;
  bool text = false;
  int dpi = defaultDpi;
  // Points at one of the constants in Paper.h, which last as long as the program.
  const Paper* paper = &letterPaper;
  bool help = false;
  bool version = false;
};

// Takes decimal digits only, so a sign, a blank or a point gives nothing, while leading zeros pass
// ("0300" is 300). The limit of six characters keeps the value at 999999 or less, so the sum
// cannot overflow an int.
std::optional<int> parseNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Sorts the arguments into options and names in one walk, then checks the combination. The two
// kinds may be mixed, and the last of a repeated option wins. An unknown option throws even when
// --help came before it.
Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone "-" is shorter than two characters and so counts as a name, which lets it stand for a
    // standard stream. After "--" even an argument with a leading dash is a name.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string> value;
    // --dpi=300 becomes the name --dpi and the value 300. The first equals sign splits, so a
    // directory in --png=a=b keeps its own.
    if (size_t equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
      name = argument.substr(0, equals);
      value = std::string(argument.substr(equals + 1));
    }
    // A value after the equals sign goes first; otherwise the next argument is taken, whatever it
    // looks like, and i moves past it so that the loop does not read it again.
    auto takeValue = [&]() {
      if (value) return *value;
      if (i + 1 == arguments.size())
        throw Failure{std::string(name) + " needs a value\n" + std::string(usage)};
      return arguments[++i];
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--text") {
      options.text = true;
    } else if (name == "--png") {
      options.pngDirectory = takeValue();
      if (options.pngDirectory.empty()) throw Failure{"--png needs a directory"};
    } else if (name == "--dpi") {
      std::string text = takeValue();
      std::optional<int> dpi = parseNumber(text);
      if (!dpi || *dpi < lowestDpi || *dpi > highestDpi) {
        throw Failure{"--dpi takes a whole number from " + std::to_string(lowestDpi) + " to " +
                      std::to_string(highestDpi) + ", not \"" + text + "\""};
      }
      options.dpi = *dpi;
    } else if (name == "--paper") {
      std::string text = takeValue();
      if (text == letterPaper.name) {
        options.paper = &letterPaper;
      } else if (text == a4Paper.name) {
        options.paper = &a4Paper;
      } else {
        throw Failure{"--paper is letter or a4, not \"" + text + "\""};
      }
    } else {
      throw Failure{"unknown option " + std::string(argument) + "\n" + std::string(usage)};
    }
  }
  // Help and version need neither a stream nor an output, so the checks on names are skipped for
  // them.
  if (options.help || options.version) return options;
  if (positional.empty() || positional.size() > 2) throw Failure{std::string(usage)};
  options.stream = positional[0];
  if (positional.size() == 2) options.pdf = positional[1];
  if (options.pdf.empty() && options.pngDirectory.empty() && !options.text) {
    throw Failure{"nothing to write: give OUT.pdf, --png DIR or --text\n" + std::string(usage)};
  }
  if (options.text && options.pdf == standardStream) {
    throw Failure{"standard output takes the PDF or --text, not both"};
  }
  return options;
}

// The write callback for an output held in an OutputFile, which is the closure. cairo learns only
// that a write failed, so the errno is noted in the file, where checkCairo finds it.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<OutputFile*>(closure);
  // A surface torn down after a failure may still flush into a closed file.
  if (file->stream() == nullptr) return CAIRO_STATUS_WRITE_ERROR;
  if (std::fwrite(data, 1, length, file->stream()) != length) {
    file->fail(errno != 0 ? errno : EIO);
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

/// Standard output as cairo writes the PDF into it, with the first write's errno.
struct StreamSink {
  // Stays null when the PDF goes to a file; PdfOutput tells its two modes apart by it.
  std::ostream* out = nullptr;
  int error = 0;
};

cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<StreamSink*>(closure);
  // A stream reports failure by its state alone, so errno is cleared to tell a fresh error from an
  // old one, and EIO stands in when none was set. Once the stream has failed, later writes fail
  // without reaching the device, hence only the first error is kept.
  errno = 0;
  sink->out->write(reinterpret_cast<const char*>(data), length);
  if (*sink->out) return CAIRO_STATUS_SUCCESS;
  if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
  return CAIRO_STATUS_WRITE_ERROR;
}

constexpr std::string_view pdfOnStandardOutputFailed = "cannot write the PDF to standard output";

// cairo counts references: destroying drops this holder's own, and a surface lives on while a
// context still draws on it.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

/// Closes the pending file and turns a failure into the run's end.
void closeOrFail(OutputFile& file) {
  std::string error;
  if (!file.close(error)) throw Failure{error};
}

// Closing the file first brings out an error that was noted by the callback or appears on the last
// flush; cairo's own, more general status is used only when the file closes well.
void checkCairo(cairo_status_t status, OutputFile& file) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  std::string error;
  if (!file.close(error)) throw Failure{error};  // the host's reason, when a write failed
  throw Failure{"cannot write " + file.path() + ": " + cairo_status_to_string(status)};
}

/// The PDF, into a pending file or, for "-", onto `out` as it is made.
class PdfOutput {
 public:
  // The surface keeps a pointer to sink_ or file_ for its callback, so the object must not move
  // while the surface lives; run() builds it in place inside an optional.
  PdfOutput(const std::string& path, std::ostream& out, const Paper& paper,
            const std::string& title) {
    if (path == standardStream) {
      sink_.out = &out;
      surface_.reset(cairo_pdf_surface_create_for_stream(writeToStream, &sink_, paper.widthPoints,
                                                         paper.heightPoints));
    } else {
      std::string error;
      if (!file_.open(path, error)) throw Failure{error};
      surface_.reset(cairo_pdf_surface_create_for_stream(writeToFile, &file_, paper.widthPoints,
                                                         paper.heightPoints));
    }
    check(cairo_surface_status(surface_.get()));
    // cairo takes UTF-8 only; a host name in another encoding goes untitled.
    bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return c > 31 && c < 127; });
    if (ascii && !title.empty())
      cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    // data() serves as a C string here because programName views a whole literal, which ends in a
    // null character.
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, programName.data());
    context_.reset(cairo_create(surface_.get()));
  }

  // One sheet makes one page. A cairo context keeps its first error, so a single check at the end
  // covers both the painting and the page.
  void add(const SheetPainter& painter, const Sheet& sheet) {
    painter.paint(context_.get(), sheet);
    cairo_show_page(context_.get());
    check(cairo_status(context_.get()));
  }

  // The order matters: finishing the surface writes the end of the PDF through the callback, so
  // the file may be closed, or standard output flushed, only afterwards. With the file closed
  // earlier, those last writes would be refused.
  void finish() {
    context_.reset();
    cairo_surface_finish(surface_.get());
    check(cairo_surface_status(surface_.get()));
    surface_.reset();
    if (sink_.out == nullptr) {
      closeOrFail(file_);
      return;
    }
    errno = 0;
    if (!sink_.out->flush()) throw standardOutputFailure(pdfOnStandardOutputFailed, errno);
  }

  /// Puts a finished PDF file under its name; standard output has it already.
  void commit() {
    std::string error;
    if (sink_.out == nullptr && !file_.commit(error)) throw Failure{error};
  }

 private:
  void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS && sink_.out != nullptr) {
      throw standardOutputFailure(pdfOnStandardOutputFailed, sink_.error);
    }
    checkCairo(status, file_);
  }

  StreamSink sink_;
  OutputFile file_;  // declared first so that the surface goes before it
  Surface surface_;
  // Declared last, so that it goes first, before the surface it draws on.
  Context context_;
};

// Makes one image file per sheet, drawing them all on one shared surface. Each file is closed as
// soon as it is written but waits for commit() to be put in place. If the run fails before that,
// the destructor removes the temporary files and then the directory, if it was made here.
class PngOutput {
 public:
  PngOutput(const std::string& directory, const Paper& paper, int dpi) : directory_(directory) {
    if (::mkdir(directory.c_str(), 0777) == 0) {
      created_ = true;
    } else if (errno != EEXIST) {
      throw Failure{"cannot write " + directory + ": " + std::strerror(errno)};
    }
    // EEXIST says only that the name is taken, perhaps by a plain file. stat follows symbolic
    // links, so a link to a directory is accepted.
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      throw Failure{"cannot write " + directory + ": " + std::strerror(ENOTDIR)};
    }
    // A point is 1/72 inch: at 150 dpi the scale is about 2.083, and letter paper of 612 by 792
    // points becomes 1275 by 1650 pixels.
    scale_ = dpi / 72.0;
    // One byte a pixel, written as a grey-scale PNG: a third of the pixels to
    // compress, which is where the time goes.
    surface_.reset(cairo_image_surface_create(
        CAIRO_FORMAT_A8, static_cast<int>(std::lround(paper.widthPoints * dpi / 72.0)),
        static_cast<int>(std::lround(paper.heightPoints * dpi / 72.0))));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
      throw Failure{std::string("cannot make an image: ") +
                    cairo_status_to_string(cairo_surface_status(surface_.get()))};
    }
  }

  void add(const SheetPainter& painter, const Sheet& sheet) {
    {
      // The grey level is the coverage: the paper is full, the ink clears it.
      Context cr(cairo_create(surface_.get()));
      // SOURCE overwrites each pixel instead of blending, so nothing of the sheet before stays on
      // the shared surface.
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
      cairo_paint(cr.get());
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
      // The painter draws in points, as it does for the PDF; the scale turns them into pixels.
      cairo_scale(cr.get(), scale_, scale_);
      painter.paint(cr.get(), sheet);
    }
    char name[32];
    // Padding to four digits keeps the names in sheet order, as in sheet-0007.png. Numbers past
    // 9999 just grow longer, and the buffer has room for the longest int.
    std::snprintf(name, sizeof name, "sheet-%04d.png", sheet.number);
    std::string path = directory_;
    // back() needs a string that is not empty, which holds because parseOptions refuses an empty
    // --png.
    if (path.back() != '/') path += '/';
    path += name;
    // An OutputFile can be neither copied nor moved, so the growing vector holds pointers. The
    // entry is added before open(), so that the destructor finds it if a step below throws.
    auto& file = *files_.emplace_back(std::make_unique<OutputFile>());
    std::string error;
    if (!file.open(path, error)) throw Failure{error};
    checkCairo(cairo_surface_write_to_png_stream(surface_.get(), writeToFile, &file), file);
    closeOrFail(file);  // kept closed until the run is over, so no descriptors pile up
  }

  ~PngOutput() {
    files_.clear();  // takes away what a failed run left, so that a new directory can go too
    // rmdir takes away only an empty directory, so one that has other files in it stays.
    if (created_ && !committed_) ::rmdir(directory_.c_str());
  }
  PngOutput(const PngOutput&) = delete;
  PngOutput& operator=(const PngOutput&) = delete;

  // Goes in sheet order and stops at the first failure; sheets already put in place stay there.
  void commit() {
    std::string error;
    for (auto& file : files_) {
      if (!file->commit(error)) throw Failure{error};
    }
    committed_ = true;
  }

 private:
  std::string directory_;
  bool created_ = false;
  bool committed_ = false;
  double scale_;
  Surface surface_;
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// Adds an s for every count but 1 ("0 sheets", "1 sheet"), so it fits only nouns with a regular
// plural.
std::string plural(long long count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// in/job.prn gives job.prn. A name that ends in a slash gives an empty string, which PdfOutput
// leaves out as a title.
std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The stream's bytes, block by block: from the file, or from `in` for "-".
class StreamSource {
 public:
  StreamSource(const std::string& name, std::istream& in) : name_(name) {
    if (name == standardStream) {
      in_ = &in;
      name_ = "standard input";
      return;
    }
    file_.reset(std::fopen(name.c_str(), "rb"));
    if (!file_) throw Failure{"cannot read " + name + ": " + std::strerror(errno)};
  }

  /// Fewer bytes than asked for only at the end.
  size_t read(char* buffer, size_t size) {
    if (in_ != nullptr) {
      in_->read(buffer, static_cast<std::streamsize>(size));
      // Reaching the end sets eofbit and failbit but not badbit, so a short last block passes and
      // gcount() gives its size.
      if (in_->bad()) throw Failure{"cannot read " + name_};
      return static_cast<size_t>(in_->gcount());
    }
    size_t got = std::fread(buffer, 1, size, file_.get());
    // A short count may mean the end or an error, and ferror() tells which.
    if (got < size && std::ferror(file_.get())) {
      throw Failure{"cannot read " + name_ + ": " + std::strerror(errno)};
    }
    return got;
  }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string name_;
  std::istream* in_ = nullptr;
  std::unique_ptr<std::FILE, Closer> file_;
};

void run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
         Progress progress) {
  // Opened ahead of the outputs, so that a stream that cannot be read ends the run before a
  // directory is made or a target touched.
  StreamSource stream(options.stream, in);

  std::unique_ptr<SheetPainter> painter;
  // The text comes from sheetText alone, so a run with only --text does not need a painter and
  // cannot fail for lack of one.
  if (!options.pdf.empty() || !options.pngDirectory.empty()) {
    std::string error;
    painter = SheetPainter::create(error);
    if (!painter) throw Failure{error};
  }
  std::optional<PdfOutput> pdf;
  if (!options.pdf.empty()) {
    std::string title = options.stream == standardStream ? "" : baseName(options.stream);
    pdf.emplace(options.pdf, out, *options.paper, title);
  }
  std::optional<PngOutput> png;
  if (!options.pngDirectory.empty()) png.emplace(options.pngDirectory, *options.paper, options.dpi);

  bool progressShown = false;
  // A failure's message starts a line of its own after the progress line.
  struct EndProgressLine {
    // A reference, so that the destructor sees what the callback sets later.
    bool& shown;
    std::ostream& err;
    ~EndProgressLine() {
      if (shown) err << '\n';
    }
  } endProgressLine{progressShown, err};
  // The callback refers to the outputs and flags above; they are declared earlier and so outlive
  // the printer.
  PrinterModel printer(*options.paper, [&](const Sheet& sheet) {
    if (options.text) {
      errno = 0;
      // The form feed goes ahead of each sheet after number 1, so it separates sheets and does not
      // follow the last: three sheets have two.
      if (sheet.number > 1) out << '\f';
      out << sheetText(sheet);
      if (!out) throw standardOutputFailure(textOnStandardOutputFailed, errno);
    }
    if (pdf) pdf->add(*painter, sheet);
    if (png) png->add(*painter, sheet);
    // Rewrites one line in place at sheets 300, 400, 500 and so on, as the carriage return goes
    // back to its start.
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
    // Only the end gives a short block, so no further read is needed. A stream of exactly 65536
    // bytes fills the first block and ends with an empty second one.
    if (got < buffer.size()) break;
  }
  printer.finish();

  errno = 0;
  // Buffered output may fail only when flushed, so this comes before the commits: a failure here
  // keeps the temporary files from being put in place.
  if (!out.flush()) throw standardOutputFailure(textOnStandardOutputFailed, errno);
  // finish() completes and closes the PDF, so it must come before its commit(). The PNG files need
  // no such step, as add() closed each of them.
  if (pdf) pdf->finish();
  if (pdf) pdf->commit();
  if (png) png->commit();

  // The summary needs a fresh line; clearing the flag then keeps endProgressLine from adding a
  // second line break.
  if (progressShown) err << '\n';
  progressShown = false;
  const StreamCounts& counts = printer.counts();
  // The counts go to err because out may be carrying the PDF or the text.
  err << programName << ": " << plural(counts.sheets, "sheet") << ", "
      << plural(counts.characters, "character") << ", " << plural(counts.passedOver, "control code")
      << " passed over, " << plural(counts.clipped, "character") << " clipped at the right edge\n";
}

}  // namespace

// Returns 0 on success, 1 after printing a Failure's message, and readerGone, without a message,
// when standard output has lost its reader. Only Failure is caught here, so other exceptions, such
// as std::bad_alloc, pass on to the caller.
int runPreview(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err, Progress progress) {
  try {
    Options options = parseOptions(arguments);
    if (options.help || options.version) {
      // Help wins when both were asked for.
      if (options.help) {
        out << usage << '\n' << help;
      } else {
        out << version;
      }
      errno = 0;
      if (!out.flush()) throw standardOutputFailure("cannot write to standard output", errno);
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
