// SPDX-License-Identifier: GPL-2.0-or-later
// Loading the plug-in the way a host does: open the dynamic library, resolve
// GetDecoderInfoArray by name and read the descriptor rows up to the all-zero row.
#ifndef MPADEC_HOST_PLUGIN_LIBRARY_H
#define MPADEC_HOST_PLUGIN_LIBRARY_H

#include <string>
#include <vector>

#include "files/plugin_values.h"

namespace host {

// One descriptor row as the host sees it. `info` points into the library's own table.
struct DecoderRow {
  int index = 0;
  std::string name;    // display name, converted to UTF-8
  std::string fourcc;  // four characters, trailing blank kept ("MP3 ")
  const DecoderInfo* info = nullptr;
};

// A loaded plug-in. The library stays loaded for the object's lifetime; every instance created
// through its rows must be destroyed before the object is.
class PluginLibrary {
 public:
  // Loads the library at `path` and reads its table. Throws HostError naming the path when the
  // library cannot be loaded, lacks the export, or its table is malformed.
  explicit PluginLibrary(const std::string& path);
  // The first of `paths` that loads as a plug-in. When none does, throws HostError naming every
  // path tried with the reason it failed (with one path, the error of the constructor above).
  explicit PluginLibrary(const std::vector<std::string>& paths);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  const DecoderInfo* table() const { return table_; }
  const std::vector<DecoderRow>& rows() const { return rows_; }

  // The row announcing `fourcc` (four bytes), or null.
  const DecoderRow* findRow(const char fourcc[4]) const;

 private:
  void open(const std::string& path);

  std::string path_;
  void* handle_ = nullptr;
  const DecoderInfo* table_ = nullptr;
  std::vector<DecoderRow> rows_;
};

// Most rows read before a table without its all-zero row is rejected.
constexpr int kMaxDecoderRows = 64;

// Reads the rows of `table` up to the all-zero row. Throws HostError (naming `path`) when no
// such row comes within kMaxDecoderRows, or when a row lacks an entry point.
std::vector<DecoderRow> readDecoderRows(const DecoderInfo* table, const std::string& path);

// The display name of a row: UTF-16LE up to its terminator, as UTF-8.
std::string decoderName(const DecoderInfo& info);

// The running program's own file, as UTF-8; empty if the system does not say.
std::string programPath();

// Where the program looks for the plug-in when none is named, in order: beside the program
// (libmpadec.so, or mpadec.dll on Windows), then, on Linux, where an install puts it:
// <prefix>/lib/mpadec/libmpadec.so for the program <prefix>/bin/mpadec-host.
std::vector<std::string> defaultPluginPaths();

}  // namespace host

#endif  // MPADEC_HOST_PLUGIN_LIBRARY_H
