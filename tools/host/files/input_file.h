// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the compressed input file: at offsets, and in chunks of a byte range. Which bytes of a
// file make up the stream is decided elsewhere (container.h finds the tags and wrappers,
// probe.h the stream's start); this module only reads what it is asked for.
#ifndef MPADEC_HOST_INPUT_FILE_H
#define MPADEC_HOST_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/system_file.h"

namespace host {

// Most bytes of an input that cannot seek held in memory whole (for what needs all of it:
// probing's duration and tags at the end): 1 GiB, some 18 hours of 128 kbit/s audio.
constexpr std::int64_t kMaxStandardInputBytes = std::int64_t{1} << 30;

// The size an input that cannot seek reports until its end has been read: larger than any
// offset a stream reaches, small enough to add to.
constexpr std::int64_t kUnknownSize = std::int64_t{1} << 60;

// An input file opened for reading. Errors throw HostError naming the file. The name "-" is
// standard input. A small file (up to 1 MiB) is read whole when it is opened and then held in
// memory.
//
// An input that cannot seek (standard input, a pipe, a FIFO, a socket, a device) is a stream:
// its bytes are read as they arrive, into a window that holds those from the oldest still
// wanted (see release) to the last received. Reads and seeks work anywhere in the window and
// ahead of it (a read ahead waits for the bytes); its size is kUnknownSize until its end has
// been read. readWhole turns a stream into a file held in memory, for what needs all of it.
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
  // Size of the file in bytes when it was opened; of a stream, kUnknownSize until its end.
  std::int64_t size() const { return size_; }
  // The file read (for standard input, what it was redirected from).
  const FileIdentity& identity() const { return identity_; }

  // True for a stream whose bytes are read as they arrive (and not held whole).
  bool streaming() const { return stream_ != nullptr; }
  // A stream: whether its end has been read.
  bool ended() const { return stream_ == nullptr || ended_; }
  // A stream: bytes received so far (its size once ended); a file: its size.
  std::int64_t received() const { return stream_ == nullptr ? size_ : received_; }
  // A stream: waits until `end` bytes have been received or the stream ends.
  void receive(std::int64_t end);
  // A stream: the bytes before `offset` are no longer wanted and may be dropped.
  void release(std::int64_t offset);
  // A stream: reads the rest into memory (at most kMaxStandardInputBytes in all, else throws
  // HostError), after which it is a file of known size held in memory. Only before any
  // release.
  void readWhole();
  // A stream: called before each wait for more bytes (to write out what has been decoded).
  void onWait(std::function<void()> handler) { onWait_ = std::move(handler); }
  // The bytes from `offset` on (within the window), at least `want` of them unless the input
  // ends first; `*have` is how many there are. Valid until the next call on the file.
  const std::uint8_t* view(std::int64_t offset, std::size_t want, std::size_t* have);

  // Moves the read position to `offset` bytes from the start.
  void seek(std::int64_t offset);
  // Reads up to `count` bytes at the read position; fewer only at the end of the file.
  std::size_t read(std::uint8_t* buffer, std::size_t count);
  // The read position.
  std::int64_t position() const { return position_; }
  // Reads `count` bytes at `offset` (seeking only when the read position is elsewhere); false
  // when the file ends first, or for a stream when the bytes have been dropped.
  bool readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count);
  // The same for bytes the file is known to hold: throws HostError naming the file when it
  // ends first (it shrank since it was measured).
  void readExactlyAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count);

 private:
  void pull();
  void checkInWindow(std::int64_t offset) const;
  // Reads the opened file into memory_ and closes it.
  void holdWhole();

  std::string path_;
  std::FILE* file_ = nullptr;
  // A stream: the descriptor's file, and the window of bytes [windowStart_, received_).
  std::FILE* stream_ = nullptr;
  bool owned_ = false;  // opened here, closed when done
  bool ended_ = false;
  std::vector<std::uint8_t> window_;
  std::size_t windowSkip_ = 0;  // dropped bytes at the front of window_
  std::int64_t windowStart_ = 0;
  std::int64_t received_ = 0;
  bool released_ = false;
  std::function<void()> onWait_;
  // A stream read whole, or the bytes given, in blocks of kMemoryBlock bytes (no copy of all of
  // it as it grows).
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
