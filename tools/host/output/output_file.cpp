// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/output_file.h"

#include <algorithm>
#include <cstring>

#include "host_error.h"

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace host {
namespace {

// A file's bytes go out in writes of this size, each at a multiple of it from where the output
// began: the system takes a large write into its page cache in large pieces, in about half the
// time of the same bytes in pieces of some 48 KB at offsets of no particular alignment (a
// 5-second clip's PCM goes out in one write).
constexpr std::size_t kFileBufferSize = 1024 * 1024;
// A pipe, a terminal or a device gets smaller writes, so that what reads it (a player) is not
// kept waiting: a few tenths of a second of CD audio.
constexpr std::size_t kStreamBufferSize = 64 * 1024;
constexpr const char* kStandardOutputName = "standard output";
constexpr const char* kIsInput = "the input is also named as an output";

// A redirection to a regular file can seek back (to where this output began); a pipe, a
// terminal or a file opened for appending cannot.
bool standardOutputSeekable(const SystemFile& out, std::int64_t& position) {
  if (!out.isRegular()) return false;
#if !defined(_WIN32)
  // In append mode the system puts every write at the end of the file wherever the position is, so
  // writeAt() would add bytes instead of replacing them.
  const int flags = fcntl(1, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
#endif
  // This need not be 0: when an earlier command wrote 100 bytes to the same redirection, this
  // output begins at 100 and writeAt() counts from there.
  position = out.position();
  return position >= 0;
}

}  // namespace

bool namesStandardOutput(const std::string& path) {
#if defined(_WIN32)
  return isStandardStream(path);
#else
  return isStandardStream(path) || path == "/dev/stdout";
#endif
}

OutputFile::OutputFile(const std::string& path, const FileIdentities& inputs) : path_(path) {
  if (path.empty()) throw HostError("output file name is empty");
  std::string reason;
  if (namesStandardOutput(path)) {
    path_ = kStandardOutputName;
    direct_ = SystemFile::standardOutput();
    if (!direct_.isOpen()) throw fileError(path_, "cannot write: it is closed");
    if (inputs.contains(direct_.identity())) throw fileError(path_, kIsInput);
    seekable_ = standardOutputSeekable(direct_, base_);
    capacity_ = seekable_ ? kFileBufferSize : kStreamBufferSize;
    buffer_.reserve(capacity_);
    return;
  }
  const PathFacts facts = factsOf(path);
  if (facts.kind == PathKind::kDirectory) throw fileError(path, "cannot write: it is a directory");
  if (inputs.contains(facts.identity)) throw fileError(path, kIsInput);
  if (facts.kind == PathKind::kOther) {
    // A device or pipe is written in place: renaming a file over it would replace the device
    // itself. It cannot seek, so a WAV header gives unknown sizes.
    direct_ = SystemFile::openDevice(path, reason);
    if (!direct_.isOpen()) throw fileError(path, "cannot write: " + reason);
    if (inputs.contains(direct_.identity())) throw fileError(path, kIsInput);
    seekable_ = false;
    capacity_ = kStreamBufferSize;
    buffer_.reserve(capacity_);
    return;
  }
  // The replacement keeps the permissions of an older regular file of the name.
  noted_ = facts.link;
  temporary_.emplace(path, facts.permissions, reason);
  if (!temporary_->created()) throw fileError(path, "cannot write: " + reason);
  if (inputs.contains(temporary_->identity())) throw fileError(path, kIsInput);
  capacity_ = kFileBufferSize;
  buffer_.reserve(capacity_);
}

void OutputFile::fail(const std::string& what, const std::string& reason) {
  throw fileError(path_, what + ": " + reason);
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  std::string reason;
  const bool written = file().write(buffer_.data(), buffer_.size(), reason);
  // Cleared before the result is looked at, so a failed block is not written again by a later
  // flush.
  buffer_.clear();
  if (!written) fail("write error", reason);
}

void OutputFile::write(const void* data, std::size_t size) {
  if (closed_) fail("write error", "the file is closed");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    if (buffer_.empty() && size >= capacity_) {
      // Whole buffers' worth straight from the caller.
      const std::size_t direct = size - size % capacity_;
      std::string reason;
      if (!file().write(bytes, direct, reason)) fail("write error", reason);
      bytes += direct;
      size -= direct;
      continue;
    }
    const std::size_t n = std::min(size, capacity_ - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    size -= n;
    if (buffer_.size() == capacity_) flush();
  }
}

void OutputFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  if (!seekable_) fail("write error", "it cannot seek");
  // Held bytes must reach the file first: they may be the ones to overwrite, and written later
  // they would have to follow at the end. The last seek, to -1, goes back to that end.
  flush();
  std::string reason;
  if (!file().seek(base_ + offset, reason) || !file().write(data, size, reason) ||
      !file().seek(-1, reason)) {
    fail("write error", reason);
  }
}

void OutputFile::close() {
  if (closed_) return;
  flush();
  // Set before the system close, so a failed close is not tried twice. A second call returns at
  // the top, which lets commit() follow an explicit close().
  closed_ = true;
  std::string reason;
  if (!file().close(reason)) fail("write error", reason);
}

void OutputFile::commit() {
  close();
  if (!temporary_) return;
  std::string reason;
  if (!temporary_->publish(noted_, reason)) throw fileError(path_, reason);
}

}  // namespace host
