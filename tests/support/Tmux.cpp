/*
 * Drives a program inside a detached tmux session and reads back its screen, cursor and exit code.
 * Each request is a separate tmux client process: command() builds its arguments, spawn() runs it
 * and collects its output, and a failure is recorded against the test. run() must come before the
 * queries, since it creates the session; later runs reuse the same pane. The wait methods poll
 * through those same queries, and kill() ends the server and removes its socket.
 */
#include "Tmux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace srcpage::testsupport {

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 20ms;

// Inside single quotes the shell treats every character literally except the quote itself, so that
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The process id separates test processes running side by side, the counter separates objects
// within one process.
std::string uniqueSocketName() {
  static std::atomic<int> counter{0};
  return "srcpage-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The environment tmux starts with: the test's own, less what would make the
// client talk to a tmux the tests happen to run inside.
std::vector<std::string> clientEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    if (variable.starts_with("TMUX=") || variable.starts_with("TMUX_PANE=")) continue;
    variables.emplace_back(variable);
  }
  return variables;
}

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

// Reads until the write end is closed everywhere. An interrupted read is repeated; any other error
// ends the text like an end of file, keeping what came before.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Runs one client to its end. Errors go to a file rather than a second pipe, so draining the
// single output pipe cannot deadlock against a full error pipe. A status of -1 means that the
// client never started.
Outcome spawn(const std::vector<std::string>& argv, const std::string& errorFile) {
  Outcome outcome;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    outcome.errors = std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 loses the close-on-exec flag, so the client keeps it while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // envp only points into these strings, so they must live until the spawn call returns.
  auto variables = clientEnvironment();
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    outcome.errors = std::string("cannot start tmux: ") + std::strerror(rc);
    return outcome;
  }
  // Read before waiting: a client with more output than the pipe holds would otherwise block and
  // never exit. Our own write end is closed by now, or the read would never see the end.
  outcome.output = readAll(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream errors(errorFile);
  std::stringstream text;
  text << errors.rdbuf();
  outcome.errors = text.str();
  return outcome;
}

// Applies one SGR sequence's parameters ("93;44") to a cell's colours.
void applySgr(std::string_view parameters, StyledCell& style) {
  std::vector<int> codes;
  int value = 0;
  bool any = false;
  for (char c : parameters) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else {
      // An empty parameter counts as 0, so a bare "m" sequence resets the style just as "0" does.
      codes.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  codes.push_back(any ? value : 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) {
      style = StyledCell{};
    } else if (code == 5) {
      style.blink = true;
    } else if (code == 25) {
      style.blink = false;
    } else if (code >= 30 && code <= 37) {
      style.foreground = code - 30;
    } else if (code >= 90 && code <= 97) {
      style.foreground = code - 90 + 8;
    } else if (code == 39) {
      style.foreground = -1;
    } else if (code >= 40 && code <= 47) {
      style.background = code - 40;
    } else if (code >= 100 && code <= 107) {
      style.background = code - 100 + 8;
    } else if (code == 49) {
      style.background = -1;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      // Only the first 16 palette entries have a counterpart in the numbering used here; higher
      // ones become -1, as the default colour does.
      int colour = codes[i + 2] < 16 ? codes[i + 2] : -1;
      (code == 38 ? style.foreground : style.background) = colour;
      // Skips the two arguments, so that the 5 in "38;5;12" is not taken for blink.
      i += 2;
    }
  }
}

}  // namespace

// Packs the colours into a PC text attribute: blink in bit 7, background in bits 4 to 6,
// foreground in bits 0 to 3. Default colours and bright backgrounds have no such form and give -1.
int StyledCell::pcAttribute() const {
  if (foreground < 0 || background < 0 || background > 7) return -1;
  // ANSI has red in bit 0 and blue in bit 2, the PC the reverse, so these two swap. "93;44" gives
  // foreground 11 and background 4; they become 14 and 1, so the attribute is 0x1E.
  auto pc = [](int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); };
  return (blink ? 0x80 : 0) | (pc(background) << 4) | (foreground & 8) | pc(foreground & 7);
}

