// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/sample_log.h"

#include <cstring>

namespace host {

// Writes the CSV log. The constructor puts the header down before any record, and each add()
// formats its record with the matching sampleLogLine() overload and appends it to the same
// OutputFile.
SampleLog::SampleLog(const std::string& path, const FileIdentities& inputs) : file_(path, inputs) {
  file_.write(kSampleLogHeader, std::strlen(kSampleLogHeader));
}

void SampleLog::add(const OutputSample& sample) {
  const std::string line = sampleLogLine(sample);
  file_.write(line.data(), line.size());
}

void SampleLog::add(const LogEntry& entry) {
  const std::string line = sampleLogLine(entry);
  file_.write(line.data(), line.size());
}

std::string sampleLogLine(const LogEntry& entry) {
  return std::to_string(entry.timeStamp) + "," + std::to_string(entry.duration) + "," +
         std::to_string(entry.bytes) + "\n";
}

// Must keep the column order of kSampleLogHeader and of the overload for LogEntry; dataSize fills
// the bytes column.
std::string sampleLogLine(const OutputSample& sample) {
  return std::to_string(sample.timeStamp) + "," + std::to_string(sample.duration) + "," +
         std::to_string(sample.dataSize) + "\n";
}

}  // namespace host
