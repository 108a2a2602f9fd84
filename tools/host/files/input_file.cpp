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
// Reads the compressed input from one of three sources behind one interface: an open seekable
// file, blocks in memory, or a stream that cannot seek. The constructor picks the source, and
// afterwards a non-null stream_ means a stream, a non-null file_ a seekable file, and neither
// means the bytes are in memory_. Stream bytes pass through pull into window_, where view and read
// find them until release gives them up. ChunkReader sits on top and cuts a byte range into
// pieces, sharing the file's read position with other readers.
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin);
}
#else
int seekTo(std::FILE* file, std::int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin);
}
#endif

constexpr const char* kStandardInputName = "standard input";
// The 1 GiB limit is exactly 1024 of these blocks, so readWhole can fill whole blocks right up to
// it.
constexpr std::size_t kMemoryBlock = 1024 * 1024;
// A file up to this size (one memory block) is read whole when it is opened, in one read, and
// then read from memory: the probe, the frame walk and the decode each read parts of it again,
// some 25 seeks and reads of a short clip.
constexpr std::size_t kWholeFileBytes = kMemoryBlock;
// Bytes asked of a stream at once: whatever has arrived, up to this.
constexpr std::size_t kPullBytes = 64 * 1024;

HostError isDirectory(const std::string& path) {
  return fileError(path, "cannot read: it is a directory");
}

HostError tooLarge(const std::string& name) {
  return fileError(name, "more than " + std::to_string(kMaxStandardInputBytes >> 30) + " GiB (" +
                             std::to_string(kMaxStandardInputBytes) +
                             " bytes); name a stream this large as a file");
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  std::FILE* opened = nullptr;
  if (isStandardStream(path)) {
    path_ = kStandardInputName;
    setBinaryMode(stdin);
    opened = stdin;
  } else {
    // Cleared so that a failure that sets no errno is not reported with the text of an earlier
    // one.
    errno = 0;
    opened = openFile(path, "rb");
    if (opened == nullptr) {
      // Fetched before kindOf, whose own system calls may overwrite the error.
      const std::string reason = lastSystemError();
      // (Windows opens no directory, POSIX one it may not read.)
      if (kindOf(path) == PathKind::kDirectory) throw isDirectory(path);
      throw fileError(path, "cannot open: " + reason);
    }
    owned_ = true;
  }
  const StreamFacts facts = factsOf(opened);
  // (POSIX opens a directory it may read: the open file tells what it is.)
  if (owned_ && facts.directory) {
    // A constructor that throws runs no destructor, so each failing path here closes the file
    // itself.
    std::fclose(opened);
    throw isDirectory(path);
  }
  identity_ = facts.identity;
  if (!facts.seekable) {
    // file_ stays null for a stream: read and seek tell the sources apart by which pointer is set.
    stream_ = opened;
    size_ = kUnknownSize;
    return;
  }
  file_ = opened;
  size_ = facts.size;
  // Standard input redirected from a file may stand anywhere in it: it is read from its start,
  // as a file opened here is.
  errno = 0;
  if (size_ < 0 || (!owned_ && seekTo(file_, 0, SEEK_SET) != 0)) {
    const std::string reason = lastSystemError();
    if (owned_) std::fclose(file_);
    throw fileError(path_, "cannot read: " + reason);
  }
  if (size_ <= static_cast<std::int64_t>(kWholeFileBytes)) holdWhole();
}

// On return the object has neither file_ nor stream_, and read serves it from memory_. An empty
// file leaves memory_ without a block, which is fine because read stops at size_ before it looks
// for one.
void InputFile::holdWhole() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
  // Unbuffered, the C library reads a file opened here in one read, straight into `bytes`.
  if (owned_) std::setvbuf(file_, nullptr, _IONBF, 0);
  errno = 0;
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file_);
  if (got < bytes.size() && std::ferror(file_)) {
    const std::string reason = lastSystemError();
    if (owned_) std::fclose(file_);
    file_ = nullptr;
    throw fileError(path_, "read error: " + reason);
  }
  // A file that shrank since it was measured ends where its bytes end.
  bytes.resize(got);
  size_ = static_cast<std::int64_t>(got);
  if (owned_) std::fclose(file_);
  // Without this the destructor would take the object for the owner of a file that is already
  // closed.
  owned_ = false;
  file_ = nullptr;
  if (!bytes.empty()) memory_.push_back(std::move(bytes));
}

