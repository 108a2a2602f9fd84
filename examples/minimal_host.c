/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * minimal_host.c: the least a host does with the mpadec plug-in, in plain C99.
 *
 *   minimal-host PLUGIN INPUT OUTPUT.wav
 *
 * Loads PLUGIN (mpadec.dll, libmpadec.so), reads its descriptor rows, detects the format of
 * INPUT from its first bytes, creates a decoder of the row that fits, pushes INPUT in chunks with
 * time stamps, decodes it to OUTPUT.wav (which must not exist yet), then resets and destroys the
 * decoder. A layer III stream's information frame, and the encoder delay and padding its LAME
 * tag gives, are trimmed as the header's "The information frame" says, so the WAV holds what
 * mpadec-host decode writes. INPUT must begin with MPEG audio: a real host finds the stream in
 * its file first (it skips an ID3v2 tag in front, for instance), because detection tries only
 * the first sync position. Exit status 0 on success; 1 on failure, which leaves no OUTPUT
 * behind.
 *
 * Build: cc -std=c99 -I include examples/minimal_host.c -o minimal-host -ldl (Linux), or
 *        i686-w64-mingw32-gcc -std=c99 -I include examples/minimal_host.c -o minimal-host.exe
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* fdopen */
#endif
#include <mpadec/mpadec.h>
#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#define MAX_PROBE_BYTES (1L << 20) /* give up detection after this much input */

/* The plug-in's export; the library stays loaded until the program ends. */
static GetDecoderInfoArrayFn LoadPlugin(const char* path) {
  GetDecoderInfoArrayFn get = NULL;
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  FARPROC symbol = module != NULL ? GetProcAddress(module, MPADEC_EXPORT_NAME) : NULL;
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* symbol = module != NULL ? dlsym(module, MPADEC_EXPORT_NAME) : NULL;
#endif
  if (symbol != NULL) memcpy(&get, &symbol, sizeof get); /* ISO C has no cast for this */
  return get;
}

/* A new file, never an existing one (nor what a link there points to). */
static FILE* CreateNew(const char* path) {
#if defined(_WIN32)
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  FILE* file = fd < 0 ? NULL : _fdopen(fd, "wb");
  if (fd >= 0 && file == NULL) _close(fd);
#else
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  FILE* file = fd < 0 ? NULL : fdopen(fd, "wb");
  if (fd >= 0 && file == NULL) close(fd);
#endif
  return file;
}

