// SPDX-License-Identifier: GPL-2.0-or-later
// The CSV log of output samples: a header line, then one line per output sample with its
// time stamp, duration (both in 100-ns units; -1 is "no time") and PCM byte count.
#ifndef MPADEC_HOST_SAMPLE_LOG_H
#define MPADEC_HOST_SAMPLE_LOG_H

#include <string>

#include "files/plugin_values.h"
#include "output/output_file.h"
#include "session/pcm_trim.h"

namespace host {

constexpr const char* kSampleLogHeader = "timestamp,duration,bytes\n";

class SampleLog {
 public:
  // The log may be none of `inputs` (see OutputFile).
  SampleLog(const std::string& path, const FileIdentities& inputs);
  void add(const OutputSample& sample);
  void add(const LogEntry& entry);
  void close() { file_.close(); }
  void commit() { file_.commit(); }

 private:
  OutputFile file_;
};

// One line of the log, its newline included.
std::string sampleLogLine(const OutputSample& sample);
std::string sampleLogLine(const LogEntry& entry);

}  // namespace host

#endif  // MPADEC_HOST_SAMPLE_LOG_H
