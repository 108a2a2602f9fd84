/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * minimal_host.c: the least a host does with the mpadec plug-in, in plain C99.
 *
 *   minimal-host PLUGIN INPUT OUTPUT.wav
 *
 * Loads PLUGIN (mpadec.dll, libmpadec.so), reads its descriptor rows, detects the format of
 * INPUT from its first bytes, creates a decoder of the row that fits, pushes INPUT in chunks with
 * time stamps, decodes it to OUTPUT.wav (which must not exist yet), then resets and destroys the
 * decoder. INPUT must begin with MPEG audio: a real host finds the stream in its file first (it
 * skips an ID3v2 tag in front, for instance), because detection tries only the first sync
 * position. Exit status 0 on success; 1 on failure, which leaves no OUTPUT behind.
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

static const DecoderInfo* row;
static DecoderHandle decoder;
static FILE* out;
static uint32_t rate, channels, dataBytes; /* of the WAV file, from the first output */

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
    if (pcm->dataSize > UINT32_MAX - 36 - dataBytes) return 0; /* beyond what WAV can hold */
    if (fwrite(pcm->data, 1, pcm->dataSize, out) != pcm->dataSize) return 0;
    dataBytes += pcm->dataSize;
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
