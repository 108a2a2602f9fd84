// SPDX-License-Identifier: GPL-2.0-or-later
// An output file that appears under its name only when it is complete. Bytes go to a
// temporary file beside it; commit() renames that into place, and an OutputFile destroyed
// without a commit removes it, so a failed run leaves no partial output behind (and an older
// file of the same name untouched). An existing output that is no regular file (a device such
// as /dev/null) is written in place instead, and the name "-" is standard output.
#ifndef MPADEC_HOST_OUTPUT_FILE_H
#define MPADEC_HOST_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  // Creates the temporary file. Throws HostError naming `path` when it cannot be written.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

  void write(const void* data, std::size_t size);
  // Overwrites bytes already written, at `offset` from the start; the write position then
  // returns to the end.
  void writeAt(std::int64_t offset, const void* data, std::size_t size);
  // Whether writeAt can be used: false for standard output on a pipe or terminal.
  bool seekable() const { return seekable_; }

  // Flushes and closes the temporary file and puts it in place under the final name.
  void commit();
  // Flushes and closes, without renaming yet: a caller with several outputs closes them all
  // first, so that a late write error leaves none of them in place.
  void close();

 private:
  [[noreturn]] void fail(const std::string& what);

  std::string path_;
  std::string temporaryPath_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  bool direct_ = false;  // a device or standard output, written in place
  bool standardOutput_ = false;
  bool seekable_ = true;
  std::int64_t base_ = 0;  // offset in the file where this output begins
};

}  // namespace host

#endif  // MPADEC_HOST_OUTPUT_FILE_H
