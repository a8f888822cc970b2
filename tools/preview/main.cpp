#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/preview/Preview.h"

int main(int argc, char** argv) {
  // A reader that goes away (| head) is a write error like any other, so the
  // run still takes its temporary files away.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code = srcpage::preview::runPreview(arguments, std::cin, std::cout, std::cerr);
  // Hands cairo's and fontconfig's caches back, so a leak check sees only ours.
  cairo_debug_reset_static_data();
  FcFini();
  return code;
}
