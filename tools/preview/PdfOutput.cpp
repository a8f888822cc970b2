/*
 * Sends the PDF that cairo generates either to a std::ostream or to an OutputFile. The constructor
 * makes the choice once, and a null sink_.out marks the file case for the other methods. Sheets
 * are drawn through one context, one page each, and finish() has to run before commit(), because
 * it completes the document and closes the file.
 */
#include "tools/preview/PdfOutput.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "tools/preview/CairoFile.h"
#include "tools/preview/Failure.h"
#include "tools/preview/Options.h"

namespace srcpage::preview {

namespace {

constexpr std::string_view pdfOnStandardOutputFailed = "cannot write the PDF to standard output";

}  // namespace

PdfOutput::PdfOutput(const std::string& path, std::ostream& out, const Paper& paper,
                     const std::string& title) {
  if (path == standardStream) {
    sink_.out = &out;
    surface_.reset(cairo_pdf_surface_create_for_stream(writeToStream, &sink_, paper.widthPoints,
                                                       paper.heightPoints));
  } else {
    openOrFail(file_, path);
    surface_.reset(cairo_pdf_surface_create_for_stream(writeToFile, &file_, paper.widthPoints,
                                                       paper.heightPoints));
  }
  check(cairo_surface_status(surface_.get()));
  // cairo takes UTF-8 only; a host name in another encoding goes untitled.
  bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return c > 31 && c < 127; });
  if (ascii && !title.empty())
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, programName.data());
  context_.reset(cairo_create(surface_.get()));
}

void PdfOutput::add(const SheetPainter& painter, const Sheet& sheet) {
  painter.paint(context_.get(), sheet);
  cairo_show_page(context_.get());
  // A cairo context keeps its first error, so this one check also covers the painting above.
  check(cairo_status(context_.get()));
}

void PdfOutput::finish() {
  // The context holds a reference to the surface, so it goes first. Finishing the surface writes
  // out the rest of the document, which is why the status is checked again afterwards, and the
  // surface is gone before its file closes.
  context_.reset();
  cairo_surface_finish(surface_.get());
  check(cairo_surface_status(surface_.get()));
  surface_.reset();
  if (sink_.out == nullptr) {
    closeOrFail(file_);
  } else {
    flushOrFail(*sink_.out, pdfOnStandardOutputFailed);
  }
}

void PdfOutput::commit() {
  if (sink_.out == nullptr) commitOrFail(file_);
}

cairo_status_t PdfOutput::writeToStream(void* closure, const unsigned char* data,
                                        unsigned int length) {
  auto* sink = static_cast<StreamSink*>(closure);
  // A stream need not set errno when it fails, so it is cleared here and EIO stands in if it stays
  // 0. Only the first failure is kept.
  errno = 0;
  sink->out->write(reinterpret_cast<const char*>(data), length);
  if (*sink->out) return CAIRO_STATUS_SUCCESS;
  if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
  return CAIRO_STATUS_WRITE_ERROR;
}

void PdfOutput::check(cairo_status_t status) {
  // On standard output the errno kept by writeToStream goes into the failure, since cairo's own
  // status says only that a write failed.
  if (status != CAIRO_STATUS_SUCCESS && sink_.out != nullptr) {
    throw standardOutputFailure(pdfOnStandardOutputFailed, sink_.error);
  }
  checkCairo(status, file_);
}

}  // namespace srcpage::preview