static void Put(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* The 44-byte header of a 16-bit PCM WAV file. */
static int WriteWavHeader(FILE* out, uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  unsigned char h[44];
  memcpy(h, "RIFF", 4);
  Put(h + 4, 36 + dataBytes, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put(h + 16, 16, 4);
  Put(h + 20, 1, 2); /* PCM */
  Put(h + 22, channels, 2);
  Put(h + 24, rate, 4);
  Put(h + 28, rate * channels * 2, 4);
  Put(h + 32, channels * 2, 2);
  Put(h + 34, MPADEC_BITS_PER_SAMPLE, 2);
  memcpy(h + 36, "data", 4);
  Put(h + 40, dataBytes, 4);
  return fseek(out, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof h, out) == sizeof h;
}

/* ---- Gapless trimming ---- */

static uint32_t Be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* CRC-16, polynomial 0x8005, bits reflected, starting from 0: the LAME tag's check. */
static unsigned LameCrc(const uint8_t* p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc & 0xFFFF;
}

/* Samples per channel to drop at the start and at the end of the PCM of a stream whose first
 * frame begins head[0] (size bytes of it): nothing unless that frame is an information frame. */
static void PlanTrim(const uint8_t* head, size_t size, long* start, long* end) {
  static const unsigned kKbps[2][15] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}, /* MPEG-1 */
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};    /* MPEG-2, 2.5 */
  static const unsigned kRates[3] = {44100, 48000, 32000};
  *start = *end = 0;
  if (size < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0 || (head[1] & 0x06) != 0x02)
    return;                               /* no layer III header */
  const int version = (head[1] >> 3) & 3; /* 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5 */
  const unsigned bitRateIndex = head[2] >> 4, rateIndex = (head[2] >> 2) & 3;
  if (version == 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return;
  const int mpeg1 = version == 3, mono = (head[3] >> 6) == 3;
  const unsigned rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  size_t frame =
      (mpeg1 ? 144 : 72) * 1000 * kKbps[!mpeg1][bitRateIndex] / rate + ((head[2] >> 1) & 1);
  if (frame > size) frame = size; /* only the frame's own bytes count */
  const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const long frameSamples = mpeg1 ? 1152 : 576;

  for (size_t at = 4 + side; at <= 6 + side; at += 2) {
    if (at + 8 > frame || (memcmp(head + at, "Xing", 4) != 0 && memcmp(head + at, "Info", 4) != 0))
      continue;
    const uint32_t flags = Be32(head + at + 4);
    size_t tag = at + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                 ((flags & 8) ? 4 : 0);
    *start = frameSamples;
    if (tag + 36 <= frame &&
        (memcmp(head + tag, "LAME", 4) == 0 || memcmp(head + tag, "Lavf", 4) == 0 ||
         memcmp(head + tag, "Lavc", 4) == 0) &&
        LameCrc(head, tag + 34) == ((unsigned)head[tag + 34] << 8 | head[tag + 35])) {
      const uint8_t* d = head + tag + 21;
      const long delay = (long)d[0] << 4 | d[1] >> 4, padding = (long)(d[1] & 0x0F) << 8 | d[2];
      *start += delay + MPADEC_DECODER_DELAY;
      *end = padding > MPADEC_DECODER_DELAY ? padding - MPADEC_DECODER_DELAY : 0;
    }
    return;
  }
  if (36 + 18 <= frame && memcmp(head + 36, "VBRI", 4) == 0) *start = frameSamples;
}

/* ---- Output ---- */

static const DecoderInfo* row;
static DecoderHandle decoder;
static FILE* out;
static uint32_t rate, channels, dataBytes; /* of the WAV file, from the first output */
static long skipSamples, holdSamples;      /* the trim, in samples per channel */
static uint8_t held[4096 * 4];             /* the PCM that may be the end to drop */
static size_t heldBytes;

/* Writes n bytes of PCM: the first skipSamples are dropped, and the last holdSamples are held
 * back until more PCM shows they are not the end. 0 on failure. */
static int WritePcm(const uint8_t* pcm, size_t n) {
  const size_t frameBytes = channels * 2, hold = (size_t)holdSamples * frameBytes;
  const size_t skip = (size_t)skipSamples * frameBytes < n ? (size_t)skipSamples * frameBytes : n;
  skipSamples -= (long)(skip / frameBytes);
  pcm += skip;
  n -= skip;
  while (n > 0) {
    /* Bytes beyond those that may be the end go out, oldest (held) first. */
    size_t take = n < sizeof held - heldBytes ? n : sizeof held - heldBytes;
    memcpy(held + heldBytes, pcm, take);
    heldBytes += take;
    pcm += take;
    n -= take;
    if (heldBytes > hold) {
      const size_t ready = heldBytes - hold;
      if (ready > UINT32_MAX - 36 - dataBytes) return 0; /* beyond what WAV can hold */
      if (fwrite(held, 1, ready, out) != ready) return 0;
      dataBytes += (uint32_t)ready;
      memmove(held, held + ready, hold);
      heldBytes = hold;
    }
  }
  return 1;
}

/* Hands out all the PCM the decoder holds; 0 on failure. */
static int Drain(void) {
  const OutputSample* pcm;
  while ((pcm = row->decode(decoder)) != NULL) {
    if (rate == 0) {
      rate = pcm->sampleRate;
      channels = pcm->channels;
    } else if (pcm->sampleRate != rate || pcm->channels != channels) {
      fprintf(stderr, "minimal-host: the format changes; one WAV header cannot describe it\n");
      return 0;
    }
    if (!WritePcm(pcm->data, pcm->dataSize)) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  static uint8_t chunk[MPADEC_DETECT_CHUNK_SIZE];
  static const uint8_t zeros[MPADEC_TRAILING_ZERO_BYTES];
  ProbeContext context;
  AudioFormat format;
  StreamDescription description;
  InputSample sample;
  uint32_t bitRate = 0;
  int64_t offset = 0;
  size_t n;
  int ok = 0;
  if (argc != 4) {
    fprintf(stderr, "usage: minimal-host PLUGIN INPUT OUTPUT.wav\n");
    return 1;
  }
  GetDecoderInfoArrayFn getDecoderInfoArray = LoadPlugin(argv[1]);
  FILE* in = fopen(argv[2], "rb");
  if (getDecoderInfoArray == NULL || in == NULL) {
    fprintf(stderr, "minimal-host: cannot %s\n",
            in == NULL ? "open the input" : "load the plug-in or find its export");
    return 1;
  }
  const DecoderInfo* rows = getDecoderInfoArray();

  /* Detection: chunks of the stream's head through one context until a format is reported
   * (a non-zero sample rate), then the context is released, whatever the outcome. */
  memset(&context, 0, sizeof context); /* accumulator null */
  memset(&format, 0, sizeof format);
  memset(&sample, 0, sizeof sample);
  context.state = MPADEC_PROBE_DETECT;
  while (format.sampleRate == 0 && offset < MAX_PROBE_BYTES &&
         (n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    sample.data = chunk;
    sample.dataSize = (uint32_t)n;
    rows[0].detectFormat(&sample, &context, &format, &bitRate, 0);
    offset += (int64_t)n;
  }
  context.state = MPADEC_PROBE_RELEASE;
  rows[0].detectFormat(NULL, &context, NULL, NULL, 0);
  /* The row whose FourCC detection reported; the table ends with an all-zero row. */
  for (row = rows; format.sampleRate != 0 && row->detectFormat != NULL; ++row) {
    if (memcmp(row->fourcc, context.fourcc, MPADEC_FOURCC_SIZE) == 0) break;
  }
  if (format.sampleRate == 0 || row->detectFormat == NULL) {
    fprintf(stderr, "minimal-host: no MPEG audio found\n");
    return 1;
  }
  for (int i = 0; i < MPADEC_DECODER_NAME_UNITS && row->name[i] != 0; ++i) {
    putchar(row->name[i] < 0x80 ? (char)row->name[i] : '?');
  }
  printf(": %u Hz, %u channel(s), %u bit/s\n", (unsigned)format.sampleRate,
         (unsigned)format.channels, (unsigned)bitRate);

  memset(&description, 0, sizeof description);
  description.audioFormat = format;
  decoder = row->createDecoder(&description, 0);
  out = decoder != NULL ? CreateNew(argv[3]) : NULL;
  if (out == NULL) {
    fprintf(stderr, "minimal-host: cannot %s\n",
            decoder == NULL ? "create a decoder" : "create the output (it must not exist)");
    row->destroyDecoder(decoder);
    return 1;
  }
  /* The stream from its start, each chunk stamped with its media time (none without a bit
   * rate), then the trailing zero bytes, which let the last frame out. */
  if (WriteWavHeader(out, 0, 0, 0) && fseek(in, 0, SEEK_SET) == 0) {
    ok = 1;
    n = fread(chunk, 1, sizeof chunk, in);
    PlanTrim(chunk, n, &skipSamples, &holdSamples);
    ok = fseek(in, 0, SEEK_SET) == 0;
    for (offset = 0; ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0; offset += (int64_t)n) {
      sample.data = chunk;
      sample.dataSize = (uint32_t)n;
      sample.timeStamp =
          bitRate != 0 ? offset * 8 * MPADEC_TIME_UNITS_PER_SECOND / bitRate : MPADEC_NO_TIME;
      ok = row->pushInput(decoder, &sample) == MPADEC_PUSH_TAKEN && Drain();
    }
    sample.data = zeros;
    sample.dataSize = sizeof zeros;
    sample.timeStamp = MPADEC_NO_TIME;
    ok = ok && !ferror(in) && row->pushInput(decoder, &sample) == MPADEC_PUSH_TAKEN && Drain();
  }
  /* A seek would push from the new position now; after the reset nothing of the old is left. */
  row->resetDecoder(decoder);
  ok = ok && row->decode(decoder) == NULL && dataBytes > 0;
  row->destroyDecoder(decoder);
  ok = ok && WriteWavHeader(out, rate, channels, dataBytes);
  if (fclose(out) != 0 || !ok) {
    remove(argv[3]);
    fprintf(stderr, "minimal-host: decoding failed\n");
    return 1;
  }
  printf("%u bytes of PCM to %s\n", (unsigned)dataBytes, argv[3]);
  return 0;
}
