#include "tools/preview/TextOutput.h"

#include <cerrno>
#include <cstdio>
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
    return;
  }
  std::string error;
  if (!file_.open(path, error)) throw Failure{error};
}

void TextOutput::add(const Sheet& sheet) {
  std::string text = sheet.number > 1 ? "\f" : "";
  text += sheetText(sheet);
  errno = 0;
  if (out_ != nullptr) {
    *out_ << text;
    if (!*out_) throw standardOutputFailure(textOnStandardOutputFailed, errno);
  } else if (std::fwrite(text.data(), 1, text.size(), file_.stream()) != text.size()) {
    file_.fail(errno != 0 ? errno : EIO);
    closeOrFail(file_);
  }
}

void TextOutput::finish() {
  if (out_ == nullptr) {
    closeOrFail(file_);
    return;
  }
  errno = 0;
  if (!out_->flush()) throw standardOutputFailure(textOnStandardOutputFailed, errno);
}

void TextOutput::commit() {
  std::string error;
  if (out_ == nullptr && !file_.commit(error)) throw Failure{error};
}

}  // namespace srcpage::preview