InputFile::InputFile(const std::string& name, const std::uint8_t* data, std::size_t size)
    : path_(name) {
  if (size > static_cast<std::uint64_t>(kMaxStandardInputBytes)) {
    throw tooLarge(path_);
  }
  // Every block but the last is full; read relies on this when it finds a block by dividing the
  // position.
  for (std::size_t at = 0; at < size; at += kMemoryBlock) {
    const std::size_t n = std::min(kMemoryBlock, size - at);
    memory_.emplace_back(data + at, data + at + n);
  }
  size_ = static_cast<std::int64_t>(size);
}

InputFile::~InputFile() {
  if (!owned_) return;
  if (file_ != nullptr) std::fclose(file_);
  if (stream_ != nullptr) std::fclose(stream_);
}

// Appends one batch of up to kPullBytes to the window, waiting if nothing has arrived. An end of
// input sets ended_ and fixes size_; later calls then do nothing.
void InputFile::pull() {
  if (ended_) return;
  // Drop what is no longer wanted before the window grows.
  if (windowSkip_ != 0 && (windowSkip_ >= kMemoryBlock || 2 * windowSkip_ >= window_.size())) {
    // Erasing moves the bytes that remain, so it waits until the skipped part is 1 MiB or at least
    // half the window. With 60 KiB skipped of 100 KiB, 40 KiB move; with 10 KiB skipped, nothing
    // is erased yet.
    const std::size_t drop = std::min(windowSkip_, window_.size());
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
    windowSkip_ -= drop;
  }
  const std::size_t at = window_.size();
  if (onWait_) onWait_();
  window_.resize(at + kPullBytes);
  errno = 0;
  const std::ptrdiff_t got = readAvailable(stream_, window_.data() + at, kPullBytes);
  // Cut back to what really arrived, also after an error, so that the window never keeps filler
  // bytes when the exception leaves.
  window_.resize(at + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
  if (got < 0) throw fileError(path_, "read error: " + lastSystemError());
  if (got == 0) {
    ended_ = true;
    size_ = received_;
    return;
  }
  received_ += got;
  // Bytes already released (skipped unread) are dropped as they come.
  if (windowSkip_ > window_.size()) {
    // Example: after a release 100000 bytes past the window, a batch of 65536 is discarded whole
    // and 34464 are still to be skipped from the next one.
    windowSkip_ -= window_.size();
    window_.clear();
  }
}

void InputFile::receive(std::int64_t end) {
  while (stream_ != nullptr && received_ < end && !ended_) pull();
}

// The offset may lie beyond what has been received: the surplus stays in windowSkip_ and pull
// takes it off the bytes to come. Going backwards is ignored.
void InputFile::release(std::int64_t offset) {
  if (stream_ == nullptr || offset <= windowStart_) return;
  windowSkip_ += static_cast<std::size_t>(offset - windowStart_);
  windowStart_ = offset;
  // Stays set for good, since readWhole can no longer deliver the stream from byte 0.
  released_ = true;
  if (windowSkip_ >= window_.size()) {
    windowSkip_ -= window_.size();
    window_.clear();
  }
}

// Moves the window into memory_ and then reads straight into the blocks, bypassing pull, so the
// onWait handler is not called here. The read position is kept.
void InputFile::readWhole() {
  if (stream_ == nullptr) return;
  if (released_) throw fileError(path_, "cannot read the stream whole: its start is gone");
  // The window's bytes first, then the rest, in blocks.
  std::size_t copied = windowSkip_;
  for (;;) {
    // A new block starts only when the last is full, which keeps the block arithmetic in read
    // valid.
    if (memory_.empty() || memory_.back().size() == kMemoryBlock) {
      memory_.emplace_back();
      memory_.back().reserve(kMemoryBlock);
    }
    std::vector<std::uint8_t>& block = memory_.back();
    const std::size_t at = block.size();
    if (copied < window_.size()) {
      const std::size_t n = std::min(kMemoryBlock - at, window_.size() - copied);
      block.insert(block.end(), window_.begin() + static_cast<std::ptrdiff_t>(copied),
                   window_.begin() + static_cast<std::ptrdiff_t>(copied + n));
      copied += n;
      // Swapping with an empty vector frees the storage, which clear would keep. The window's size
      // is then 0, so the loop goes on to the stream.
      if (copied == window_.size()) std::vector<std::uint8_t>().swap(window_);
      continue;
    }
    if (ended_) break;
    std::int64_t total = 0;
    for (const auto& b : memory_) total += static_cast<std::int64_t>(b.size());
    if (total >= kMaxStandardInputBytes) {
      // At the limit, one more byte decides: a stream of exactly 1 GiB ends here and is accepted,
      // a longer one is refused.
      std::uint8_t probe;
      if (readAvailable(stream_, &probe, 1) == 0) break;
      throw tooLarge(path_);
    }
    block.resize(kMemoryBlock);
    errno = 0;
    const std::ptrdiff_t got = readAvailable(stream_, block.data() + at, kMemoryBlock - at);
    block.resize(at + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got < 0) throw fileError(path_, "read error: " + lastSystemError());
    if (got == 0) break;
  }
  size_ = 0;
  for (const auto& b : memory_) size_ += static_cast<std::int64_t>(b.size());
  if (owned_) std::fclose(stream_);
  owned_ = false;
  stream_ = nullptr;
  ended_ = true;
}

void InputFile::checkInWindow(std::int64_t offset) const {
  if (offset < windowStart_) {
    throw fileError(path_, "cannot go back to byte " + std::to_string(offset) +
                               " of a stream that cannot seek (it is gone)");
  }
}

const std::uint8_t* InputFile::view(std::int64_t offset, std::size_t want, std::size_t* have) {
  // Comes before any pointer is formed, because receiving can reallocate or shift the window.
  receive(offset + static_cast<std::int64_t>(want));
  checkInWindow(offset);
  if (offset >= received_) {
    *have = 0;
    return window_.data();
  }
  *have = static_cast<std::size_t>(received_ - offset);
  // Example: with windowStart_ 1000 and windowSkip_ 200, offset 1500 is at index 700 of window_.
  // More than `want` bytes may be available, so callers limit themselves by `*have`.
  return window_.data() + windowSkip_ + static_cast<std::size_t>(offset - windowStart_);
}

// For a stream or memory this only sets the position. It may lie past the bytes received; the next
// read waits for them.
void InputFile::seek(std::int64_t offset) {
  if (file_ == nullptr) {
    if (stream_ != nullptr) checkInWindow(offset);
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
  // Dropped bytes give false here; without this test, seek or view would throw for them.
  if (stream_ != nullptr && offset < windowStart_) return false;
  if (position_ != offset) seek(offset);
  return read(buffer, count) == count;
}

void InputFile::readExactlyAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (!readAt(offset, buffer, count)) throw fileError(path_, "the file ended early (it shrank?)");
}

// Each source advances position_ by the bytes delivered, which lets readAt and ChunkReader skip a
// needless seek.
std::size_t InputFile::read(std::uint8_t* buffer, std::size_t count) {
  if (stream_ != nullptr) {
    std::size_t have = 0;
    const std::uint8_t* bytes = view(position_, count, &have);
    const std::size_t got = std::min(have, count);
    if (got != 0) std::memcpy(buffer, bytes, got);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  if (file_ == nullptr) {
    std::size_t got = 0;
    while (got < count && position_ < size_) {
      // Example: position 1500000 is in block 1 at byte 451424. A read that crosses a block's end
      // goes round the loop again.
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
  // A stream whose end is unknown reports kUnknownSize, so its range stays open and next stops
  // when the input does.
  if (end_ < 0 || end_ > file_.size()) end_ = file_.size();
  if (begin_ < 0) begin_ = 0;
  if (begin_ > end_) begin_ = end_;
}

// A short read gives a shorter chunk, and only an empty one returns false. The offset comes from
// this reader's own count, not from the file's position.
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
