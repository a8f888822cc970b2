#include "tools/preview/PngOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/preview/CairoFile.h"
#include "tools/preview/Failure.h"

namespace srcpage::preview {

PngOutput::PngOutput(const std::string& directory, const Paper& paper, int dpi)
    : directory_(directory) {
  if (::mkdir(directory.c_str(), 0777) == 0) {
    created_ = true;
  } else if (errno != EEXIST) {
    throw Failure{"cannot write " + directory + ": " + std::strerror(errno)};
  }
  struct stat status;
  if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw Failure{"cannot write " + directory + ": " + std::strerror(ENOTDIR)};
  }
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

void PngOutput::add(const SheetPainter& painter, const Sheet& sheet) {
  {
    // The grey level is the coverage: the paper is full, the ink clears it.
    Context cr(cairo_create(surface_.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_scale(cr.get(), scale_, scale_);
    painter.paint(cr.get(), sheet);
  }
  char name[32];
  std::snprintf(name, sizeof name, "sheet-%04d.png", sheet.number);
  std::string path = directory_;
  if (path.back() != '/') path += '/';
  path += name;
  auto& file = *files_.emplace_back(std::make_unique<OutputFile>());
  openOrFail(file, path);
  checkCairo(cairo_surface_write_to_png_stream(surface_.get(), writeToFile, &file), file);
  closeOrFail(file);  // kept closed until the run is over, so no descriptors pile up
}

PngOutput::~PngOutput() {
  files_.clear();  // takes away what a failed run left, so that a new directory can go too
  if (created_ && !committed_) ::rmdir(directory_.c_str());
}

void PngOutput::commit() {
  for (auto& file : files_) commitOrFail(*file);
  committed_ = true;
}

}  // namespace srcpage::preview
