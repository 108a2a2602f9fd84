// SPDX-License-Identifier: GPL-2.0-or-later
#include "buffers/buffer_stream.h"

#include <limits>
#include <new>

// Creates, grows and drains a byte queue laid out as a ring in one heap array. Create pairs a
// non-throwing allocation with Init, so running short of memory at either step ends in null. Write
// grows through Grow and batches through Reserve; both leave the move to Relocate, which replaces
// the array only once the new one is filled. Equal positions can mean full or empty, so length
// tells the two apart.
BufferStream* BufferStream::Create(std::int32_t capacity) {
  BufferStream* stream = new (std::nothrow) BufferStream();
  if (stream == nullptr) return nullptr;
  if (!stream->Init(capacity)) {
    delete stream;
    return nullptr;
  }
  return stream;
}

bool BufferStream::Init(std::int32_t initialCapacity) {
  if (initialCapacity <= 0) return false;
  buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(initialCapacity)];
  if (buffer == nullptr) return false;
  capacity = initialCapacity;
  length = 0;
  readPos = 0;
  writePos = 0;
  return true;
}

BufferStream::~BufferStream() {
  delete[] buffer;
  buffer = nullptr;
  capacity = 0;
  length = 0;
}

bool BufferStream::Relocate(std::int64_t newCapacity) {
  if (newCapacity > std::numeric_limits<std::int32_t>::max()) return false;
  std::uint8_t* array = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(newCapacity)];
  if (array == nullptr) return false;
  if (length != 0) {
    // Otherwise the held bytes wrap, a full ring with equal positions included. With capacity 8,
    // readPos 6 and writePos 3, 2 bytes come from the end and 3 from the start.
    if (writePos > readPos) {
      std::memcpy(array, buffer + readPos, static_cast<std::size_t>(length));
    } else {
      const std::int32_t first = capacity - readPos;
      std::memcpy(array, buffer + readPos, static_cast<std::size_t>(first));
      std::memcpy(array + first, buffer, static_cast<std::size_t>(writePos));
    }
    readPos = 0;
    writePos = length;
  }
  delete[] buffer;
  buffer = array;
  capacity = static_cast<std::int32_t>(newCapacity);
  return true;
}

bool BufferStream::Grow(std::int32_t n) {
  // Computed in 64 bits so that Relocate can check the size before it is narrowed. Capacity 2048
  // and n 100 give 5320 extra, 7368 in all.
  const std::int64_t extra = (static_cast<std::int64_t>(capacity) + n) * 2 + 1024;
  return Relocate(capacity + extra);
}

bool BufferStream::Reserve(std::int32_t n, std::int32_t step) {
  // An append of step bytes grows the array when fewer than step bytes are free, which for
  // appends of one size happens each time it is full: the capacity runs through
  // c -> 3c + 2 * step + 1024 until n bytes fit.
  std::int64_t newCapacity = capacity;
  while (newCapacity - length < n) {
    newCapacity = 3 * newCapacity + 2 * static_cast<std::int64_t>(step) + 1024;
    if (newCapacity > std::numeric_limits<std::int32_t>::max()) return false;
  }
  // Only the final size is allocated, so the held bytes move at most once however many steps the
  // loop took.
  return newCapacity == capacity || Relocate(newCapacity);
}

// Write calls this once n bytes are known to fit, and adds n to length itself. tail is 0 when
// writePos equals capacity.
void BufferStream::WriteWrapped(const std::uint8_t* source, std::int32_t n, std::int32_t tail) {
  std::memcpy(buffer + writePos, source, static_cast<std::size_t>(tail));
  std::memcpy(buffer, source + tail, static_cast<std::size_t>(n - tail));
  writePos = n - tail;
}

std::int32_t BufferStream::Read(void* destination, std::int32_t n) {
  const std::int32_t count = n > length ? length : n;
  std::uint8_t* out = static_cast<std::uint8_t*>(destination);
  if (writePos > readPos) {
    std::memcpy(out, buffer + readPos, static_cast<std::size_t>(count));
    readPos += count;
    length -= count;
    // In this branch writePos is at least readPos, so reaching the end means the ring is empty and
    // both can restart.
    if (readPos == capacity) {
      readPos = 0;
      writePos = 0;
    }
  } else {
    const std::int32_t tail = capacity - readPos;
    if (tail >= count) {
      std::memcpy(out, buffer + readPos, static_cast<std::size_t>(count));
      readPos += count;
      if (readPos == capacity) readPos = 0;
    } else {
      std::memcpy(out, buffer + readPos, static_cast<std::size_t>(tail));
      std::memcpy(out + tail, buffer, static_cast<std::size_t>(count - tail));
      readPos = count - tail;
    }
    length -= count;
  }
  return count;
}
