#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/preview/Preview.h"

int main(int argc, char** argv) {
  // A reader that goes away (| head) shows as EPIPE, so the run takes its
  // temporary files away before the program ends by the signal after all.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  using srcpage::preview::Progress;
  Progress progress = ::isatty(STDERR_FILENO) ? Progress::shown : Progress::hidden;
  int code = srcpage::preview::runPreview(arguments, std::cin, std::cout, std::cerr, progress);
  // Hands cairo's and fontconfig's caches back, so a leak check sees only ours.
  cairo_debug_reset_static_data();
  FcFini();
  if (code == srcpage::preview::readerGone) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return code;
}
