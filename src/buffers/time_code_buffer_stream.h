// SPDX-License-Identifier: GPL-2.0-or-later
// TimeCodeBufferStream: the decoder's buffer of compressed input. A BufferStream that also keeps
// one TimeCodeRecord per pushed chunk, oldest first, so that the bytes a decoding pass used up
// can be mapped back to the time stamp of their start.
//
// Bytes leave the ring through the inherited Read; records leave through ConsumeTimeCode,
// NoteBytesUsed, Reset and destruction.
//
// Look-ups count bytes from the oldest record, and the decoder looks up only the bytes of the
// passes that hand out PCM: the records of bytes used up by a pass without output stay at the
// front, so the look-ups that follow lag behind the decoder by those bytes. That lag is kept,
// but not without bound: once the list holds more than kTimeCodeLimit records, the oldest
// records of used-up bytes are dropped. So, however many pushes yield no PCM, the list holds
// at most kTimeCodeLimit records, or one per chunk whose bytes are still buffered (in the ring,
// or staged by the decoder) when that is more.
#ifndef MPADEC_BUFFERS_TIME_CODE_BUFFER_STREAM_H
#define MPADEC_BUFFERS_TIME_CODE_BUFFER_STREAM_H

#include <cstdint>

#include <mpadec/mpadec.h>

#include "buffers/buffer_stream.h"

// One pushed chunk's time code.
struct TimeCodeRecord {
  std::int64_t timeStamp;  // 100-ns units as pushed; kNoTimeStamp: none, or already handed out
  std::int32_t byteCount;  // bytes of the chunk not yet accounted for by ConsumeTimeCode
  TimeCodeRecord* prev;
  TimeCodeRecord* next;
};

class TimeCodeBufferStream : public BufferStream {
 public:
  // A time stamp that carries no time.
  static constexpr std::int64_t kNoTimeStamp = MPADEC_NO_TIME;
  static constexpr std::int32_t kInitialCapacity = 20480;
  // Records kept before those of used-up bytes are dropped.
  static constexpr std::int32_t kTimeCodeLimit = 4096;

  // A new empty instance, or null when memory is short.
  static TimeCodeBufferStream* Create();

  // Drops all records, then frees the array.
  ~TimeCodeBufferStream() override;

  // Empties the ring as Clear does and drops all records; the capacity stays.
  virtual void Reset();

  // Appends n bytes and one record { timeStamp, n } (a record even when n is 0). All or
  // nothing: returns n, or kWriteFailed when memory is short, with neither bytes nor record
  // stored.
  std::int32_t WriteTimeCoded(const void* source, std::int32_t n, std::int64_t timeStamp);

  // Accounts for n consumed bytes: drops the records they cover and returns the time stamp
  // that belongs to their start, or kNoTimeStamp.
  std::int64_t ConsumeTimeCode(std::int32_t n);

  // The decoder has used up n more bytes (whether or not it looked them up). While the list
  // holds more than kTimeCodeLimit records, drops the oldest records of used-up bytes that no
  // look-up has taken yet, their time stamps unused; a record used up in part keeps the rest
  // of its bytes and its time stamp.
  void NoteBytesUsed(std::int32_t n);

  // The records, oldest first (null when there are none), and how many there are.
  const TimeCodeRecord* FirstTimeCode() const { return front; }
  std::int32_t TimeCodeCount() const { return records; }

 private:
  TimeCodeBufferStream() = default;
  void PopFront();
  void DropTimeCodes();

  TimeCodeRecord* front = nullptr;
  TimeCodeRecord* back = nullptr;
  std::int32_t records = 0;     // records in the list
  std::int64_t codedBytes = 0;  // sum of their byteCounts
  // Bytes at the front of the list that the decoder has used up but no look-up has taken.
  std::int64_t usedBytes = 0;
};

#endif  // MPADEC_BUFFERS_TIME_CODE_BUFFER_STREAM_H
