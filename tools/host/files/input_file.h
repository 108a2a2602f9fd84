// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the compressed input file: at offsets, and in chunks of a byte range. Which bytes of a
// file make up the stream is decided elsewhere (container.h finds the tags and wrappers,
// probe.h the stream's start); this module only reads what it is asked for.
#ifndef MPADEC_HOST_INPUT_FILE_H
#define MPADEC_HOST_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/system_file.h"

namespace host {

// Most bytes read from standard input, which is held in memory: 1 GiB, some 18 hours of
// 128 kbit/s audio. A larger stream must be named as a file.
constexpr std::int64_t kMaxStandardInputBytes = std::int64_t{1} << 30;

// An input file opened for reading. Errors throw HostError naming the file. The name "-" is
// standard input, read whole into memory first (a pipe cannot seek, and probing reads the
// file's head and tail before decoding), up to kMaxStandardInputBytes.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  // `size` bytes at `data`, copied: a stream a caller holds in memory, `name` in messages. At
  // most kMaxStandardInputBytes, as for standard input.
  InputFile(const std::string& name, const std::uint8_t* data, std::size_t size);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The name for messages: the path, or "standard input".
  const std::string& path() const { return path_; }
  // Size of the file in bytes when it was opened.
  std::int64_t size() const { return size_; }
  // The file read (for standard input, what it was redirected from).
  const FileIdentity& identity() const { return identity_; }

  // Moves the read position to `offset` bytes from the start.
  void seek(std::int64_t offset);
  // Reads up to `count` bytes at the read position; fewer only at the end of the file.
  std::size_t read(std::uint8_t* buffer, std::size_t count);
  // The read position.
  std::int64_t position() const { return position_; }
  // Reads `count` bytes at `offset` (seeking only when the read position is elsewhere); false
  // when the file ends first.
  bool readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count);
  // The same for bytes the file is known to hold: throws HostError naming the file when it
  // ends first (it shrank since it was measured).
  void readExactlyAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  // Standard input or the bytes given, in blocks of kMemoryBlock bytes (no copy of all of it as it
  // grows).
  std::vector<std::vector<std::uint8_t>> memory_;
  FileIdentity identity_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

// One chunk of the stream: its bytes and the file offset of the first of them.
struct Chunk {
  std::int64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// Cuts the stream, bytes [begin, end) of the file, into chunks of at most `chunkSize` bytes.
// An end of -1, or one beyond the file, is the end of the file.
class ChunkReader {
 public:
  ChunkReader(InputFile& file, std::size_t chunkSize, std::int64_t begin = 0,
              std::int64_t end = -1);

  // Fills `chunk` with the next chunk; false at the end of the stream.
  bool next(Chunk& chunk);
  // Bytes of the stream handed out so far.
  std::int64_t position() const { return position_; }

 private:
  InputFile& file_;
  std::size_t chunkSize_;
  std::int64_t begin_;
  std::int64_t end_;
  std::int64_t position_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_INPUT_FILE_H
