// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged and hostile streams through the entry points of the built library (libmpadec.so, or
// mpadec.dll under Wine), loaded as a host loads it, in random but seeded chunking: the damaged
// compliance streams, the libmad fault inputs, and truncated, spliced, zero-filled,
// 0xFF-filled, bit-flipped and random streams made from the fixtures. Each must come through
// without a crash, with every output record well formed, Decode returning null after a bounded
// number of calls, and in bounded time: a watchdog ends the program if one stream takes longer
// than kStreamSeconds (a generous bound for a hang, not a speed requirement). Leaks are left to
// LeakSanitizer where it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../conformance/streams.h"
#include "plugin_driver.h"
#include "plugin_loader.h"
#include "test_data.h"

namespace {

using mpadec_test::Bytes;

constexpr int kStreamSeconds = 300;
constexpr std::uint32_t kOutputBufferSize = 204800;
constexpr std::uint64_t kMaxPcmPerInputByte = 512;
constexpr int kMaxDecodesPerPush = 1000;

// Ends the program when a stream runs for longer than kStreamSeconds.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Begin(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kStreamSeconds);
    armed_ = true;
  }
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::seconds(1));
      if (armed_ && std::chrono::steady_clock::now() > deadline_) {
        std::fprintf(stderr, "watchdog: %s still running after %d s\n", name_.c_str(),
                     kStreamSeconds);
        std::fflush(stderr);
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool armed_ = false;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

struct Damaged {
  std::string name;
  Bytes bytes;
};

Bytes Load(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  return bytes;
}

// The table of damaged streams, all made with one seeded generator.
std::vector<Damaged> MakeTable() {
  std::vector<Damaged> table;
  for (const char* name : mpadec_test::kRobustnessStreams)
    table.push_back({name, Load(mpadec_test::ConformancePath(name))});
  const char* const faults[] = {"layer1-allocation.mp1",
                                "layer1-free-format-allocation.mp1",
                                "layer2-samples.mp2",
                                "layer3-huffman-in-frame.mp3",
                                "layer3-main-data-overflow.mp3",
                                "layer3-read-past-main-data.mp3",
                                "layer3-scalefactors-long.mp3",
                                "layer3-scalefactors-short.mp3"};
  for (const char* name : faults)
    table.push_back({name, Load(std::string(MPADEC_REGRESSION_DIR "/libmad/") + name)});

  std::mt19937 random(20261222);
  auto below = [&random](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::vector<std::string> names;
  std::vector<Bytes> streams;
  for (const mpadec_test::Fixture& f : mpadec_test::kFixtures) {
    names.push_back(f.name);
    streams.push_back(Load(mpadec_test::FixturePath(f.name)));
  }
  for (const char* name : {"l1-fl1", "l1-fl7", "l2-fl10", "l3-compl", "l3-he_free", "l3-si_huff"}) {
    names.push_back(name);
    streams.push_back(Load(mpadec_test::ConformancePath(std::string(name) + ".bit")));
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Bytes& s = streams[i];
    const std::string& base = names[i];
    if (s.size() < 1000) continue;
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, below(s.size()), below(s.size())})
      table.push_back({base + " truncated at " + std::to_string(cut),
                       Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut))});
    const Bytes& other = streams[(i + 1) % streams.size()];
    const std::size_t a = below(s.size()), b = below(other.size());
    Bytes spliced(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a));
    spliced.insert(spliced.end(), other.begin() + static_cast<std::ptrdiff_t>(b), other.end());
    table.push_back({base + " spliced", spliced});
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      Bytes filled = s;
      const std::size_t start = below(s.size()), length = 1 + below(4096);
      for (std::size_t k = start; k < start + length && k < filled.size(); ++k) filled[k] = fill;
      table.push_back({base + (fill ? " 0xFF-filled" : " zero-filled"), filled});
    }
    Bytes flipped = s;
    for (int k = 0; k < 64; ++k) flipped[below(flipped.size())] ^= std::uint8_t(1u << below(8));
    table.push_back({base + " bit-flipped", flipped});
    Bytes garbled = s;  // every 100th byte random: headers and side information damaged
    for (std::size_t k = 0; k < garbled.size(); k += 100)
      garbled[k] = static_cast<std::uint8_t>(below(256));
    table.push_back({base + " garbled", garbled});
  }
  table.push_back({"all zero", Bytes(100000, 0x00)});
  table.push_back({"all 0xFF", Bytes(100000, 0xFF)});
  Bytes noise(200000);
  for (std::uint8_t& x : noise) x = static_cast<std::uint8_t>(below(256));
  table.push_back({"random", noise});
  Bytes syncs = noise;  // random bytes with a frame sync every 40 to 1500 bytes
  for (std::size_t k = 0; k + 4 < syncs.size(); k += 40 + below(1460)) {
    syncs[k] = 0xFF;
    syncs[k + 1] = static_cast<std::uint8_t>(0xE0 | below(32));
  }
  table.push_back({"random with sync words", syncs});
  Bytes headers;  // valid-looking layer III headers over random bodies of random length
  while (headers.size() < 200000) {
    const std::uint8_t header[4] = {0xFF, 0xFB, static_cast<std::uint8_t>(below(256) & 0xFC),
                                    static_cast<std::uint8_t>(below(256))};
    headers.insert(headers.end(), header, header + 4);
    for (std::size_t k = below(1500); k > 0; --k)
      headers.push_back(static_cast<std::uint8_t>(below(256)));
  }
  table.push_back({"random layer III frames", headers});
  return table;
}

