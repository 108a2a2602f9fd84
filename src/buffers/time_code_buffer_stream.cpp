// SPDX-License-Identifier: GPL-2.0-or-later
#include "buffers/time_code_buffer_stream.h"

#include <new>

// Keeps a list of time-stamped chunk records beside the ring's bytes, so that a count of consumed
// bytes leads back to a time stamp. Writes link records at the back; look-ups and the trimming of
// used-up bytes take them from the front. codedBytes has to match the sum of the byteCounts, since
// it caps usedBytes.
TimeCodeBufferStream* TimeCodeBufferStream::Create() {
  TimeCodeBufferStream* stream = new (std::nothrow) TimeCodeBufferStream();
  if (stream == nullptr) return nullptr;
  if (!stream->Init(kInitialCapacity)) {
    delete stream;
    return nullptr;
  }
  return stream;
}

TimeCodeBufferStream::~TimeCodeBufferStream() { DropTimeCodes(); }

void TimeCodeBufferStream::Reset() {
  Clear();
  DropTimeCodes();
}

std::int32_t TimeCodeBufferStream::WriteTimeCoded(const void* source, std::int32_t n,
                                                  std::int64_t timeStamp) {
  // Allocated before the bytes are stored, so either failure leaves the ring and the list as they
  // were.
  TimeCodeRecord* record = new (std::nothrow) TimeCodeRecord{timeStamp, n, back, nullptr};
  if (record == nullptr) return kWriteFailed;
  if (n != 0 && Write(source, n) == kWriteFailed) {
    delete record;
    return kWriteFailed;
  }
  if (back != nullptr) {
    back->next = record;
  } else {
    front = record;
  }
  back = record;
  ++records;
  codedBytes += n;
  return n;
}

std::int64_t TimeCodeBufferStream::ConsumeTimeCode(std::int32_t n) {
  if (n == 0 || front == nullptr) return kNoTimeStamp;
  usedBytes -= n;
  std::int64_t result = front->timeStamp;
  // Cleared so that a stamp is handed out once. With chunks of 100 and 50 bytes, consuming 120
  // returns the first stamp and leaves 30 bytes that still carry the second.
  front->timeStamp = kNoTimeStamp;
  std::int32_t sum = 0;
  while (front != nullptr) {
    sum += front->byteCount;
    if (sum > n) {
      codedBytes -= front->byteCount - (sum - n);
      front->byteCount = sum - n;
      return result;
    }
    if (result == kNoTimeStamp && front->timeStamp > kNoTimeStamp) result = front->timeStamp;
    PopFront();
    if (sum == n) return result;
  }
  return result;
}

void TimeCodeBufferStream::NoteBytesUsed(std::int32_t n) {
  usedBytes += n;
  // ConsumeTimeCode subtracts without a check and can take the count below zero.
  if (usedBytes < 0) usedBytes = 0;
  if (usedBytes > codedBytes) usedBytes = codedBytes;
  while (usedBytes > 0 && records > kTimeCodeLimit) {
    if (front->byteCount > usedBytes) {
      front->byteCount -= static_cast<std::int32_t>(usedBytes);
      codedBytes -= usedBytes;
      usedBytes = 0;
    } else {
      // Has to come before PopFront, which frees the record.
      usedBytes -= front->byteCount;
      PopFront();
    }
  }
}

void TimeCodeBufferStream::PopFront() {
  TimeCodeRecord* record = front;
  front = record->next;
  --records;
  codedBytes -= record->byteCount;
  if (front != nullptr) {
    front->prev = nullptr;
  } else {
    back = nullptr;
  }
  delete record;
}

void TimeCodeBufferStream::DropTimeCodes() {
  while (front != nullptr) PopFront();
  usedBytes = 0;
}
