// SPDX-License-Identifier: GPL-2.0-or-later
// BufferStream: a growable first-in, first-out byte queue kept in one heap array used as a ring.
//
// Bytes are appended at writePos and taken out at readPos; both wrap at the end of the array.
// writePos may equal capacity after a write that ended exactly at the end; the next write wraps
// it. When a write does not fit, the array grows to 3 * capacity + 2 * n + 1024 bytes and the
// held bytes are re-laid from index 0. The array never shrinks.
//
// Allocation failures never throw: Create returns null, and a Write whose growth fails (or whose
// new capacity would not fit in 32 signed bits) returns kWriteFailed and leaves the buffer
// exactly as it was.
#ifndef MPADEC_BUFFERS_BUFFER_STREAM_H
#define MPADEC_BUFFERS_BUFFER_STREAM_H

#include <cstdint>
#include <cstring>

class BufferStream {
 public:
  // Result of a Write that could not grow the array.
  static constexpr std::int32_t kWriteFailed = -1;

  // A new empty buffer of the given capacity (> 0), or null when memory is short.
  static BufferStream* Create(std::int32_t capacity);

  // Frees the array; buffer becomes null, capacity and length 0.
  virtual ~BufferStream();
  // Number of bytes held.
  virtual std::int32_t GetLength() const { return length; }

  // Appends n (>= 0) bytes from source, growing first when they do not fit. Returns n, or
  // kWriteFailed when the growth failed (nothing stored).
  inline std::int32_t Write(const void* source, std::int32_t n);
  // Moves min(n, length) bytes, oldest first, to destination and returns that count.
  std::int32_t Read(void* destination, std::int32_t n);
  // Empties the buffer: length and both positions become 0; array and capacity stay.
  void Clear() {
    length = 0;
    readPos = 0;
    writePos = 0;
  }

  // The n (>= 0) bytes of the array at the write position, when appending n bytes needs no
  // growth and does not wrap; otherwise null. Filling them and then calling CommitAppend(n)
  // leaves the buffer as Write of those bytes would, without copying them from elsewhere.
  std::uint8_t* AppendSpace(std::int32_t n) {
    return n <= capacity - length && n <= capacity - writePos ? buffer + writePos : nullptr;
  }
  // Counts the n bytes filled in at AppendSpace(n) as appended.
  void CommitAppend(std::int32_t n) {
    writePos += n;
    length += n;
  }

  // Makes room for n more bytes (a multiple of step, step > 0) with the capacity that appending
  // them step bytes at a time would leave: each growth 3 * capacity + 2 * step + 1024, for
  // as long as the room is short. So one Write of a whole batch grows the buffer as the
  // batch's separate appends would. Returns false (buffer unchanged) when memory is short.
  bool Reserve(std::int32_t n, std::int32_t step);

  std::int32_t GetCapacity() const { return capacity; }
  std::int32_t GetReadPos() const { return readPos; }
  std::int32_t GetWritePos() const { return writePos; }
  const std::uint8_t* GetArray() const { return buffer; }

  BufferStream(const BufferStream&) = delete;
  BufferStream& operator=(const BufferStream&) = delete;

 protected:
  BufferStream() = default;
  // Allocates the array; false when memory is short.
  bool Init(std::int32_t initialCapacity);

 private:
  // Re-lays the held bytes into a new array of newCapacity bytes; false when memory is short.
  bool Relocate(std::int64_t newCapacity);
  bool Grow(std::int32_t n);
  void WriteWrapped(const std::uint8_t* source, std::int32_t n, std::int32_t tail);

  std::uint8_t* buffer = nullptr;
  std::int32_t capacity = 0;
  std::int32_t length = 0;
  std::int32_t readPos = 0;
  std::int32_t writePos = 0;
};

inline std::int32_t BufferStream::Write(const void* source, std::int32_t n) {
  if (n > capacity - length && !Grow(n)) return kWriteFailed;
  const std::int32_t tail = capacity - writePos;
  if (tail >= n) {
    std::memcpy(buffer + writePos, source, static_cast<std::size_t>(n));
    writePos += n;
  } else {
    WriteWrapped(static_cast<const std::uint8_t*>(source), n, tail);
  }
  length += n;
  return n;
}

#endif  // MPADEC_BUFFERS_BUFFER_STREAM_H
