// SPDX-License-Identifier: GPL-2.0-or-later
// What system_file.h does alike on every system: the list and the names of the temporary files,
// their publishing, and the paths' parts. The calls of the system are in system_file_posix.cpp
// and system_file_windows.cpp, of which a build compiles one.
#include "files/system_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "files/system_file_parts.h"

namespace host {
namespace system_file_parts {

// Writes output through temporary files that are renamed into place, and answers whether two paths
// or identities mean the same file. A TemporaryFile ends in publish or discard, and its destructor
// discards whatever was not published. The paths of the live temporaries are in one process-wide
// list, and this lock must be held while the list or the files on it change. The directory
// functions record what they create so that it can be removed again if left empty.
std::mutex& temporariesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& temporaries() {
  static std::vector<std::string> paths;
  return paths;
}
// The caller holds temporariesLock; a path that is not listed is ignored.
void unlist(const std::string& path) {
  auto& paths = temporaries();
  const auto at = std::find(paths.begin(), paths.end(), path);
  if (at != paths.end()) paths.erase(at);
}

namespace {

// Each step can be undone, so different inputs give different outputs, while a change of one bit
// spreads over the whole word.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::string randomLetters() {
  static const std::uint64_t seed = [] {
    std::uint64_t s =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // random_device may throw where no source is available; the clock and the process number then
    // have to do.
    try {
      std::random_device device;
      s ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    s ^= processId() << 48;
    return mix(s);
  }();
  static std::atomic<std::uint64_t> counter{0};
  // The atomic counter gives each call its own number, also across threads, and the odd multiplier
  // keeps the inputs to mix distinct.
  std::uint64_t x = mix(seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    letters.push_back(kAlphabet[x % 36]);
    x /= 36;
  }
  return letters;
}

std::string directoryPrefixOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kPathSeparators);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string nameStart(const std::string& name) {
  std::size_t cut = std::min(name.size(), kNamePrefixBytes);
  // Steps back while the cut would fall on a UTF-8 continuation byte. If the limit lands between
  // the two bytes C3 A9, both are left out rather than half a character kept.
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

}  // namespace system_file_parts

using namespace system_file_parts;

namespace {

// Ignores `known`, so identities that are not known must be filtered out before sorting or
// searching with it.
bool before(const FileIdentity& a, const FileIdentity& b) {
  return a.device != b.device ? a.device < b.device : a.index < b.index;
}

}  // namespace

FileIdentities::FileIdentities(std::vector<FileIdentity> files) {
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const FileIdentity& file) { return !file.known; }),
              files.end());
  // contains searches this list by bisection with the same order; own_ is unsorted and searched
  // from end to end.
  std::sort(files.begin(), files.end(), before);
  shared_ = std::make_shared<const std::vector<FileIdentity>>(std::move(files));
}

bool FileIdentities::contains(const FileIdentity& file) const {
  if (!file.known) return false;
  if (shared_ && std::binary_search(shared_->begin(), shared_->end(), file, before)) return true;
  return std::find(own_.begin(), own_.end(), file) != own_.end();
}

std::string directoryOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kPathSeparators);
  if (at == std::string::npos) return ".";
  // The separator stays where the directory would change without it: "/x" gives "/", not an empty
  // string, and "C:/x" gives "C:/", as "C:" alone means the drive's current directory.
  if (at == 0 || path[at] == ':' || (at > 0 && path[at - 1] == ':')) return path.substr(0, at + 1);
  return path.substr(0, at);
}

std::string nameOf(const std::string& path) {
  const std::size_t at = path.find_last_of(kPathSeparators);
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool sameDestination(const std::string& a, const std::string& b) {
  if (isStandardStream(a) || isStandardStream(b)) return a == b;
  // Comparing the name and the directory separately also works for files that do not exist yet.
  if (fileNameKey(nameOf(a)) == fileNameKey(nameOf(b))) {
    const std::string directoryA = directoryOf(a);
    const std::string directoryB = directoryOf(b);
    const FileIdentity idA = identityOf(directoryA);
    if (idA.known ? idA == identityOf(directoryB)
                  : fileNameKey(directoryA) == fileNameKey(directoryB)) {
      return true;
    }
  }
  // Different names can still lead to one existing file, for example through a hard link.
  return identityOf(a) == identityOf(b);
}
// The order matters: closing first brings out late write errors before anything is replaced, then
// the destination is compared with what was noted earlier, and only then is the file renamed over
// it.
bool TemporaryFile::publish(const FileIdentity& noted, std::string& reason) {
  std::string closeReason;
  if (!file_.close(closeReason)) {
    discard();
    reason = "write error: " + closeReason;
    return false;
  }
  closed_ = true;
  bool published = false;
  {
    const PublishLock lock(finalPath_);
    const FileIdentity current = linkIdentityOf(finalPath_);
    // A destination that is absent passes, even if one was noted before.
    if (current.known && current != noted) {
      reason = "another program created or replaced it during this run; it is left as it is";
    } else {
      // Held over both the rename and the unlisting, so that no other holder of the lock sees a
      // listed path that has already moved.
      std::lock_guard<std::mutex> hold(temporariesLock());
      if (renameInto(path_, finalPath_, current.known, reason)) {
        unlist(path_);
        gone_ = published = true;
      }
    }
    // If this fails, gone_ is already set, so the discard below does nothing and the other
    // program's file stays.
    if (published && linkIdentityOf(finalPath_) != identity_) {
      reason = "another program replaced it just after this run wrote it";
      published = false;
    }
  }
  if (!published) discard();
  return published;
}

// May be called repeatedly: gone_ makes later calls, such as the destructor's, do nothing.
void TemporaryFile::discard() {
  if (gone_ || path_.empty()) return;
  std::string ignored;
  file_.close(ignored);
  std::lock_guard<std::mutex> lock(temporariesLock());
  removeFile(path_);
  unlist(path_);
  gone_ = true;
}

TemporaryFile::~TemporaryFile() { discard(); }

bool makeDirectories(const std::string& path, std::string& reason,
                     std::vector<std::string>& created) {
  const std::filesystem::path native = nativePath(path);
  // The missing ones, found from the deepest up, are those this call makes.
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path p = native; !p.empty() && !std::filesystem::exists(p, error);
       p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this the loop would not end when even the root is
    // missing.
    if (p == p.parent_path()) break;
  }
  if (!makeDirectories(path, reason)) return false;
  // Parents go first: if only "a" exists, "a/b/c" adds "a/b" and then "a/b/c".
  // removeEmptyDirectories walks the list backwards, so each child goes before its parent.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    created.push_back(pathText(*it));
  }
  return true;
}

void removeEmptyDirectories(const std::vector<std::string>& directories) {
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
    removeDirectory(*it);
  }
}

bool makeDirectories(const std::string& path, std::string& reason) {
  const std::filesystem::path native = nativePath(path);
  std::error_code error;
  std::filesystem::create_directories(native, error);
  // The outcome is judged by what is there now, so a directory that already existed counts as
  // success.
  if (std::filesystem::is_directory(native)) return true;
  reason = error ? error.message() : "it exists and is no directory";
  return false;
}

}  // namespace host
