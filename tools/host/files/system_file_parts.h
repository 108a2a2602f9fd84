// SPDX-License-Identifier: GPL-2.0-or-later
// What system_file.cpp, which does the same on every system, and its two halves
// (system_file_posix.cpp, system_file_windows.cpp) share. For those three files only.
#ifndef MPADEC_HOST_FILES_SYSTEM_FILE_PARTS_H
#define MPADEC_HOST_FILES_SYSTEM_FILE_PARTS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace host {
namespace system_file_parts {

// The characters that end a path's directory part: "/" (on Windows also "\" and ":").
extern const char kPathSeparators[];

// A temporary file's name: "." + at most kNamePrefixBytes of the final name + "." +
// kRandomLetters letters + kTemporaryEnd; kNameAttempts names are tried.
constexpr std::size_t kNamePrefixBytes = 16;
constexpr std::size_t kRandomLetters = 8;
constexpr int kNameAttempts = 100;
constexpr const char* kTemporaryEnd = ".partial";
// Why a file is not published when its name was taken meanwhile.
constexpr const char* kCreatedMeanwhile =
    "another program created it during this run; it is left as it is";

// The temporary files that exist now, removed when the program is interrupted. The lock is
// held while a file is created and listed, and while one is renamed or removed and unlisted, so
// an interruption sees every temporary file that exists, and only those.
std::mutex& temporariesLock();
std::vector<std::string>& temporaries();
// Takes `path` off the list (with the lock held).
void unlist(const std::string& path);

// Lower-case letters and digits only: names that differ in case alone are one name on Windows.
std::string randomLetters();
// The path up to and with its last separator; empty for a bare name.
std::string directoryPrefixOf(const std::string& path);
// The start of a name, cut at a character boundary.
std::string nameStart(const std::string& name);

// Of each half.

// Held while a file is published: runs of this program publish one at a time.
class PublishLock {
 public:
  explicit PublishLock(const std::string& finalPath);
  ~PublishLock();
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;

 private:
  std::intptr_t held_;  // the mutex handle, or the directory's descriptor (-1: none)
};

// Renames `from` to `to`, over a file of that name only when `replace`; else says why not.
bool renameInto(const std::string& from, const std::string& to, bool replace, std::string& reason);
// A UTF-8 name as the file system library takes it, and back.
std::filesystem::path nativePath(const std::string& path);
std::string pathText(const std::filesystem::path& path);
// Removes a directory if it is empty.
void removeDirectory(const std::string& path);
// This process's number.
std::uint64_t processId();

}  // namespace system_file_parts
}  // namespace host

#endif  // MPADEC_HOST_FILES_SYSTEM_FILE_PARTS_H
