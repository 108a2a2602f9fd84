// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/output_file.h"

#include <cerrno>

#include "host_error.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {
namespace {

constexpr const char* kTemporarySuffix = ".partial";

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

PathKind kindOf(const std::string& path) {
#if defined(_WIN32)
  if (lstrcmpiA(path.c_str(), "NUL") == 0 || lstrcmpiA(path.c_str(), "\\\\.\\NUL") == 0) {
    return PathKind::kOther;
  }
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return PathKind::kMissing;
  if ((info.st_mode & _S_IFDIR) != 0) return PathKind::kDirectory;
  return (info.st_mode & _S_IFREG) != 0 ? PathKind::kRegular : PathKind::kOther;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return S_ISREG(info.st_mode) ? PathKind::kRegular : PathKind::kOther;
#endif
}

int seekTo(std::FILE* file, std::int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(file, offset, origin);
#else
  return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

// Renames `from` to `to`, replacing `to` if it exists. Returns the reason on failure.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD code = GetLastError();
  reason = code == ERROR_ACCESS_DENIED ? "permission denied" : "error " + std::to_string(code);
  return false;
#else
  errno = 0;
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = lastSystemError();
  return false;
#endif
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path.empty()) throw HostError("output file name is empty");
  const PathKind kind = kindOf(path);
  if (kind == PathKind::kDirectory) throw fileError(path, "cannot write: it is a directory");
  // A device such as /dev/null is written in place: renaming a file over it would replace the
  // device itself.
  direct_ = kind == PathKind::kOther;
  temporaryPath_ = direct_ ? path : path + kTemporarySuffix;
  errno = 0;
  file_ = std::fopen(temporaryPath_.c_str(), "wb");
  if (file_ == nullptr) throw fileError(path, "cannot write: " + lastSystemError());
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !direct_) std::remove(temporaryPath_.c_str());
}

void OutputFile::fail(const std::string& what) {
  throw fileError(path_, what + ": " + lastSystemError());
}

void OutputFile::write(const void* data, std::size_t size) {
  errno = 0;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) fail("write error");
}

void OutputFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  errno = 0;
  if (seekTo(file_, offset, SEEK_SET) != 0) fail("write error");
  write(data, size);
  if (seekTo(file_, 0, SEEK_END) != 0) fail("write error");
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) fail("write error");
}

void OutputFile::commit() {
  close();
  if (direct_) {
    committed_ = true;
    return;
  }
  std::string reason;
  if (!replaceFile(temporaryPath_, path_, reason)) {
    throw fileError(path_, "cannot write: " + reason);
  }
  committed_ = true;
}

bool sameFile(const std::string& a, const std::string& b) {
#if defined(_WIN32)
  char fullA[MAX_PATH];
  char fullB[MAX_PATH];
  const DWORD lengthA = GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr);
  const DWORD lengthB = GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr);
  if (lengthA == 0 || lengthA >= MAX_PATH || lengthB == 0 || lengthB >= MAX_PATH) return false;
  return lstrcmpiA(fullA, fullB) == 0;
#else
  struct stat infoA;
  struct stat infoB;
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
#endif
}

}  // namespace host