struct Driver {
  const DecoderInfo* row;
  std::mt19937 random;
  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  }

  // DetectFormat over the first chunks, as a host does, then a session over the whole stream.
  void Run(const Bytes& stream) {
    ProbeContext context;
    std::memset(&context, 0, sizeof context);
    AudioFormat format;
    std::memset(&format, 0, sizeof format);
    std::uint32_t bitRate = 0;
    for (std::size_t pos = 0; pos < stream.size() && pos < 65536 && format.sampleRate == 0;) {
      const std::size_t n = std::min(stream.size() - pos, 1 + Below(700));
      Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                  stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
      InputSample sample;
      std::memset(&sample, 0, sizeof sample);
      sample.data = chunk.data();
      sample.dataSize = static_cast<std::uint32_t>(chunk.size());
      row->detectFormat(&sample, &context, &format, &bitRate, 0);
      pos += n;
    }
    context.state = 2;
    row->detectFormat(nullptr, &context, nullptr, nullptr, 0);
    ASSERT_EQ(context.accumulator, nullptr);
    if (format.sampleRate == 0) {
      format.sampleRate = 44100;
      format.channels = 2;
      format.bitsPerSample = 16;
    }
    StreamDescription description;
    std::memset(&description, 0, sizeof description);
    description.audioFormat = format;
    DecoderHandle handle = row->createDecoder(&description, 0);
    ASSERT_NE(handle, nullptr);

    std::uint64_t pcmBytes = 0;
    const OutputSample* record = nullptr;
    std::int64_t clock = 0;
    auto drain = [&]() {
      for (int i = 0;; ++i) {
        ASSERT_LT(i, kMaxDecodesPerPush) << "Decode does not return null";
        const OutputSample* out = row->decode(handle);
        if (out == nullptr) break;
        if (record == nullptr) record = out;
        ASSERT_EQ(out, record);
        ASSERT_GE(out->dataSize, 1u);
        ASSERT_LE(out->dataSize, kOutputBufferSize);
        ASSERT_EQ(out->bitsPerSample, 16u);
        ASSERT_TRUE(out->channels == 1 || out->channels == 2);
        ASSERT_EQ(out->timeStampCopy, out->timeStamp);
        pcmBytes += out->dataSize;
        ASSERT_LE(pcmBytes, (stream.size() + 8) * kMaxPcmPerInputByte);
      }
    };
    for (std::size_t pos = 0; pos < stream.size();) {
      // Mostly ordinary chunks, now and then tiny or very large ones.
      const std::size_t kind = Below(10);
      const std::size_t want = kind == 0   ? 1 + Below(3)
                               : kind == 1 ? 1 + Below(300000)
                                           : 1 + Below(6000);
      const std::size_t n = std::min(stream.size() - pos, want);
      // The chunk lies behind `offset` host bytes, which dataOffset skips.
      const std::size_t offset = Below(3) == 0 ? Below(64) : 0;
      Bytes buffer(offset + n);
      std::memcpy(buffer.data() + offset, stream.data() + pos, n);
      InputSample sample;
      std::memset(&sample, 0, sizeof sample);
      clock += static_cast<std::int64_t>(Below(400000));
      sample.timeStamp = Below(4) == 0 ? -1 : clock;
      sample.data = buffer.data();
      sample.dataSize = static_cast<std::uint32_t>(buffer.size());
      sample.dataOffset = static_cast<std::uint32_t>(offset);
      ASSERT_EQ(row->pushInput(handle, &sample), 0u);
      pos += n;
      drain();
      if (HasFatalFailure()) break;
      if (Below(50) == 0) row->resetDecoder(handle);
    }
    const Bytes guard(8, 0);
    InputSample tail;
    std::memset(&tail, 0, sizeof tail);
    tail.data = guard.data();
    tail.dataSize = 8;
    tail.timeStamp = -1;
    row->pushInput(handle, &tail);
    drain();
    row->destroyDecoder(handle);
  }
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }
};

