// SPDX-License-Identifier: GPL-2.0-or-later
// A host that loads and frees the DLL many times in one process: every cycle loads mpadec.dll,
// reads its table, decodes a few frames and frees it again. Nothing the DLL takes from the
// process may outlive it: the lowest free TLS index, the handle count and the private bytes must
// be the same after the last cycle as after the first few (a TLS index lost per load ends the
// process after about a thousand loads).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin_loader.h"
#include "test_stream.h"

namespace {

constexpr int kCycles = 10000;
// Cycles before the reference figures are taken: the first loads fill caches of the loader and
// the heap that later loads reuse.
constexpr int kWarmUpCycles = 100;

struct ProcessFigures {
  DWORD freeTlsIndex = 0;  // the index TlsAlloc would hand out next
  DWORD handles = 0;
  std::size_t privateBytes = 0;
};

// The process's open handles, where GetProcessHandleCount cannot tell (Wine's answers 0):
// handle values are multiples of 4 handed out lowest free first, so the open ones are found by
// asking each value for its flags until a long run of values names no handle. (The system-wide
// handle list would also do, but building it makes Wine's server walk the handle table of every
// process, which crashes Wine 8's server while other processes start.)
DWORD countHandles() {
  constexpr std::uintptr_t kStep = 4;
  constexpr std::uintptr_t kEmptyRun = 4096;  // values with no handle after the last one found
  DWORD handles = 0;
  std::uintptr_t lastOpen = 0;
  for (std::uintptr_t value = kStep; value <= lastOpen + kEmptyRun * kStep; value += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++handles;
      lastOpen = value;
    }
  }
  return handles;
}

ProcessFigures measure() {
  ProcessFigures figures;
  figures.freeTlsIndex = TlsAlloc();
  if (figures.freeTlsIndex != TLS_OUT_OF_INDEXES) TlsFree(figures.freeTlsIndex);
  if (!GetProcessHandleCount(GetCurrentProcess(), &figures.handles) || figures.handles == 0) {
    figures.handles = countHandles();
  }
  // The commit charge: the process's private committed memory (Wine leaves PrivateUsage, its
  // other name, at 0).
  PROCESS_MEMORY_COUNTERS memory;
  std::memset(&memory, 0, sizeof memory);
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    figures.privateBytes = memory.PagefileUsage;
  }
  return figures;
}

void print(const char* when, const ProcessFigures& figures) {
  std::printf("%-22s free TLS index %lu, handles %lu, private bytes %zu\n", when,
              static_cast<unsigned long>(figures.freeTlsIndex),
              static_cast<unsigned long>(figures.handles), figures.privateBytes);
}

// One load, one decode of `stream` through the MP1A row, one free. Returns the PCM.
std::vector<std::uint8_t> cycle(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> pcm;
  mpadec_test::LoadedPlugin plugin;
  if (!plugin.ok()) {
    ADD_FAILURE() << plugin.error() << " (error " << GetLastError() << ")";
    return pcm;
  }
  const DecoderInfo& row = plugin.table()[0];
  StreamDescription description;
  std::memset(&description, 0, sizeof description);
  description.audioFormat = {mpadec_test::kTestSampleRate, mpadec_test::kTestChannels, 16,
                             mpadec_test::kTestSampleRate * mpadec_test::kTestChannels * 2};
  DecoderHandle decoder = row.createDecoder(&description, 0);
  if (decoder == nullptr) {
    ADD_FAILURE() << "CreateDecoder failed";
    return pcm;
  }
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = 0;
  sample.data = stream.data();
  sample.dataSize = static_cast<std::uint32_t>(stream.size());
  if (row.pushInput(decoder, &sample) != 0) ADD_FAILURE() << "PushInput refused the stream";
  while (const OutputSample* out = row.decode(decoder)) {
    pcm.insert(pcm.end(), out->data, out->data + out->dataSize);
  }
  row.destroyDecoder(decoder);
  return pcm;
}

TEST(PluginLoadCycles, TenThousandLoadsLeaveTheProcessAsItWas) {
  const std::vector<std::uint8_t> stream = mpadec_test::MakeLayer1Stream(4);
  const ProcessFigures before = measure();
  print("before the first load", before);

  const std::vector<std::uint8_t> expected = cycle(stream);
  ASSERT_EQ(expected.size(), 4 * mpadec_test::kTestFramePcmBytes);
  ProcessFigures reference;
  for (int i = 1; i < kCycles; ++i) {
    if (i == kWarmUpCycles) {
      reference = measure();
      print("after 100 cycles", reference);
    }
    const std::vector<std::uint8_t> pcm = cycle(stream);
    ASSERT_EQ(pcm, expected) << "cycle " << i;
  }
  const ProcessFigures after = measure();
  print("after 10000 cycles", after);

  // Not one TLS index or handle kept by the 9,900 cycles since the reference.
  EXPECT_EQ(after.freeTlsIndex, reference.freeTlsIndex);
  EXPECT_EQ(after.freeTlsIndex, before.freeTlsIndex);
  EXPECT_LE(after.handles, reference.handles);
  // Private bytes: the heap may round and keep a little; 16 bytes a cycle would be 158 KB.
  EXPECT_LE(after.privateBytes, reference.privateBytes + 128 * 1024)
      << "grew by " << after.privateBytes - reference.privateBytes << " bytes";
}

}  // namespace
