// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the compressed input file in chunks. Probing and decoding both read through this
// module, so whatever decides which bytes of a file make up the stream lives here alone.
#ifndef MPADEC_HOST_INPUT_FILE_H
#define MPADEC_HOST_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// An input file opened for reading. Errors throw HostError naming the file. The name "-" is
// standard input, read whole into memory first (a pipe cannot seek, and probing reads the
// file's head and tail before decoding).
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The name for messages: the path, or "standard input".
  const std::string& path() const { return path_; }
  // Size of the file in bytes when it was opened.
  std::int64_t size() const { return size_; }

  // Moves the read position to `offset` bytes from the start.
  void seek(std::int64_t offset);
  // Reads up to `count` bytes at the read position; fewer only at the end of the file.
  std::size_t read(std::uint8_t* buffer, std::size_t count);
  // The read position.
  std::int64_t position() const { return position_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> memory_;  // standard input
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
  // Bytes in the whole stream.
  std::int64_t streamSize() const { return end_ - begin_; }

 private:
  InputFile& file_;
  std::size_t chunkSize_;
  std::int64_t begin_;
  std::int64_t end_;
  std::int64_t position_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_INPUT_FILE_H
