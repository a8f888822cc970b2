// A printer that is a command: /bin/sh -c COMMAND in a process group of its
// own, its standard input a pipe that takes the printer stream, its standard
// output and standard error read into memory (their last few KiB), never
// shown while it runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace srcpage::posix {

/// The last bytes of a stream, at most a fixed count.
class StreamTail {
 public:
  static constexpr std::size_t kept = 4096;
  void add(const char* bytes, std::size_t size);
  /// The kept bytes, oldest first.
  std::string text() const;

 private:
  std::string bytes_;
};

class PrinterCommand {
 public:
  PrinterCommand() = default;
  /// A command still running is ended (as end()).
  ~PrinterCommand();
  PrinterCommand(const PrinterCommand&) = delete;
  PrinterCommand& operator=(const PrinterCommand&) = delete;

  /// Starts the command; 0, or the errno of what failed (nothing is left
  /// running then). beforeWait runs whenever the run is about to wait on it
  /// (the screen made current), never while it keeps up. The command's own
  /// process ends when the run's does, however the run ends.
  int start(const std::string& command, std::function<void()> beforeWait = {});
  /// The write end of its standard input: the printer's handle.
  int input() const { return input_; }

  /// Writes every byte into its standard input, reading its output
  /// meanwhile, so that neither side ever waits on the other; 0, or the
  /// errno of the write (EPIPE: it no longer reads).
  int write(const uint8_t* bytes, std::size_t size);
  /// Whether nothing reads its standard input any more, known without a
  /// write. It looks at most once a millisecond (the first call looks): in
  /// between, the answer is no.
  bool readerGone();

  /// Its stream is complete: closes its standard input and waits for its
  /// end, reading its output to the end. True when it exited with status 0.
  bool finish();
  /// The stream is incomplete: ends it, so that it does nothing with what it
  /// got, and reaps it. After a write fault it is given a moment to end by
  /// itself first, so that its own exit status and message stay.
  void end(bool afterWriteFault);

  bool ended() const { return ended_; }
  bool endedByUs() const { return endedByUs_; }
  int exitStatus() const { return exitStatus_; }  // -1 unless it exited
  int signal() const { return signal_; }          // 0 unless a signal ended it
  std::string errorTail() const { return error_.text(); }
  std::string outputTail() const { return output_.text(); }

 private:
  // Reads what its output pipes hold now; with a timeout, waits up to that
  // long (-1: for ever) for something to happen first. False when nothing
  // is left to read or wait for.
  bool pump(int timeoutMs);
  bool reap(bool wait);
  // Waits until its input takes more, reading its output meanwhile.
  int waitForRoom();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  bool endedByUs_ = false;
  int exitStatus_ = -1;
  int signal_ = 0;
  std::function<void()> beforeWait_;
  static constexpr int64_t lookInterval = 1'000'000;  // nanoseconds
  int64_t lastLook_ = INT64_MIN / 2;                  // of readerGone()
  StreamTail output_;
  StreamTail error_;
};

/// Async-signal-safe: ends the running printer command's process group at
/// once, so that a run ended by a signal submits no half job.
void endPrinterCommandNow();

}  // namespace srcpage::posix