TEST(DamagedInput, EveryStreamComesThrough) {
  mpadec_test::LoadedPlugin plugin;
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  const DecoderInfo* table = plugin.table();
  const std::vector<Damaged> streams = MakeTable();
  Watchdog watchdog;
  std::uint32_t seed = 1;
  for (const Damaged& d : streams) {
    watchdog.Begin(d.name);
    // Three chunkings each, through each descriptor row in turn (all carry the same entry
    // points).
    for (int run = 0; run < 3; ++run, ++seed) {
      SCOPED_TRACE(d.name + ", seed " + std::to_string(seed));
      Driver driver{&table[seed % 3], std::mt19937(seed)};
      driver.Run(d.bytes);
    }
    watchdog.End();
  }
}

// A damaged layer III stream whose frames make libmad's Huffman decoder read past the main data
// it was given, into what the bit reservoir's buffer holds there. It decodes alike in a new
// instance, in one that was reset after decoding it, and in a new instance whose heap blocks
// held other bytes before.
TEST(DamagedInput, ReadsPastTheMainDataAlikeInEveryInstance) {
  const Bytes stream =
      Load(std::string(MPADEC_REGRESSION_DIR "/libmad/") + "layer3-read-past-main-data.mp3");
  const auto decode = [&stream](mpadec_test::PluginDecoder& decoder) {
    mpadec_test::PluginPcm pcm;
    decoder.Push(stream.data(), stream.size(), -1);
    const std::uint8_t guard[8] = {};
    decoder.Push(guard, sizeof guard, -1);
    decoder.Drain(&pcm);
    return pcm.samples;
  };
  mpadec_test::PluginDecoder decoder(48000, 1);
  ASSERT_TRUE(decoder.ok());
  const std::vector<std::int16_t> fresh = decode(decoder);
  ASSERT_FALSE(fresh.empty());
  decoder.Reset();
  EXPECT_TRUE(decode(decoder) == fresh) << "after a reset";

  // Blocks of the bit reservoir's size, filled and freed, for the next instance to find.
  for (int i = 0; i < 8; ++i) {
    void* block = std::malloc(2567);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A + i, 2567);
    std::free(block);
  }
  mpadec_test::PluginDecoder other(48000, 1);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(decode(other) == fresh) << "in a new instance on a used heap";
}

}  // namespace
