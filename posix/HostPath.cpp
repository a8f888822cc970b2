// Finding a DOS path among the host's names: as typed, upper-cased, cut, short form or ~N alias.
#include "posix/HostPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "posix/HostErrors.h"
#include "rules/DosName.h"
#include "rules/Letters.h"

namespace srcpage::posix {

using namespace platform;

namespace {

using rules::isSeparator;
using rules::withoutTrailingBlanks;

std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// How an entry answers a component, the best first.
enum class Match : uint8_t { name, cut, shortForm, alias, none };

// The entries of one directory that answer a component best.
class Candidates {
 public:
  void offer(Match match, std::string_view name) {
    if (match > best_) return;
    if (match < best_) names_.clear();
    best_ = match;
    names_.emplace_back(name);
  }

  // Of several, the exact bytes as typed win, otherwise the first in byte
  // order (std::string compares its bytes as unsigned char).
  std::optional<std::string> pick(std::string_view typed) const {
    std::optional<std::string> chosen;
    for (const std::string& name : names_) {
      if (name == typed) return name;
      if (!chosen || name < *chosen) chosen = name;
    }
    return chosen;
  }

 private:
  Match best_ = Match::none;
  std::vector<std::string> names_;
};

// Hands each name of a directory to visit; a refusal when it cannot be
// listed.
Status listDirectory(const std::string& directory,
                     const std::function<void(std::string_view)>& visit) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Status::refusal(dosError::pathNotFound, error);
    return failure(Service::file, error, Medium::disk);
  }
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
  int error = errno;
  closedir(listing);
  if (error != 0) return failure(Service::file, error, Medium::disk);
  return Status::success();
}

// The entry of a directory that a component (upper case) names; typed is
// the component as the user typed it.
Status lookUp(const std::string& directory, std::string_view wanted, std::string_view typed,
              std::optional<std::string>& found) {
  // Only a component with a "~" can be an alias, and only of a short form
  // that begins with what stands before it.
  const std::size_t tilde = wanted.find('~');
  const std::string_view aliasStem = wanted.substr(0, tilde);
  std::map<std::string, std::vector<std::string>> byShortName;
  // A form that ends in blanks (a cut whose extension ends at one, a name
  // that ends in one) answers without them, as the component does.
  auto answers = [wanted](std::string_view form) { return withoutTrailingBlanks(form) == wanted; };
  Candidates candidates;
  Status listed = listDirectory(directory, [&](std::string_view name) {
    const std::string shortForm = rules::shortName(name);
    if (answers(rules::upperCased(name))) {
      candidates.offer(Match::name, name);
    } else if (answers(rules::cutName(name))) {
      candidates.offer(Match::cut, name);
    } else if (answers(shortForm)) {
      candidates.offer(Match::shortForm, name);
    }
    if (tilde != std::string_view::npos && !shortForm.empty() && shortForm.starts_with(aliasStem)) {
      byShortName[shortForm].emplace_back(name);
    }
  });
  if (!listed.ok()) return listed;
  for (auto& [shortForm, sharing] : byShortName) {
    if (sharing.size() < 2) continue;
    // Byte order numbers the aliases.
    std::sort(sharing.begin(), sharing.end());
    for (std::size_t i = 0; i < sharing.size(); ++i) {
      if (answers(rules::aliasName(shortForm, i + 1))) candidates.offer(Match::alias, sharing[i]);
    }
  }
  found = candidates.pick(typed);
  return Status::success();
}

// The entry a component names when one is spelled exactly as it was typed,
// or as the DOS rules spell it, found without reading the directory: the
// typed bytes win among the names that equal the component upper-cased, and
// of the others the upper-case one comes first in byte order. Nothing when
// neither is there: the directory decides.
std::optional<std::string> exactEntry(const std::string& directory, std::string_view wanted,
                                      std::string_view typed) {
  if (wanted == "." || wanted == "..") return std::nullopt;
  struct stat info {};
  // The DOS spelling is upper case and without trailing blanks already.
  if (typed != wanted && withoutTrailingBlanks(rules::upperCased(typed)) == wanted &&
      lstat(join(directory, typed).c_str(), &info) == 0) {
    return std::string(typed);
  }
  if (lstat(join(directory, wanted).c_str(), &info) == 0) return std::string(wanted);
  return std::nullopt;
}

// The components of a path from the root; trailing separators name the
// directory itself.
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::string_view rest = path.substr(2);
  if (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isSeparator(rest.back())) rest.remove_suffix(1);
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    components.push_back(rest.substr(0, end));
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return components;
}

}  // namespace

Status findHostPath(std::string_view dosPath, std::string_view typedPath, std::string& hostPath,
                    std::string_view hostRoot) {
  const std::string_view walked = dosPath.empty() ? typedPath : dosPath;
  if (walked.size() < 2 || walked[1] != ':') return Status::refusal(dosError::fileNotFound);
  if (rules::upperCaseLetter(walked[0]) != 'C') return Status::refusal(dosError::invalidDrive);

  const std::vector<std::string_view> components = componentsOf(walked);
  std::vector<std::string_view> typed = components;
  if (typedPath.size() >= 2 && typedPath[1] == ':') {
    std::vector<std::string_view> typedComponents = componentsOf(typedPath);
    if (typedComponents.size() == components.size()) typed = std::move(typedComponents);
  }

  std::string current(hostRoot);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const uint16_t missing = last ? dosError::fileNotFound : dosError::pathNotFound;
    std::string_view component = withoutTrailingBlanks(components[i]);
    if (component.empty()) return Status::refusal(missing);

    const std::string wanted = rules::upperCased(component);
    std::optional<std::string> name = exactEntry(current, wanted, typed[i]);
    if (!name) {
      Status status = lookUp(current, wanted, typed[i], name);
      if (!status.ok()) return status;
    }
    if (!name) return Status::refusal(missing, ENOENT);
    current = join(current, *name);

    struct stat info {};
    if (stat(current.c_str(), &info) != 0) {
      int error = errno;
      // A link that leads nowhere is as missing as no entry at all.
      if (error == ENOENT || error == ENOTDIR) return Status::refusal(missing, error);
      return failure(Service::file, error, Medium::disk);
    }
    if (!last && !S_ISDIR(info.st_mode)) return Status::refusal(dosError::pathNotFound, ENOTDIR);
    if (last && S_ISDIR(info.st_mode)) return Status::refusal(dosError::accessDenied, EISDIR);
  }
  // No component at all: the root, a directory.
  if (components.empty()) return Status::refusal(dosError::accessDenied, EISDIR);

  hostPath = std::move(current);
  return Status::success();
}

std::string spelledDirectory(std::string_view hostDirectory) {
  while (!hostDirectory.empty() && hostDirectory.front() == '/') hostDirectory.remove_prefix(1);
  std::string directory(hostDirectory);
  for (char& c : directory) {
    if (c == '/') c = '\\';
  }
  return directory;
}

std::string dosDirectory(std::string_view hostDirectory) {
  return rules::upperCased(spelledDirectory(hostDirectory));
}

}  // namespace srcpage::posix
