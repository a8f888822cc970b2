// The full-path building and the host lookup: any command tail. Building
// gives a well-formed DOS path or one of its two name reports; the lookup of
// that path, and of the raw name, in a small host tree finds an existing file
// under the tree or refuses with a DOS code.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "failure/RunError.h"
#include "input/FullPath.h"
#include "posix/HostPath.h"

using namespace srcpage;

namespace {

// A few entries of the kinds the lookup tells apart, made once and taken
// away when the run ends.
std::string hostTree() {
  static const std::string root = [] {
    char pattern[] = "/tmp/srcpage-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    std::string made = pattern;
    static std::string removed;
    removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    for (const char* directory : {"/SRC", "/Src.Old", "/src/sub", "/a-very-long-directory"}) {
      mkdir((made + directory).c_str(), 0700);
    }
    for (const char* file : {"/SRC/MAIN.C", "/src/main.c", "/Long-Name-File.txt",
                             "/a-very-long-directory/x", "/README"}) {
      std::ofstream(made + file) << "x";
    }
    symlink("loop", (made + "/loop").c_str());
    symlink("SRC", (made + "/link").c_str());
    return made;
  }();
  return root;
}

bool wellFormed(const std::string& path) {
  if (path.size() < 3 || path.size() > input::maxFullPathLength) return false;
  // The drive is whatever came before the colon; the open refuses one that is no drive.
  if (path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  std::size_t at = 3;
  while (at < path.size()) {
    std::size_t end = std::min(path.find_first_of("\\/", at), path.size());
    std::string component = path.substr(at, end - at);
    if (component == "." || component == "..") return false;
    std::size_t dot = component.find('.');
    std::size_t name = dot == std::string::npos ? component.size() : dot;
    if (name > 8 || (dot != std::string::npos && component.size() - dot - 1 > 3)) return false;
    at = end + 1;
  }
  for (char c : path.substr(1)) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

void lookUp(const std::string& dosPath) {
  std::string hostPath;
  platform::Status status = posix::findHostPath(dosPath, hostPath, hostTree());
  if (status.ok()) {
    struct stat info {};
    if (hostPath.rfind(hostTree(), 0) != 0 || stat(hostPath.c_str(), &info) != 0 ||
        S_ISDIR(info.st_mode)) {
      std::abort();
    }
    return;
  }
  if (status.critical()) return;
  switch (status.dosError) {
    case platform::dosError::fileNotFound:
    case platform::dosError::pathNotFound:
    case platform::dosError::accessDenied:
    case platform::dosError::invalidDrive:
      return;
    default:
      std::abort();
  }
}

}  // namespace

// The first byte picks the current directory's drive state, the bytes up to
// the first '|' are the current directory, the rest is the name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool hasDirectory = data[0] % 4 != 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t bar = rest.find('|');
  std::string directory = bar == std::string::npos ? "" : rest.substr(0, bar);
  std::string name = bar == std::string::npos ? rest : rest.substr(bar + 1);

  input::DriveLookup drives{[] { return 'C'; },
                            [&](char drive) -> std::optional<std::string> {
                              if (drive != 'C' || !hasDirectory) return std::nullopt;
                              return directory;
                            }};
  try {
    std::string path = input::buildFullPath(name, drives);
    // The current directory comes as the platform gives it; the rules are
    // the name's own.
    if (!wellFormed(directory.empty() ? path : path.substr(0, 3))) std::abort();
    lookUp(path);
  } catch (const failure::RunError& error) {
    if (error.code != failure::errorCode::badFileName &&
        error.code != failure::errorCode::deviceUnavailable) {
      std::abort();
    }
  }
  lookUp(name);
  return 0;
}
