// The in-memory platform the unit tests run on.
#include "platform/FakePlatform.h"

#include <algorithm>
#include <cerrno>

#include "rules/Letters.h"

namespace srcpage::platform {

namespace {

// Keeps a small DOS-like world in ordinary containers, so that tests can set up files, faults and
// keys and read back what the program did. Paths are turned into keys of one entry map; opening
// one hands out a number in a handle table, and reads, closes and device queries go through that
// table. Printer bytes either go straight to delivery or collect in a block buffer that is written
// out when it fills, at marks, on flush and at close. Delivery throws DivideTrap at the byte a
// test chose, and runTrappingDivide catches it.
struct DivideTrap {};

// The key of an entry: upper case, either separator as a back slash.
std::string keyOf(std::string_view path) {
  std::string key(path);
  for (char& c : key) {
    c = rules::upperCaseLetter(c);
    // One separator form lets parentOf search for the back slash alone: "C:/SRC/MAIN.C" and
    // "C:\SRC\MAIN.C" share one key.
    if (c == '/') c = '\\';
  }
  return key;
}

// Applied repeatedly, "C:\SRC\A.C" gives "C:\SRC", then "C:", then the empty string, which ends
// the recursion of addDirectory.
std::string parentOf(const std::string& key) {
  auto cut = key.find_last_of('\\');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

}  // namespace

// The root has to exist as an entry, because open() looks up the parent "C:" even for a file
// directly below it.
FakePlatform::FakePlatform() { addDirectory("C:"); }

FakePlatform::Entry& FakePlatform::addFile(const std::string& fullPath, std::string bytes) {
  auto key = keyOf(fullPath);
  if (auto parent = parentOf(key); !parent.empty()) addDirectory(parent);
  // Adding a path a second time reuses its entry: kind and bytes are replaced, while refusals set
  // earlier stay. The returned reference stays valid as more entries are added, since a map does
  // not move its elements.
  Entry& entry = entries[key];
  entry.kind = Entry::Kind::file;
  entry.bytes = std::move(bytes);
  return entry;
}

FakePlatform::Entry& FakePlatform::addDirectory(const std::string& fullPath) {
  auto key = keyOf(fullPath);
  if (auto parent = parentOf(key); !parent.empty()) addDirectory(parent);
  Entry& entry = entries[key];
  entry.kind = Entry::Kind::directory;
  return entry;
}

FakePlatform::Entry& FakePlatform::addDevice(const std::string& fullPath, std::string bytes) {
  // Goes through addFile for the key and the parent directories, then changes only the kind.
  Entry& entry = addFile(fullPath, std::move(bytes));
  entry.kind = Entry::Kind::device;
  return entry;
}

FakePlatform::Entry& FakePlatform::addFifo(const std::string& fullPath, std::string bytes) {
  Entry& entry = addFile(fullPath, std::move(bytes));
  entry.kind = Entry::Kind::fifo;
  return entry;
}

std::optional<std::string> FakePlatform::environment(std::string_view name) {
  auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

// The printer is recognised by its device name together with write access; other requests are
// looked up among the entries. The checks run from drive to parent to entry, so the first thing
// missing decides the error code. The handle is set on success only.
Status FakePlatform::open(std::string_view path, Access access, Handle& handle) {
  if (path == printerDeviceName && access == Access::write) {
    if (printerOpenRefusal) return *printerOpenRefusal;
    ++printerOpens;
    handle = nextHandle_++;
    OpenHandle open;
    open.kind = OpenHandle::Kind::printer;
    open.path = std::string(path);
    open.information = printerIsCharacterDevice ? deviceBit::characterDevice : 0;
    handles_[handle] = open;
    if (printerBufferSize) {
      // As the POSIX platform keeps a printer file: the same buffer, written
      // out when full, at a page's end and at the close.
      printerBlock_.assign(*printerBufferSize, 0);
      writeBuffer_.bytes = printerBlock_.data();
      writeBuffer_.capacity = printerBlock_.size();
      writeBuffer_.fill.store(0);
      writeBuffer_.handle.store(handle);
      fast_.pageEndsHeldBelow = printerRoom.value_or(0);
    }
    return Status::success();
  }
  auto key = keyOf(path);
  // A drive exists only if currentDirectories lists its letter; adding files under another letter
  // does not make that drive known here.
  if (key.size() < 2 || key[1] != ':' || !currentDirectories.contains(key[0])) {
    return Status::refusal(dosError::invalidDrive);
  }
  auto parent = parentOf(key);
  if (!parent.empty()) {
    auto it = entries.find(parent);
    if (it == entries.end() || it->second.kind != Entry::Kind::directory) {
      return Status::refusal(dosError::pathNotFound, ENOENT);
    }
  }
  auto it = entries.find(key);
  if (it == entries.end()) return Status::refusal(dosError::fileNotFound, ENOENT);
  Entry& entry = it->second;
  // A refusal set by the test comes before the directory check, so it also replaces the usual
  // answer for a directory.
  if (entry.openRefusal) return *entry.openRefusal;
  if (entry.kind == Entry::Kind::directory) return Status::refusal(dosError::accessDenied, EISDIR);
  handle = nextHandle_++;
  OpenHandle open;
  open.path = key;
  open.information = entry.kind == Entry::Kind::device ? deviceBit::characterDevice : 0;
  handles_[handle] = open;
  return Status::success();
}

Status FakePlatform::openSource(std::string_view dosPath, std::string_view typedPath,
                                Handle& handle) {
  // Recorded before the lookup, so failed attempts show up too.
  sourceOpens.emplace_back(dosPath, typedPath);
  return open(dosPath.empty() ? typedPath : dosPath, Access::read, handle);
}

bool FakePlatform::isSourceFile(std::string_view dosPath, std::string_view typedPath) {
  auto it = entries.find(keyOf(dosPath.empty() ? typedPath : dosPath));
  return it != entries.end() && it->second.kind == Entry::Kind::file;
}

Status FakePlatform::openSerial(int port, std::string_view settings, Handle& handle) {
  serialOpens.push_back("COM" + std::to_string(port) + ":" + std::string(settings));
  // The attempt is already logged here; only a port the test put in the map opens, even if its
  // data is empty.
  if (!serialPorts.contains(port)) return Status::refusal(dosError::fileNotFound);
  handle = nextHandle_++;
  OpenHandle open;
  open.kind = OpenHandle::Kind::serial;
  open.port = port;
  open.information = deviceBit::characterDevice;
  handles_[handle] = open;
  return Status::success();
}

// Standard input is consumed by erasing what was delivered; entries and serial ports keep their
// bytes, and each handle moves its own position. Since got is cleared first, a refused read
// reports 0 bytes.
Status FakePlatform::read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (handle == stdinHandle) {
    got = std::min(buffer.size(), standardInput.size());
    std::copy_n(standardInput.begin(), got, buffer.begin());
    standardInput.erase(0, got);
    reads.push_back({"<stdin>", buffer.size(), got});
    return Status::success();
  }
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.kind == OpenHandle::Kind::printer) {
    return Status::refusal(dosError::invalidHandle);
  }
  OpenHandle& open = it->second;
  const std::string* data = nullptr;
  if (open.kind == OpenHandle::Kind::serial) {
    data = &serialPorts[open.port];
  } else {
    Entry& entry = entries[open.path];
    // Calls are counted per handle. With failReadCall 1 the first read works and the second fails;
    // the failing call is counted and leaves the position alone, so a third read carries on where
    // the first stopped.
    if (entry.failReadCall && *entry.failReadCall == open.readCalls) {
      ++open.readCalls;
      reads.push_back({open.path, buffer.size(), 0});
      return entry.readFault;
    }
    data = &entry.bytes;
  }
  ++open.readCalls;
  // With 10 bytes of data, position 8 and room for 4, got is min(4, 10 - 8) = 2; the next read
  // gives 0, the end of the data.
  got = std::min(buffer.size(), data->size() - std::min(open.position, data->size()));
  std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(open.position), got, buffer.begin());
  open.position += got;
  reads.push_back({open.path, buffer.size(), got});
  return Status::success();
}

