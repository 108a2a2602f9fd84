// SPDX-License-Identifier: GPL-2.0-or-later
// ScratchFile: where a fuzz target puts its input for the host's code, which opens files by
// name: an anonymous in-memory file on Linux, a file in the temporary directory (TEMP, TMPDIR,
// or the working directory) elsewhere, named after the target. A target keeps one for the
// process (a static); Write replaces its contents with the input and returns the name to open.
// A failure to write aborts, as a broken promise does.
#ifndef MPADEC_FUZZ_SCRATCH_FILE_H
#define MPADEC_FUZZ_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

class ScratchFile {
 public:
  // name: the in-memory file's name, or the file's without ".bin".
  explicit ScratchFile(const char* name) {
#if defined(__linux__)
    fd_ = memfd_create(name, 0);
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
#else
    const char* dir = std::getenv("TEMP");
    if (dir == nullptr) dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : ".") + "/" + name + ".bin";
#endif
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Write(const std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
#else
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
#endif
    return path_;
  }

 private:
#if defined(__linux__)
  int fd_ = -1;
#endif
  std::string path_;
};

#endif  // MPADEC_FUZZ_SCRATCH_FILE_H
