// SPDX-License-Identifier: GPL-2.0-or-later
// The PCM buffers of the module's arrays, kept for the next decodes when the arrays are gone.
#ifndef MPADEC_PYTHON_BUFFER_POOL_H
#define MPADEC_PYTHON_BUFFER_POOL_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pymodule {

// The PCM buffers of arrays that are gone, kept for the next decodes: a buffer new from the
// system costs a page fault a page on first touch, which for short clips takes a good part of
// the decode's time. Bounded: at most kPooledBuffers buffers of kPooledBytes in all.
class BufferPool {
 public:
  static constexpr std::size_t kPooledBuffers = 16;
  static constexpr std::size_t kPooledBytes = std::size_t{16} << 20;

  // An empty buffer with room for `bytes`: a kept one not much larger, or a new one.
  std::vector<std::uint8_t> take(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        const std::size_t capacity = kept_[i].capacity();
        if (capacity >= bytes && capacity <= 2 * bytes + kSlack) {
          std::vector<std::uint8_t> buffer = std::move(kept_[i]);
          kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
          keptBytes_ -= capacity;
          buffer.clear();
          return buffer;
        }
      }
    }
    std::vector<std::uint8_t> buffer;
    buffer.reserve(bytes);
    return buffer;
  }
  // Keeps `buffer` if it is not too large, the oldest kept ones making room; else frees it.
  void give(std::vector<std::uint8_t>&& buffer) {
    const std::size_t capacity = buffer.capacity();
    if (capacity == 0 || capacity > kPooledBytes / 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!kept_.empty() &&
           (kept_.size() == kPooledBuffers || keptBytes_ + capacity > kPooledBytes)) {
      keptBytes_ -= kept_.front().capacity();
      kept_.erase(kept_.begin());
    }
    keptBytes_ += capacity;
    kept_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kSlack = 64 * 1024;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> kept_;
  std::size_t keptBytes_ = 0;
};

// The process's pool; never destroyed, as arrays may outlive the module.
BufferPool& bufferPool();

}  // namespace pymodule

#endif  // MPADEC_PYTHON_BUFFER_POOL_H