Tmux::Tmux(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      socket_(uniqueSocketName()),
      directory_(scratch_.path().string()) {
  // The pane outlives its command, and its death writes nothing on the screen.
  std::ofstream config(directory_ + "/tmux.conf");
  config << "set -g status off\n"
            "set -g remain-on-exit on\n"
            "set -g remain-on-exit-format ''\n"
            "set -g default-terminal tmux-256color\n"
            "set -g history-limit 0\n"
            "set -g escape-time 0\n";
}

Tmux::~Tmux() { kill(); }

std::string Tmux::command(const std::vector<std::string>& arguments) const {
  // A socket name of its own keeps this server apart from any other tmux of the user, and the -f
  // file replaces the user's configuration.
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", directory_ + "/tmux.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Outcome outcome = spawn(argv, directory_ + "/stderr");
  if (outcome.status != 0) {
    std::string joined;
    for (const auto& a : arguments) joined += " " + a;
    // Records the failure without throwing, so callers go on with whatever output there was, often
    // none.
    ADD_FAILURE() << "tmux" << joined << " failed (" << outcome.status << "): " << outcome.errors;
  }
  return outcome.output;
}

void Tmux::run(const TmuxCommand& what) {
  if (what.argv.empty()) {
    ADD_FAILURE() << "Tmux::run without a command";
    return;
  }
  // The command goes through a script so that no byte of it is ever parsed
  // by tmux; sh only sees single-quoted words.
  std::ofstream script(directory_ + "/run.sh", std::ios::trunc);
  if (!what.workingDirectory.empty()) {
    // A failed cd leaves before the status is written, so waitForExit then has no code to return.
    script << "cd " << shellQuoted(what.workingDirectory) << " || exit 126\n";
  }
  // Unset comes first here, so a name that is also in environment ends up set.
  for (const auto& name : what.unset) script << "unset " << shellQuoted(name) << "\n";
  for (const auto& [name, value] : what.environment) {
    script << "export " << shellQuoted(name + "=" + value) << "\n";
  }
  // tmux sometimes loses the status of a pane whose process a signal ended,
  // so the shell stays to write it down. Its traps are its own: the command
  // starts with the default handling of every signal.
  ::unlink(statusPath().c_str());
  // The traps do nothing but keep the shell alive. An ignored signal would be inherited by the
  // command, while a trapped one is reset for it.
  script << "trap : INT TERM HUP\n";
  for (const auto& a : what.argv) script << shellQuoted(a) << " ";
  script << "\necho $? > " << shellQuoted(statusPath()) << "\n";
  // Flushes the script to disk before tmux starts the shell that reads it.
  script.close();

  std::string shellCommand = "exec /bin/sh " + shellQuoted(directory_ + "/run.sh");
  if (!started_) {
    command({"new-session", "-d", "-s", "main", "-x", std::to_string(columns_), "-y",
             std::to_string(rows_), shellCommand});
    started_ = true;
  } else {
    // Replaces whatever still runs in the pane, keeping server, session and size.
    command({"respawn-pane", "-k", "-t", "main", shellCommand});
  }
}

std::string Tmux::format(std::string_view variables) const {
  std::string text = command({"display-message", "-p", "-t", "main", std::string(variables)});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Tmux::statusPath() const { return directory_ + "/status"; }

std::string Tmux::capture() const { return command({"capture-pane", "-p", "-t", "main"}); }

std::string Tmux::captureEscapes() const {
  return command({"capture-pane", "-p", "-e", "-t", "main"});
}

// Turns the captured text into rows of cells. The current style is kept outside the row, so a
// colour set in one row still holds in the next until a sequence changes it.
std::vector<std::vector<StyledCell>> Tmux::styledScreen() const {
  std::string text = captureEscapes();
  std::vector<std::vector<StyledCell>> screen;
  std::vector<StyledCell> line;
  StyledCell style;
  auto endLine = [&] {
    while (static_cast<int>(line.size()) < columns_) line.push_back(style);
    screen.push_back(std::move(line));
    line.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // Finds the letter that ends the escape sequence. Only those ending in m change the style;
      // the others are skipped whole.
      std::size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') applySgr(std::string_view(text).substr(i + 2, end - i - 2), style);
      i = end + 1;
    } else if (c == '\n') {
      endLine();
      ++i;
    } else {
      // A UTF-8 lead byte takes its continuation bytes along, so a three-byte line-drawing
      // character fills one cell.
      std::size_t length = 1;
      while (i + length < text.size() &&
             (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
        ++length;
      }
      StyledCell cell = style;
      cell.glyph = text.substr(i, length);
      line.push_back(cell);
      i += length;
    }
  }
  if (!line.empty()) endLine();
  while (static_cast<int>(screen.size()) < rows_) {
    line.clear();
    endLine();
  }
  return screen;
}

// Rows count from 1 here and from 0 in tmux. The -N option keeps trailing spaces, which lets
// written blanks be told from untouched cells.
std::string Tmux::writtenRow(int row, int& characters) const {
  std::string line = std::to_string(row - 1);
  std::string text = command({"capture-pane", "-p", "-N", "-t", "main", "-S", line, "-E", line});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  characters = 0;
  // Counts each byte that is not a UTF-8 continuation byte, which gives characters rather than
  // bytes.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return text;
}

std::string Tmux::row(int row) const {
  int characters = 0;
  std::string text = writtenRow(row, characters);
  // tmux leaves out cells never written; pad to the width, in characters.
  if (characters < columns_) text.append(static_cast<std::size_t>(columns_ - characters), ' ');
  return text;
}

int Tmux::writtenCells(int row) const {
  int characters = 0;
  writtenRow(row, characters);
  return characters;
}

bool Tmux::running() const { return format("#{pane_dead}") != "1"; }

bool Tmux::waitForText(std::string_view text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the capture, so that text written just before the program ended is still seen
    // in one last look.
    bool alive = running();
    if (capture().find(text) != std::string::npos) return true;
    if (!alive || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pollInterval);
  }
}

// Returns nothing both when time runs out and when the pane died without leaving a readable
// status.
std::optional<int> Tmux::waitForExit(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (format("#{pane_dead}") == "1") {
      std::ifstream status(statusPath());
      int code = 0;
      if (status >> code) return code;
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pollInterval);
  }
}

