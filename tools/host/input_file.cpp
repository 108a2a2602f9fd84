// SPDX-License-Identifier: GPL-2.0-or-later
#include "input_file.h"

#include <cerrno>

#include "host_error.h"

#include <sys/stat.h>

namespace host {
namespace {

#if defined(_WIN32)
// Opens a file for binary reading, measures it and hands it out in consecutive chunks. The size
// comes from seeking to the end and back, so input that cannot seek is refused on opening.
// Failures are thrown with the path and the errno text. ChunkReader borrows the InputFile and
// shares its read position, so other seeks or reads in between would make its chunk offsets wrong.
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin);
}
std::int64_t tellOf(std::FILE* file) { return _ftelli64(file); }
bool isDirectory(const std::string& path) {
  struct _stat64 info;
  return _stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}
#else
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin);
}
std::int64_t tellOf(std::FILE* file) { return ftello(file); }
bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
#endif

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  // On POSIX systems fopen can open a directory for reading and fail only at the first read.
  if (isDirectory(path)) throw fileError(path, "cannot read: it is a directory");
  errno = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw fileError(path, "cannot open: " + lastSystemError());
  errno = 0;
  if (seekTo(file_, 0, SEEK_END) != 0 || (size_ = tellOf(file_)) < 0 ||
      seekTo(file_, 0, SEEK_SET) != 0) {
    // Saved before fclose, which may change errno. The destructor does not run when a constructor
    // throws, hence the close here.
    const std::string reason = lastSystemError();
    std::fclose(file_);
    throw fileError(path, "cannot read: " + reason);
  }
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::seek(std::int64_t offset) {
  errno = 0;
  if (seekTo(file_, offset, SEEK_SET) != 0) {
    throw fileError(path_, "cannot seek: " + lastSystemError());
  }
}

std::size_t InputFile::read(std::uint8_t* buffer, std::size_t count) {
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, count, file_);
  if (got < count && std::ferror(file_)) {
    throw fileError(path_, "read error: " + lastSystemError());
  }
  return got;
}

ChunkReader::ChunkReader(InputFile& file, std::size_t chunkSize)
    : file_(file), chunkSize_(chunkSize) {
  file_.seek(0);
}

bool ChunkReader::next(Chunk& chunk) {
  // With chunks of 4096, a 10000-byte file gives 4096, 4096 and 1808 bytes, then false with an
  // empty chunk at offset 10000.
  chunk.offset = position_;
  chunk.bytes.resize(chunkSize_);
  const std::size_t got = file_.read(chunk.bytes.data(), chunkSize_);
  chunk.bytes.resize(got);
  position_ += static_cast<std::int64_t>(got);
  return got != 0;
}

}  // namespace host
