// SPDX-License-Identifier: GPL-2.0-or-later
// layer1_encode RATE KBITS < PCM > STREAM: a plain MPEG-1 layer I encoder, for the benchmark's
// layer I stream (no Debian package encodes layer I). PCM: interleaved signed 16-bit
// little-endian stereo at RATE Hz (32000, 44100 or 48000); STREAM: stereo frames of KBITS
// kbit/s, no CRC, padded to the bit rate, the last frame filled with silence.
//
// A frame's 384 samples per channel go through a 32-band polyphase analysis (the standard's
// structure; its prototype, which the standard gives as a table, is a Kaiser-windowed sinc
// here), get one scale factor per band (the smallest that holds the band's 12 samples) and
// bits by a greedy allocation that lowers the loudest quantisation noise first, and are
// quantised as a decoder dequantises them. The signal survives (the bench's stream is music-like
// to a decoder: many bands allocated, their bits spread as a real encoder spreads them), which
// is all the benchmark asks; there is no psychoacoustic model.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBands = 32;
constexpr int kBlock = 12;                      // samples per band in a frame
constexpr int kFrameSamples = kBands * kBlock;  // per channel
constexpr int kChannels = 2;
constexpr int kWindow = 512;
constexpr int kMaxBits = 15;    // allocation 14: 15-bit samples
constexpr int kBandLimit = 27;  // bands above about 19 kHz at 44.1 kHz get no bits
constexpr double kPi = 3.14159265358979323846;

// The analysis window C[i] = (-1)^floor(i/64) h[i] of the standard's filter bank, h a lowpass
// prototype with its cut-off at half a band, scaled so that a band's samples follow the input's
// amplitude.
std::array<double, kWindow> AnalysisWindow() {
  auto bessel0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
      term *= (x / (2 * k)) * (x / (2 * k));
      sum += term;
    }
    return sum;
  };
  constexpr double kBeta = 9;
  std::array<double, kWindow> c{};
  for (int i = 1; i < kWindow; ++i) {
    const double t = i - kWindow / 2;
    const double sinc = t == 0 ? 1.0 / 64 : std::sin(kPi * t / 64) / (kPi * t);
    const double r = t / (kWindow / 2);
    const double kaiser = bessel0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel0(kBeta);
    c[i] = 2 * sinc * kaiser * (((i / 64) & 1) ? -1 : 1);
  }
  return c;
}

// The standard's analysis: 32 new samples into the window (newest at 0), 32 band samples out.
class Analysis {
 public:
  Analysis() : window_(AnalysisWindow()) {
    for (int i = 0; i < kBands; ++i) {
      for (int k = 0; k < 64; ++k) matrix_[i][k] = std::cos((2 * i + 1) * (k - 16) * kPi / 64);
    }
  }

  void Step(const double* newest_last, double* bands) {
    std::memmove(x_.data() + kBands, x_.data(), (kWindow - kBands) * sizeof(double));
    for (int i = 0; i < kBands; ++i) x_[kBands - 1 - i] = newest_last[i];
    std::array<double, 64> y{};
    for (int i = 0; i < kWindow; ++i) y[i % 64] += window_[i] * x_[i];
    for (int i = 0; i < kBands; ++i) {
      double sum = 0;
      for (int k = 0; k < 64; ++k) sum += matrix_[i][k] * y[k];
      bands[i] = sum;
    }
  }

 private:
  std::array<double, kWindow> window_;
  std::array<std::array<double, 64>, kBands> matrix_{};
  std::array<double, kWindow> x_{};
};

class BitWriter {
 public:
  explicit BitWriter(std::size_t bytes) : data_(bytes, 0) {}
  void Put(unsigned value, int bits) {
    for (int b = bits - 1; b >= 0; --b, ++bit_) {
      if ((value >> b) & 1) data_[bit_ / 8] |= static_cast<std::uint8_t>(0x80 >> (bit_ % 8));
    }
  }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t bit_ = 0;
};

// Scale factor index i stands for 2 * 2^(-i/3); the smallest that is at least peak.
int ScaleFactorIndex(double peak) {
  int index = 0;
  while (index < 62 && 2.0 * std::pow(2.0, -(index + 1) / 3.0) >= peak) ++index;
  return index;
}

// The code of x (|x| <= 1 of the scale factor) in bits bits: the decoder's value for code c is
// (c - 2^(bits-1) + 1) * 2 / (2^bits - 1); the all-ones code is not used.
unsigned Quantise(double x, int bits) {
  const int half = 1 << (bits - 1);
  const long steps = std::lround(x * ((1 << bits) - 1) / 2);
  const long level = std::clamp<long>(steps, -(half - 1), half - 1);
  return static_cast<unsigned>(level - 1 + half);
}

struct Band {
  int scale = 0;     // scale factor index
  double level = 0;  // peak, dB
  int bits = 0;      // 0, or 2 to 15 per sample
};

