// SPDX-License-Identifier: GPL-2.0-or-later
// Workers that the files of a batch share. A worker with no file left to start gives itself to
// the pool; a file being decoded takes idle workers from it to decode segments of the file
// beside its own, and gives each back when it finds no segment left to take.
#ifndef MPADEC_HOST_WORKER_POOL_H
#define MPADEC_HOST_WORKER_POOL_H

#include <cstddef>
#include <mutex>

namespace host {

class WorkerPool {
 public:
  // Takes an idle worker; false when none is idle.
  bool take() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (idle_ == 0) return false;
    --idle_;
    return true;
  }
  // Gives a worker to the pool, idle.
  void give(std::size_t workers = 1) {
    const std::lock_guard<std::mutex> hold(lock_);
    idle_ += workers;
  }
  std::size_t idle() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return idle_;
  }

 private:
  mutable std::mutex lock_;
  std::size_t idle_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_WORKER_POOL_H
