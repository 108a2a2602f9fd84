// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/output_file.h"

#include <cerrno>

#include "files/system_file.h"
#include "host_error.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace host {
namespace {

constexpr const char* kTemporarySuffix = ".partial";

int seekTo(std::FILE* file, std::int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(file, offset, origin);
#else
  return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

bool standardOutputSeekable(std::int64_t& position) {
  const int descriptor = fileno(stdout);
#if defined(_WIN32)
  struct _stat64 info;
  if (_fstat64(descriptor, &info) != 0 || (info.st_mode & _S_IFREG) == 0) return false;
  position = _ftelli64(stdout);
#else
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
  position = ftello(stdout);
#endif
  return position >= 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path.empty()) throw HostError("output file name is empty");
  if (isStandardStream(path)) {
    path_ = "standard output";
    temporaryPath_ = path_;
    direct_ = standardOutput_ = true;
    file_ = stdout;
    setBinaryMode(stdout);
    // A redirection to a regular file can seek back (to where this output began); a pipe, a
    // terminal or a file opened for appending cannot.
    seekable_ = standardOutputSeekable(base_);
    return;
  }
  const PathKind kind = kindOf(path);
  if (kind == PathKind::kDirectory) throw fileError(path, "cannot write: it is a directory");
  // A device such as /dev/null is written in place: renaming a file over it would replace the
  // device itself.
  direct_ = kind == PathKind::kOther;
  temporaryPath_ = direct_ ? path : path + kTemporarySuffix;
  errno = 0;
  file_ = openFile(temporaryPath_, "wb");
  if (file_ == nullptr) throw fileError(path, "cannot write: " + lastSystemError());
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && !standardOutput_) std::fclose(file_);
  if (!committed_ && !direct_) removeFile(temporaryPath_);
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
  if (!seekable_ || seekTo(file_, base_ + offset, SEEK_SET) != 0) fail("write error");
  write(data, size);
  if (seekTo(file_, 0, SEEK_END) != 0) fail("write error");
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = standardOutput_ || std::fclose(file_) == 0;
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

}  // namespace host
