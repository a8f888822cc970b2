// Building the full DOS path of a name, one character at a time.
#include "input/FullPath.h"

#include "failure/RunError.h"
#include "failure/StatusErrors.h"
#include "platform/Platform.h"
#include "rules/DosName.h"
#include "rules/Letters.h"

namespace srcpage::input {

namespace {

namespace code = failure::errorCode;

using rules::isForbidden;
using rules::isSeparator;

// A name the rules refuse; shapeOnly when only the DOS rules of a name's
// shape refused it, which a host name need not keep. character is the
// forbidden one, 0 for a climb above the root.
struct Refused {
  bool shapeOnly;
  char character = 0;
};

[[noreturn]] void badName() { throw Refused{true}; }
[[noreturn]] void forbiddenName(char character = 0) { throw Refused{false, character}; }

// The refusal of a whole name, with what refused it.
[[noreturn]] void refuseName(std::string_view name, const Refused& refused) {
  failure::Cause cause = failure::causeOf(failure::Subject::refusedName, std::string(name));
  cause.character = refused.shapeOnly ? '\0' : refused.character;
  failure::raise(code::badFileName, std::move(cause));
}

enum class Rules : uint8_t { dos, host };

// Appends the name's characters one at a time, so that every rule, the
// length limit included, applies to the path as it stands at that character.
// By the host's rules only the forbidden characters and the climb above the
// root count, and the components keep their characters.
class PathBuilder {
 public:
  PathBuilder(std::string prefix, std::size_t rootLength, Rules rules)
      : path_(std::move(prefix)), root_(rootLength), rules_(rules) {
    if (rules_ == Rules::dos && path_.size() > maxFullPathLength) badName();
    startComponent();
  }

  void add(char c) {
    if (isSeparator(c)) {
      if (!resolveDots()) append(c);
      startComponent();
      return;
    }
    if (isForbidden(c)) forbiddenName(c);
    if (rules_ == Rules::host) {
      append(c);
      return;
    }
    if (c == '.') {
      addDot();
      return;
    }
    // ".X" and "..X": a leading dot is only ever "." or "..".
    if (leadingDots_ > 0) badName();
    if (hasDot_) {
      if (extensionLength_ < rules::extensionLimit) {
        append(c);
        ++extensionLength_;
      }
      return;
    }
    if (nameLength_ == rules::namePartLimit) {
      // The ninth character begins the extension.
      append('.');
      hasDot_ = true;
      append(c);
      extensionLength_ = 1;
      return;
    }
    append(c);
    ++nameLength_;
  }

  // A "." or ".." at the very end counts as if a separator followed it.
  std::string finish() {
    resolveDots();
    return std::move(path_);
  }

 private:
  void append(char c) {
    if (rules_ == Rules::dos && path_.size() >= maxFullPathLength) badName();
    path_ += c;
  }

  void startComponent() {
    componentStart_ = path_.size();
    nameLength_ = 0;
    extensionLength_ = 0;
    hasDot_ = false;
    leadingDots_ = 0;
  }

  bool componentEmpty() const { return path_.size() == componentStart_; }

  void addDot() {
    if (componentEmpty() || leadingDots_ > 0) {
      if (leadingDots_ == 2) badName();  // a third dot in a row
      ++leadingDots_;
    } else {
      if (hasDot_) badName();
      hasDot_ = true;
    }
    append('.');
  }

  // Removes a "." or ".." component that has just ended; true when it did,
  // so its separator is dropped as well.
  bool resolveDots() {
    std::string_view component = std::string_view(path_).substr(componentStart_);
    if (component != "." && component != "..") return false;
    path_.resize(componentStart_);
    if (component.size() == 2) climb();
    return true;
  }

  // Drops the component before the end of the path, up to its separator.
  void climb() {
    if (path_.size() <= root_) forbiddenName();
    std::size_t cut = root_;
    for (std::size_t i = path_.size() - 1; i > root_; --i) {
      if (isSeparator(path_[i - 1])) {
        cut = i;
        break;
      }
    }
    path_.resize(cut);
  }