void Tmux::sendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  command(arguments);
}

void Tmux::sendText(std::string_view text) const {
  // With -l the text is typed literally: "Enter" arrives as five letters, where sendKeys would
  // press the key.
  command({"send-keys", "-t", "main", "-l", std::string(text)});
}

std::pair<int, int> Tmux::cursor() const {
  std::string position = format("#{cursor_y} #{cursor_x}");
  std::istringstream in(position);
  int y = -1;
  int x = -1;
  in >> y >> x;
  // tmux counts from 0, so "0 5" becomes row 1, column 6; an empty answer gives 0, 0.
  return {y + 1, x + 1};
}

bool Tmux::cursorVisible() const { return format("#{cursor_flag}") == "1"; }

void Tmux::kill() {
  // Makes a second call harmless, as when the destructor follows an explicit kill, and avoids
  // asking a server that was never started.
  if (!started_) return;
  started_ = false;
  // tmux leaves its socket file behind.
  std::string path = spawn({"tmux", "-L", socket_, "display-message", "-p", "#{socket_path}"},
                           directory_ + "/stderr")
                         .output;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  // Only a living server can tell its socket path, so it is asked before this. Both calls bypass
  // command(), so a server already gone does not fail the test.
  spawn({"tmux", "-L", socket_, "kill-server"}, directory_ + "/stderr");
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace srcpage::testsupport