bool FakePlatform::readsRegularFile(Handle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.kind != OpenHandle::Kind::entry) return false;
  auto entry = entries.find(it->second.path);
  return entry != entries.end() && entry->second.kind == Entry::Kind::file;
}

Status FakePlatform::writeByte(Handle handle, uint8_t byte) {
  if (handle == stdoutHandle) {
    standardOutput += static_cast<char>(byte);
    return Status::success();
  }
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.kind != OpenHandle::Kind::printer) {
    return Status::refusal(dosError::invalidHandle);
  }
  // A buffered byte reports success before it reaches the printer. With a capacity of 3, the first
  // two bytes only fill the buffer and the third returns the status of the whole write-out, so a
  // fault at the first byte shows there.
  if (writeBuffer_.holds(handle)) {
    // The byte that fills the buffer writes it out.
    const std::size_t fill = writeBuffer_.fill.load();
    writeBuffer_.bytes[fill] = byte;
    writeBuffer_.fill.store(fill + 1);
    return fill + 1 == writeBuffer_.capacity ? writeOutPrinter() : Status::success();
  }
  // Logged before delivery, so an unbuffered byte that fails still counts as a write of 1.
  printerWrites.push_back(1);
  return deliverToPrinter(byte);
}

// The size of printed is the index of the byte about to arrive. With printerFailAt 3, bytes 0 to 2
// are kept and the fourth fails; as printed then stops growing, later bytes fail as well. The trap
// is tested first and wins when both are set to the same index.
Status FakePlatform::deliverToPrinter(uint8_t byte) {
  if (divideTrapAtPrinterByte && *divideTrapAtPrinterByte == printed.size()) throw DivideTrap{};
  if (printerFailAt && printed.size() >= *printerFailAt) return printerFault;
  printed += static_cast<char>(byte);
  return Status::success();
}