  std::string path_;
  std::size_t root_;
  Rules rules_;
  std::size_t componentStart_ = 0;
  std::size_t nameLength_ = 0;
  std::size_t extensionLength_ = 0;
  bool hasDot_ = false;
  int leadingDots_ = 0;
};

// The drive and, for a relative name, its current directory ("C:\DIR\" or
// "C:"): for the DOS path, and for the typed path with the directory as the
// host spells it when asked. The drive's directory is asked for once.
struct Prefixes {
  std::string dos;
  std::string typed;
  std::string_view rest;  // what follows the drive
};

Prefixes prefixesOf(std::string_view name, const DriveLookup& drives, bool spelled) {
  char drive = 0;
  Prefixes prefixes;
  prefixes.rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = rules::upperCaseLetter(name[0]);
    prefixes.rest.remove_prefix(2);
  } else {
    drive = drives.currentDrive();
  }

  std::string prefix{drive, ':'};
  spelled = spelled && drives.spelledDirectory;
  if (prefixes.rest.empty() || !isSeparator(prefixes.rest.front())) {
    std::optional<std::string> directory =
        spelled ? drives.spelledDirectory(drive) : drives.currentDirectory(drive);
    if (!directory) {
      failure::Cause cause = failure::causeOf(failure::Subject::drive, std::string(name));
      cause.character = drive;
      failure::raise(code::deviceUnavailable, std::move(cause));
    }
    prefix += '\\';
    prefix += *directory;
    if (!isSeparator(prefix.back())) prefix += '\\';
  }
  // The DOS view of a directory is its host spelling upper-cased.
  prefixes.dos = spelled ? rules::upperCased(prefix) : prefix;
  prefixes.typed = std::move(prefix);
  return prefixes;
}

constexpr std::size_t rootLength = 3;  // "C:\"

std::string builtPath(std::string prefix, std::string_view rest, Rules rules) {
  PathBuilder builder(std::move(prefix), rootLength, rules);
  for (char c : rest) builder.add(rules == Rules::dos ? rules::upperCaseLetter(c) : c);
  return builder.finish();
}

}  // namespace

std::string buildFullPath(std::string_view name, const DriveLookup& drives) {
  Prefixes prefixes = prefixesOf(name, drives, false);
  try {
    return builtPath(std::move(prefixes.dos), prefixes.rest, Rules::dos);
  } catch (const Refused& refused) {
    refuseName(name, refused);
  }
}

SourcePaths buildSourcePaths(std::string_view typedName, const DriveLookup& drives) {
  Prefixes prefixes = prefixesOf(typedName, drives, true);
  SourcePaths paths;
  try {
    paths.dos = builtPath(std::move(prefixes.dos), prefixes.rest, Rules::dos);
  } catch (const Refused& refused) {
    if (!refused.shapeOnly) refuseName(typedName, refused);
  }
  try {
    paths.typed = builtPath(std::move(prefixes.typed), prefixes.rest, Rules::host);
  } catch (const Refused& refused) {
    refuseName(typedName, refused);
  }
  return paths;
}

DriveLookup platformDrives() {
  // A directory, or nothing when the drive has none; a drive whose
  // directory the host cannot give says why.
  auto directoryBy = [](platform::Status (platform::Platform::*service)(char, std::string&)) {
    return [service](char drive) -> std::optional<std::string> {
      std::string directory;
      platform::Status status = (platform::os().*service)(drive, directory);
      if (status.critical()) failure::raiseForFailure(status, code::deviceUnavailable);
      if (!status.ok() && status.hostErrno != 0) {
        failure::Cause cause = failure::causeOf(failure::Subject::drive);
        cause.character = drive;
        cause.hostErrno = status.hostErrno;
        failure::raise(code::deviceUnavailable, std::move(cause));
      }
      if (!status.ok()) return std::nullopt;
      return directory;
    };
  };
  return {
      [] { return platform::os().currentDrive(); },
      directoryBy(&platform::Platform::currentDirectory),
      directoryBy(&platform::Platform::spelledCurrentDirectory),
  };
}

}  // namespace srcpage::input
