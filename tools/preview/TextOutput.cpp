/*
 * Writes each sheet as text to a std::ostream or an OutputFile, with a non-null out_ marking the
 * stream. A file needs finish() and then commit() to appear under its name.
 */
#include "tools/preview/TextOutput.h"

#include <cerrno>
#include <string_view>

#include "tools/preview/Failure.h"
#include "tools/preview/Options.h"
#include "tools/preview/SheetText.h"

namespace srcpage::preview {

namespace {

constexpr std::string_view textOnStandardOutputFailed = "cannot write the text to standard output";

}  // namespace

TextOutput::TextOutput(const std::string& path, std::ostream& out) {
  if (path == standardStream) {
    out_ = &out;
  } else {
    openOrFail(file_, path);
  }
}

void TextOutput::add(const Sheet& sheet) {
  // The form feed goes between sheets: three sheets have two, and none leads or trails.
  std::string text = sheet.number > 1 ? "\f" : "";
  text += sheetText(sheet);
  if (out_ != nullptr) {
    // Cleared so that a failed write does not report an errno left by an earlier call.
    errno = 0;
    *out_ << text;
    if (!*out_) throw standardOutputFailure(textOnStandardOutputFailed, errno);
  } else if (!file_.write(text.data(), text.size())) {
    closeOrFail(file_);  // the write's reason
  }
}

void TextOutput::finish() {
  if (out_ == nullptr) {
    closeOrFail(file_);
  } else {
    flushOrFail(*out_, textOnStandardOutputFailed);
  }
}

void TextOutput::commit() {
  if (out_ == nullptr) commitOrFail(file_);
}

}  // namespace srcpage::preview
