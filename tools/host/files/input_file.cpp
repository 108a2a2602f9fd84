// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/system_file.h"
#include "host_error.h"

namespace host {
namespace {

#if defined(_WIN32)
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin);
}
std::int64_t tellOf(std::FILE* file) { return _ftelli64(file); }
#else
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin);
}
std::int64_t tellOf(std::FILE* file) { return ftello(file); }
#endif

constexpr const char* kStandardInputName = "standard input";
constexpr std::size_t kMemoryBlock = 1024 * 1024;

HostError tooLarge(const std::string& name) {
  return fileError(name, "more than " + std::to_string(kMaxStandardInputBytes >> 30) + " GiB (" +
                             std::to_string(kMaxStandardInputBytes) +
                             " bytes); name a stream this large as a file");
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  if (isStandardStream(path)) {
    path_ = kStandardInputName;
    setBinaryMode(stdin);
    identity_ = identityOf(stdin);
    errno = 0;
    for (;;) {
      if (memory_.empty() || memory_.back().size() == kMemoryBlock) {
        if (size_ >= kMaxStandardInputBytes) {
          std::uint8_t probe;
          if (std::fread(&probe, 1, 1, stdin) == 0) break;
          throw tooLarge(path_);
        }
        memory_.emplace_back();
        memory_.back().reserve(kMemoryBlock);
      }
      std::vector<std::uint8_t>& block = memory_.back();
      const std::size_t at = block.size();
      block.resize(kMemoryBlock);
      const std::size_t got = std::fread(block.data() + at, 1, kMemoryBlock - at, stdin);
      block.resize(at + got);
      size_ += static_cast<std::int64_t>(got);
      if (got == 0) break;
    }
    if (std::ferror(stdin)) throw fileError(path_, "read error: " + lastSystemError());
    return;
  }
  if (kindOf(path) == PathKind::kDirectory) {
    throw fileError(path, "cannot read: it is a directory");
  }
  errno = 0;
  file_ = openFile(path, "rb");
  if (file_ == nullptr) throw fileError(path, "cannot open: " + lastSystemError());
  identity_ = identityOf(file_);
  errno = 0;
  if (seekTo(file_, 0, SEEK_END) != 0 || (size_ = tellOf(file_)) < 0 ||
      seekTo(file_, 0, SEEK_SET) != 0) {
    const std::string reason = lastSystemError();
    std::fclose(file_);
    throw fileError(path, "cannot read: " + reason);
  }
}

InputFile::InputFile(const std::string& name, const std::uint8_t* data, std::size_t size)
    : path_(name) {
  if (size > static_cast<std::uint64_t>(kMaxStandardInputBytes)) {
    throw tooLarge(path_);
  }
  for (std::size_t at = 0; at < size; at += kMemoryBlock) {
    const std::size_t n = std::min(kMemoryBlock, size - at);
    memory_.emplace_back(data + at, data + at + n);
  }
  size_ = static_cast<std::int64_t>(size);
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::seek(std::int64_t offset) {
  if (file_ == nullptr) {
    position_ = offset < 0 ? 0 : offset;
    return;
  }
  errno = 0;
  if (seekTo(file_, offset, SEEK_SET) != 0) {
    throw fileError(path_, "cannot seek: " + lastSystemError());
  }
  position_ = offset;
}

bool InputFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (position_ != offset) seek(offset);
  return read(buffer, count) == count;
}

void InputFile::readExactlyAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (!readAt(offset, buffer, count)) throw fileError(path_, "the file ended early (it shrank?)");
}

std::size_t InputFile::read(std::uint8_t* buffer, std::size_t count) {
  if (file_ == nullptr) {
    std::size_t got = 0;
    while (got < count && position_ < size_) {
      const auto block = static_cast<std::size_t>(position_ / kMemoryBlock);
      const auto at = static_cast<std::size_t>(position_ % kMemoryBlock);
      const std::size_t n = std::min(count - got, memory_[block].size() - at);
      std::memcpy(buffer + got, memory_[block].data() + at, n);
      got += n;
      position_ += static_cast<std::int64_t>(n);
    }
    return got;
  }
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, count, file_);
  if (got < count && std::ferror(file_)) {
    throw fileError(path_, "read error: " + lastSystemError());
  }
  position_ += static_cast<std::int64_t>(got);
  return got;
}

ChunkReader::ChunkReader(InputFile& file, std::size_t chunkSize, std::int64_t begin,
                         std::int64_t end)
    : file_(file), chunkSize_(chunkSize), begin_(begin), end_(end) {
  if (end_ < 0 || end_ > file_.size()) end_ = file_.size();
  if (begin_ < 0) begin_ = 0;
  if (begin_ > end_) begin_ = end_;
}

bool ChunkReader::next(Chunk& chunk) {
  chunk.offset = begin_ + position_;
  const std::int64_t left = end_ - chunk.offset;
  const std::size_t want =
      left < static_cast<std::int64_t>(chunkSize_) ? static_cast<std::size_t>(left) : chunkSize_;
  chunk.bytes.resize(want);
  // The file may have been read elsewhere in between.
  if (want != 0 && file_.position() != chunk.offset) file_.seek(chunk.offset);
  const std::size_t got = want == 0 ? 0 : file_.read(chunk.bytes.data(), want);
  chunk.bytes.resize(got);
  position_ += static_cast<std::int64_t>(got);
  return got != 0;
}

}  // namespace host