Status FakePlatform::writeOutPrinter() {
  // The buffer is emptied before delivery, so that after a fault or a thrown DivideTrap a later
  // flush or close does not send the same bytes again.
  const std::size_t fill = writeBuffer_.fill.exchange(0);
  if (fill == 0) return Status::success();
  printerWrites.push_back(fill);
  // What could not be written is dropped: the fault ends the run.
  for (std::size_t i = 0; i < fill; ++i) {
    Status status = deliverToPrinter(writeBuffer_.bytes[i]);
    if (!status.ok()) return status;
    // Counts delivered bytes only; pageEndIsQuiet adds the capacity to this position to see
    // whether the next block still fits the reserved room.
    ++writeBuffer_.writtenOut;
  }
  return Status::success();
}

Status FakePlatform::markPrinter(Handle handle, PrinterMark mark) {
  // Tested before the buffer check, so this fault also reaches an unbuffered printer.
  if (mark == PrinterMark::closingLineEnded && closingLineFault) return *closingLineFault;
  if (!writeBuffer_.holds(handle)) return Status::success();
  // Room reserved for the next block: a page end needs nothing, as a
  // printer file's does, and FastWrites::pageEndIsQuiet says so.
  if (mark == PrinterMark::pageEnded && fast_.pageEndIsQuiet(handle)) return Status::success();
  Status status = writeOutPrinter();
  // Once the buffer has let go of the handle, writeByte takes its direct path and each byte of the
  // closing line returns its own status. This happens even if the write-out failed.
  if (mark == PrinterMark::closingLineBegins) writeBuffer_.handle.store(-1);
  return status;
}

Status FakePlatform::close(Handle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Status::refusal(dosError::invalidHandle);
  // A copy, because erasing the table entry destroys the original. The handle is gone from here
  // on, even when the close goes on to report a refusal or a fault.
  OpenHandle open = it->second;
  handles_.erase(it);
  if (open.kind == OpenHandle::Kind::printer) {
    ++printerCloses;
    // Bytes still held are delivered now, so a printer fault can first appear as the status of the
    // close.
    Status status = writeBuffer_.holds(handle) ? writeOutPrinter() : Status::success();
    writeBuffer_.handle.store(-1);
    return status;
  }
  if (open.kind == OpenHandle::Kind::entry) {
    Entry& entry = entries[open.path];
    if (entry.closeRefusal) return *entry.closeRefusal;
  }
  return Status::success();
}

Status FakePlatform::flush(Handle handle) {
  // Every request is recorded, including those for handles with nothing to write out, which simply
  // succeed.
  flushes.push_back(handle);
  if (writeBuffer_.holds(handle)) return writeOutPrinter();
  if (handle == stdoutHandle && standardOutputFlushFault) return *standardOutputFlushFault;
  return Status::success();
}

Status FakePlatform::deviceInformation(Handle handle, uint16_t& word) {
  if (handle == stdinHandle) {
    word = standardInputInformation;
    return Status::success();
  }
  if (handle == stdoutHandle) {
    word = standardOutputInformation;
    return Status::success();
  }
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Status::refusal(dosError::invalidHandle);
  word = it->second.information;
  return Status::success();
}

Status FakePlatform::setDeviceInformation(Handle handle, uint16_t word) {
  // Recorded before any check, so refused words are listed too. A refusal leaves the handle's
  // stored word as it was.
  informationWords.push_back(word);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Status::refusal(dosError::invalidHandle);
  OpenHandle& open = it->second;
  if (open.kind == OpenHandle::Kind::entry) {
    const Entry& entry = entries[open.path];
    if (entry.rawRefusal) return *entry.rawRefusal;
  }
  open.information = word;
  return Status::success();
}

Status FakePlatform::isRemote(Handle handle, bool& remote) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Status::refusal(dosError::invalidHandle);
  remote = it->second.kind == OpenHandle::Kind::printer && printerRemote;
  return Status::success();
}

Status FakePlatform::currentDirectory(char driveLetter, std::string& directory) {
  auto it = currentDirectories.find(driveLetter);
  if (it == currentDirectories.end()) return Status::refusal(dosError::invalidDrive);
  directory = it->second;
  return Status::success();
}

uint8_t FakePlatform::discardTypeAheadAndReadKey() {
  ++keyWaits;
  typeAhead.clear();
  // With no key prepared, the wait answers with a carriage return, so a test does not hang.
  if (keys.empty()) return '\r';
  uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

// The throw unwinds body before trapped() runs. Only DivideTrap is caught; a FakeExit from body,
// or from trapped() itself, passes on to the test.
void FakePlatform::runTrappingDivide(const std::function<void()>& body, void (*trapped)()) {
  try {
    body();
  } catch (const DivideTrap&) {
    trapped();
  }
}

void FakePlatform::exitProcess(int code) {
  screen.restore();
  // Throwing stands in for ending the process: control does not return to the caller, and the test
  // catches FakeExit to see the code.
  throw FakeExit{code};
}

}  // namespace srcpage::platform
