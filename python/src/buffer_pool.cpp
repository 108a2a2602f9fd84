// SPDX-License-Identifier: GPL-2.0-or-later
#include "buffer_pool.h"

namespace pymodule {

BufferPool& bufferPool() {
  static BufferPool* const instance = new BufferPool;
  return *instance;
}

}  // namespace pymodule
