// The --help and --version answers.
#include "runtime/HostOptions.h"

#include <cstdio>

namespace srcpage::runtime {

namespace {

// Adjacent literals join with nothing between them, so each one carries its own \n; a line added
// without it runs into the next.
constexpr std::string_view usage =
    "usage: srcpage FILE\n"
    "Lists FILE on the printer: every line indented to column 10, long lines folded,\n"
    "a header with the date, the name, the time and the page number every 55 lines.\n"
    "The printer is named in SRCPAGE_LPT1; unset or empty, it is /dev/lp0:\n"
    "  SRCPAGE_LPT1=listing.prn         a file that stands for the printer\n"
    "  SRCPAGE_LPT1=/dev/usb/lp0        a device (or a FIFO)\n"
    "  SRCPAGE_LPT1='|lp -o raw'        a command that takes the stream on its\n"
    "                                   standard input (/bin/sh -c COMMAND)\n"
    "  SRCPAGE_LPT1='|srcpage-preview - - | lp'\n"
    "                                   the sheets as a PDF, to any printer of CUPS\n"
    "The whole command line is the file name, found without regard to case: a DOS\n"
    "name (8.3), a file's short form (POSIXPLA.CPP, POSIXP~1.CPP) or, when it is\n"
    "longer, the name as typed (platform/PosixPlatform.cpp, .bashrc).\n"
    "A file whose first line end is a lone line feed is read as Unix text: lines\n"
    "end at LF, CR LF or CR, UTF-8 becomes code page 437, tabs stop every 8\n"
    "columns. Any other is read as DOS text: lines end at CR, byte 26 ends the\n"
    "data. SRCPAGE_TEXT=dos or SRCPAGE_TEXT=unix sets the reading: a Windows file\n"
    "(CR LF) with tabs or UTF-8 prints right with SRCPAGE_TEXT=unix.\n"
    "\n"
    "  srcpage --help       shows this text\n"
    "  srcpage --version    shows the version\n"
    "\n"
    "More in srcpage(1), setting up a printer too (PRINTING ON LINUX).\n";

// SRCPAGE_VERSION must expand to a string literal, because it is joined with its neighbours at
// compile time; a bare number there would not compile.
constexpr std::string_view version = "srcpage " SRCPAGE_VERSION "\n";

}  // namespace

// The view returned refers to constants of static storage, so it stays valid for the whole run and
// needs no copy.
std::optional<std::string_view> hostOptionText(int argc, const char* const* argv) {
  // argc counts the program's own name, so 2 means one argument: "srcpage --help x" gives 3 and is
  // no option. Testing it first also keeps argv[1] from being read when there is none.
  if (argc != 2) return std::nullopt;
  std::string_view argument = argv[1];
  if (argument == "--help") return usage;
  if (argument == "--version") return version;
  return std::nullopt;
}

int printHostOptionText(std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a full disk can show first at the flush. The flush stands
  // first in the condition so that it runs even after a short write.
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fputs("srcpage: cannot write to standard output\n", stderr);
  return 1;
}

}  // namespace srcpage::runtime
