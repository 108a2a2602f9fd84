// SPDX-License-Identifier: GPL-2.0-or-later
// An output file that appears under its name only when it is complete. Bytes go to a
// temporary file created new and exclusively beside it (see TemporaryFile); commit() renames
// that into place, keeping the permissions of an older file of the name, and an OutputFile
// destroyed without a commit removes it, so a failed or interrupted run leaves no partial
// output behind and an older file of the same name untouched. An existing output that is no
// regular file (a device such as /dev/null, a named pipe) is written in place instead, and the
// name "-" (and /dev/stdout) is standard output. No output may be a file the run reads.
#ifndef MPADEC_HOST_OUTPUT_FILE_H
#define MPADEC_HOST_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/system_file.h"

namespace host {

// Whether an output name is standard output: "-", and /dev/stdout where there is one.
bool namesStandardOutput(const std::string& path);

class OutputFile {
 public:
  // Creates the temporary file, or opens the device. Throws HostError naming `path` when it
  // cannot be written or leads to one of `inputs`.
  OutputFile(const std::string& path, const FileIdentities& inputs);
  ~OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }

  void write(const void* data, std::size_t size);
  // Overwrites bytes already written, at `offset` from the start; the write position then
  // returns to the end.
  void writeAt(std::int64_t offset, const void* data, std::size_t size);
  // Whether writeAt can be used: false for a pipe, a terminal or a device.
  bool seekable() const { return seekable_; }

  // Closes the file and puts it in place under the final name. Fails, leaving the name as it
  // is, when another program created or replaced the file of that name during the run.
  void commit();
  // Writes out and closes, without renaming yet: a caller with several outputs closes them
  // all first, so that a late write error leaves none of them in place.
  void close();
  // Writes out what is buffered (a stream's reader flushes before it waits for input).
  void flush();

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& reason);
  SystemFile& file() { return temporary_ ? temporary_->file() : direct_; }

  std::string path_;
  FileIdentity noted_;  // what the name led to when the run started
  std::optional<TemporaryFile> temporary_;
  SystemFile direct_;  // a device or standard output, written in place
  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_ = 0;  // bytes buffered before a write: by the kind of output
  bool closed_ = false;
  bool seekable_ = true;
  std::int64_t base_ = 0;  // offset in the file where this output begins
};

}  // namespace host

#endif  // MPADEC_HOST_OUTPUT_FILE_H
