// The floor of a listing's cost: floor SOURCE PRINTER
// Makes the printer stream of SOURCE, a CR LF file of short lines (every line
// under 79 bytes and ended by CR LF), as srcpage lists it: the set-up line,
// the lines indented to column 10, a page eject and header every 55 lines,
// the closing line. Written plainly for this one kind of file, with nothing a
// general lister needs: one pass over the bytes, read and written in blocks of
// 1 MiB, the room for them reserved on the disk ahead (4 MiB at a time), as
// srcpage reserves its own: without it the file system's block allocation,
// not the program, would be measured. A file of another shape is refused
// (exit 1); the bytes of the lines pass as they are, and bench/run checks the
// stream equal to srcpage's.
// PRINTER may also be a FIFO, written at each page end (what a lister must do
// to see a fault on its page), or |COMMAND, run by /bin/sh and waited for, the
// stream on a pipe of 1 MiB in blocks of 128 KiB: the least any lister pays
// for those kinds.
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t blockSize = 1 << 20;
constexpr std::size_t pipeBlock = 128 << 10;
constexpr off_t roomStep = 4 << 20;
constexpr int linesPerPage = 55;
constexpr std::size_t longestLine = 78;
constexpr std::string_view indent = "         ";

int printer = -1;
bool pageWise = false;  // a FIFO
pid_t command = -1;     // |COMMAND's shell
std::vector<char> out;
off_t written = 0;
off_t reserved = 0;

bool writeOut() {
  while (!pageWise && command < 0 && written + static_cast<off_t>(out.size()) > reserved) {
    if (fallocate(printer, FALLOC_FL_KEEP_SIZE, reserved, roomStep) != 0) return false;
    reserved += roomStep;
  }
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = write(printer, out.data() + done, out.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  written += static_cast<off_t>(out.size());
  out.clear();
  return true;
}

void put(std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The date and the time of the header, read once: the clock rounded to the
// nearest second (but not past 23:59:59), the time on a twelve-hour clock.
struct Clock {
  char date[32];
  char time[32];
};

Clock readClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const bool lastSecond = local.tm_hour == 23 && local.tm_min == 59 && local.tm_sec == 59;
  if (now.tv_nsec >= 500000000 && !lastSecond) {
    ++now.tv_sec;
    localtime_r(&now.tv_sec, &local);
  }
  Clock clock{};
  std::snprintf(clock.date, sizeof clock.date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  std::snprintf(clock.time, sizeof clock.time, "%2d:%02d %s", hour, local.tm_min,
                local.tm_hour < 12 ? "A.M." : "P.M.");
  return clock;
}

void header(const Clock& clock, const std::string& name, int page) {
  put(indent);
  put("Listed on ");
  put(clock.date);
  put(std::string(60 - name.size(), ' '));
  put(name);
  put("\r\n");
  put(indent);
  put("       at ");
  put(clock.time);
  put(std::string(52, ' '));
  put("Page " + std::to_string(page) + " \r\n\r\n\r\n\r\n");
}

bool fail(const char* what) {
  std::fprintf(stderr, "floor: %s failed\n", what);
  return false;
}

bool refuse(const char* why) {
  std::fprintf(stderr, "floor: %s: not a CR LF file of short lines\n", why);
  return false;
}

bool list(int source, const std::string& name) {
  const Clock clock = readClock();
  std::vector<char> in(blockSize + longestLine + 2);
  std::size_t kept = 0;  // the start of a line left from the block before
  int page = 1;
  int onPage = 0;
  put("\x1b:\r\n");
  header(clock, name, page);
  for (;;) {
    const ssize_t n = read(source, in.data() + kept, blockSize);
    if (n < 0) return fail("a read");
    const std::size_t size = kept + static_cast<std::size_t>(n);
    if (n == 0) {
      if (kept != 0) return refuse("its last line has no line end");
      break;
    }
    const char* at = in.data();
    const char* end = in.data() + size;
    for (;;) {
      const auto* cr = static_cast<const char*>(std::memchr(at, '\r', end - at));
      if (cr == nullptr || cr + 1 == end) break;
      if (cr[1] != '\n') return refuse("a carriage return without a line feed");
      if (static_cast<std::size_t>(cr - at) > longestLine) return refuse("a long line");
      put(indent);
      out.insert(out.end(), at, cr + 2);
      at = cr + 2;
      if (++onPage == linesPerPage) {
        onPage = 0;
        put("\f\r\n");
        header(clock, name, ++page);
        // A command gets its pipe's share as it comes, so that it works
        // beside the listing.
        const bool due = pageWise || (command > 0 && out.size() >= pipeBlock);
        if (due && !writeOut()) return fail("a write");
      }
    }
    kept = static_cast<std::size_t>(end - at);
    if (kept > longestLine + 1) return refuse("a long line");
    std::memmove(in.data(), at, kept);
    if (out.size() >= blockSize && !writeOut()) return fail("a write");
  }
  put("\x12\r\n");
  if (pageWise || command > 0) return writeOut() || fail("a write");
  // The room past the end goes back.
  return (writeOut() && ftruncate(printer, written) == 0) || fail("a write");
}

// sh -c COMMAND reading a pipe of 1 MiB; its write end, or -1.
int startCommand(const char* text) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  (void)fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  command = fork();
  if (command == 0) {
    dup2(ends[0], 0);
    execl("/bin/sh", "sh", "-c", text, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  if (command > 0) return ends[1];
  close(ends[1]);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor SOURCE PRINTER\n");
    return 2;
  }
  // The header names the file as srcpage shows it: as given, upper-cased.
  std::string name = argv[1];
  for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (name.size() > 60) {
    std::fprintf(stderr, "floor: %s: a name of more than 60 characters\n", argv[1]);
    return 1;
  }
  const int source = open(argv[1], O_RDONLY);
  if (source >= 0 && argv[2][0] == '|') {
    signal(SIGPIPE, SIG_IGN);  // a command that stops reading fails the write
    printer = startCommand(argv[2] + 1);
  } else if (source >= 0) {
    printer = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat info {};
    pageWise = printer >= 0 && fstat(printer, &info) == 0 && S_ISFIFO(info.st_mode);
  }
  if (source < 0 || printer < 0) {
    std::perror("floor");
    return 1;
  }
  out.reserve(2 * blockSize);
  const bool listed = list(source, name) && close(printer) == 0;
  int status = 0;
  const bool commandDone = command < 0 || (waitpid(command, &status, 0) == command && status == 0);
  return listed && commandDone ? 0 : 1;
}
