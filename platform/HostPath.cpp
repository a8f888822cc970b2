/*
 * Resolves a DOS path by listing one host directory per component, because a case-sensitive host
 * cannot simply be asked for an upper-cased name. findHostPath splits the path, then lets lookUp
 * choose an entry for each component and joins that entry's real spelling onto the path built so
 * far, so each step depends on the one before. lookUp compares upper-cased names first and
 * shortName forms second, and pick settles ties. dosDirectory goes the other way by text alone,
 * without touching the disk.
 */
#include "platform/HostPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/HostErrors.h"
#include "platform/Letters.h"

namespace srcpage::platform::host {

namespace {

constexpr std::size_t namePartLimit = 8;
constexpr std::size_t extensionLimit = 3;

std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCaseLetter(c);
  return result;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Of several candidates the exact bytes win, otherwise the first in byte
// order (std::string compares its bytes as unsigned char).
std::optional<std::string> pick(const std::vector<std::string>& candidates,
                                std::string_view component) {
  // Taking the smallest name keeps the result independent of the order in which the host lists its
  // entries.
  std::optional<std::string> best;
  for (const std::string& name : candidates) {
    if (name == component) return name;
    if (!best || name < *best) best = name;
  }
  return best;
}

// The entry of a directory that a component names; a refusal when the
// directory cannot be listed.
Status lookUp(const std::string& directory, std::string_view component,
              std::optional<std::string>& found) {
  const std::string wanted = upperCased(component);
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Status::refusal(dosError::pathNotFound, error);
    return failure(Service::file, error, Medium::disk);
  }
  std::vector<std::string> byName;
  std::vector<std::string> byShortName;
  // readdir returns null both at the end and on an error, so only an errno cleared beforehand
  // tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (upperCased(name) == wanted) {
      byName.emplace_back(name);
    } else if (byName.empty() && shortName(name) == wanted) {
      // Short matches found before a full-name match may already be here; the final choice drops
      // them once byName has an entry.
      byShortName.emplace_back(name);
    }
  }
  // Saved before closedir, which may change errno itself.
  int error = errno;
  closedir(listing);
  if (error != 0) return failure(Service::file, error, Medium::disk);
  found = pick(byName.empty() ? byShortName : byName, component);
  return Status::success();
}

}  // namespace

std::string shortName(std::string_view hostName) {
  std::string name = upperCased(hostName);
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) {
    if (name.size() <= namePartLimit) return name;
    return name.substr(0, namePartLimit) + '.' + name.substr(namePartLimit, extensionLimit);
  }
  // "abcdefghi.c" has its dot at index 9 and yields an empty string, which matches nothing because
  // findHostPath refuses empty components before lookUp.
  if (dot > namePartLimit) return {};
  // "main.cpp1" has its dot at 4 and gives "MAIN." plus "CPP". A name ending in its dot is fine:
  // substr at the very end returns an empty string.
  return name.substr(0, dot + 1) + name.substr(dot + 1, extensionLimit);
}

Status findHostPath(std::string_view dosPath, std::string& hostPath, std::string_view hostRoot) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return Status::refusal(dosError::fileNotFound);
  if (upperCaseLetter(dosPath[0]) != 'C') return Status::refusal(dosError::invalidDrive);

  // Components from the root; trailing separators name the directory itself.
  std::string_view rest = dosPath.substr(2);
  // Only one leading separator is dropped, so a second one leaves an empty first component, which
  // is refused below. "C:" and "C:\" both end up with no components.
  if (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isSeparator(rest.back())) rest.remove_suffix(1);
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    components.push_back(rest.substr(0, end));
    // Steps over the separator too: for "SRC\MAIN.C" end is 3 and four characters go. At the last
    // component there is none to skip.
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }

  std::string current(hostRoot);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const uint16_t missing = last ? dosError::fileNotFound : dosError::pathNotFound;
    std::string_view component = components[i];
    while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
    // Reached by doubled separators inside the path and by components made only of blanks.
    if (component.empty()) return Status::refusal(missing);

    std::optional<std::string> name;
    Status status = lookUp(current, component, name);
    if (!status.ok()) return status;
    if (!name) return Status::refusal(missing, ENOENT);
    current = join(current, *name);

    struct stat info {};
    // stat rather than lstat, so a link is judged by its target in the directory checks below.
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

  // Assigned only after every component has passed, so a refusal leaves the caller's string
  // untouched.
  hostPath = std::move(current);
  return Status::success();
}

// "/home/Me" becomes "HOME\ME". Names are not cut to 8.3 here.
std::string dosDirectory(std::string_view hostDirectory) {
  while (!hostDirectory.empty() && hostDirectory.front() == '/') hostDirectory.remove_prefix(1);
  std::string directory = upperCased(hostDirectory);
  for (char& c : directory) {
    if (c == '/') c = '\\';
  }
  return directory;
}

}  // namespace srcpage::platform::host