// Bits for every band of both channels: each step gives the band whose quantisation noise is
// loudest (its level less 6 dB a bit) its next bit, or its first two and its scale factor,
// while they fit.
void Allocate(std::array<std::array<Band, kBands>, kChannels>& bands, int budget) {
  for (;;) {
    Band* best = nullptr;
    double loudest = -90;  // quieter noise is below a 16-bit signal's own
    int best_cost = 0;
    for (auto& channel : bands) {
      for (int sb = 0; sb < kBandLimit; ++sb) {
        Band& band = channel[sb];
        if (band.bits == kMaxBits) continue;
        const int cost = band.bits == 0 ? 6 + 2 * kBlock : kBlock;
        const double noise = band.level - 6.02 * band.bits;
        if (cost <= budget && noise > loudest) {
          loudest = noise;
          best = &band;
          best_cost = cost;
        }
      }
    }
    if (best == nullptr) return;
    best->bits = best->bits == 0 ? 2 : best->bits + 1;
    budget -= best_cost;
  }
}

int BitRateIndex(int kbits) {
  static const int kLayerOne[] = {0,   32,  64,  96,  128, 160, 192, 224,
                                  256, 288, 320, 352, 384, 416, 448};
  for (int i = 1; i < 15; ++i) {
    if (kLayerOne[i] == kbits) return i;
  }
  return -1;
}

int RateIndex(int rate) {
  switch (rate) {
    case 44100:
      return 0;
    case 48000:
      return 1;
    case 32000:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: layer1_encode RATE KBITS < PCM > STREAM\n");
    return 1;
  }
  const int rate = std::atoi(argv[1]);
  const int kbits = std::atoi(argv[2]);
  const int rate_index = RateIndex(rate);
  const int bit_index = BitRateIndex(kbits);
  if (rate_index < 0 || bit_index < 0) {
    std::fprintf(stderr, "layer1_encode: no layer I rate %s Hz or bit rate %s kbit/s\n", argv[1],
                 argv[2]);
    return 1;
  }
  // Slots of 4 bytes: 12 * bit rate / rate per frame, one more in padded frames.
  const long slot_bits = 12L * kbits * 1000;
  long padding_rest = 0;
  std::array<Analysis, kChannels> analysis;
  std::vector<std::int16_t> pcm(kFrameSamples * kChannels);
  for (;;) {
    const std::size_t got = std::fread(pcm.data(), sizeof(std::int16_t), pcm.size(), stdin);
    if (got == 0) break;
    std::fill(pcm.begin() + static_cast<long>(got), pcm.end(), 0);

    std::array<std::array<std::array<double, kBands>, kBlock>, kChannels> samples{};
    for (int ch = 0; ch < kChannels; ++ch) {
      for (int s = 0; s < kBlock; ++s) {
        double in[kBands];
        for (int i = 0; i < kBands; ++i) in[i] = pcm[((s * kBands) + i) * kChannels + ch] / 32768.0;
        analysis[ch].Step(in, samples[ch][s].data());
      }
    }

    std::array<std::array<Band, kBands>, kChannels> bands{};
    for (int ch = 0; ch < kChannels; ++ch) {
      for (int sb = 0; sb < kBands; ++sb) {
        double peak = 0;
        for (int s = 0; s < kBlock; ++s) peak = std::max(peak, std::fabs(samples[ch][s][sb]));
        bands[ch][sb].scale = ScaleFactorIndex(peak);
        bands[ch][sb].level = 20 * std::log10(std::max(peak, 1e-10));
      }
    }
    padding_rest += slot_bits % rate;
    const int padding = padding_rest >= rate ? 1 : 0;
    if (padding) padding_rest -= rate;
    const int frame_bytes = static_cast<int>((slot_bits / rate + padding) * 4);
    Allocate(bands, frame_bytes * 8 - 32 - 4 * kBands * kChannels);

    BitWriter out(static_cast<std::size_t>(frame_bytes));
    out.Put(0xFFF, 12);  // sync
    out.Put(1, 1);       // MPEG-1
    out.Put(3, 2);       // layer I
    out.Put(1, 1);       // no CRC
    out.Put(static_cast<unsigned>(bit_index), 4);
    out.Put(static_cast<unsigned>(rate_index), 2);
    out.Put(static_cast<unsigned>(padding), 1);
    out.Put(0, 1);  // private
    out.Put(0, 2);  // stereo
    out.Put(0, 2);  // mode extension
    out.Put(0, 4);  // copyright, original, emphasis
    for (int sb = 0; sb < kBands; ++sb) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const int bits = bands[ch][sb].bits;
        out.Put(bits == 0 ? 0u : static_cast<unsigned>(bits - 1), 4);
      }
    }
    for (int sb = 0; sb < kBands; ++sb) {
      for (int ch = 0; ch < kChannels; ++ch) {
        if (bands[ch][sb].bits != 0) out.Put(static_cast<unsigned>(bands[ch][sb].scale), 6);
      }
    }
    for (int s = 0; s < kBlock; ++s) {
      for (int sb = 0; sb < kBands; ++sb) {
        for (int ch = 0; ch < kChannels; ++ch) {
          const Band& band = bands[ch][sb];
          if (band.bits == 0) continue;
          const double scale = 2.0 * std::pow(2.0, -band.scale / 3.0);
          out.Put(Quantise(samples[ch][s][sb] / scale, band.bits), band.bits);
        }
      }
    }
    if (std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), stdout) != out.Bytes().size()) {
      std::fprintf(stderr, "layer1_encode: cannot write\n");
      return 1;
    }
    if (got < pcm.size()) break;
  }
  return 0;
}
