/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * mpadec.h: the interface of the mpadec MPEG audio decoder plug-in, for hosts written in C or
 * C++ (C99 or later, C++11 or later; gcc, clang, mingw-w64 and MSVC).
 *
 * The plug-in is a Windows DLL, mpadec.dll, for 32-bit and for 64-bit host processes (also built
 * as a Linux libmpadec.so), with one export, GetDecoderInfoArray. It decodes MPEG-1, MPEG-2 and
 * MPEG-2.5 audio of layers I, II and III into interleaved signed 16-bit little-endian PCM, channel
 * 0 first.
 *
 * Using it, in this order:
 *
 *  1. Load the library (LoadLibrary or dlopen) and resolve GetDecoderInfoArray by name
 *     (MPADEC_EXPORT_NAME). Call it: it returns the first row of a static table of DecoderInfo
 *     rows, one per decoder ("MP1A File Decoder", "MP2A File Decoder", "MP3 File Decoder"),
 *     closed by a row of zero bytes. Every call returns the same address; the table is never
 *     written and stays valid until the library is unloaded. Loading the library runs no code of
 *     the plug-in's own.
 *  2. Detect the stream's format: call detectFormat with the stream's first bytes, in chunks of
 *     a few kilobytes (MPADEC_DETECT_CHUNK_SIZE), keeping one ProbeContext between the calls,
 *     until it reports a format; then release the context (MPADEC_PROBE_RELEASE). The context's
 *     fourcc names the row whose decoder fits the stream. See DetectFormatFn.
 *  3. Create a decoder instance with createDecoder and a StreamDescription that carries the
 *     detected AudioFormat. See CreateDecoderFn.
 *  4. For each chunk of the stream, of any size: pushInput, then decode until it returns null
 *     (one decode hands out at most MPADEC_OUTPUT_BUFFER_SIZE bytes of PCM, and a chunk can give
 *     more than that). See PushInputFn and DecodeFn.
 *  5. At the end of the stream, push one more chunk of MPADEC_TRAILING_ZERO_BYTES zero bytes
 *     (dataSize 8, dataOffset 0, timeStamp MPADEC_NO_TIME) and decode until null again.
 *     libmad decodes a frame only when at least 8 more bytes follow it; after the last frame
 *     of a stream nothing follows, so without these bytes the last frame stays in the decoder
 *     and never comes out. Zero bytes hold no sync word and add no frame of their own; the
 *     time stamps continue from the previous output.
 *  6. To seek or flush: resetDecoder, which also drops a last frame held back for want of the
 *     8 bytes behind it, then push from the new position. See ResetDecoderFn.
 *  7. destroyDecoder frees the instance and everything it owns.
 *
 * All six entry points of a row are the same in every row: any row's will do, and the rows
 * differ only in name and fourcc.
 *
 * Formats: the plug-in decodes every frame whose sample rate lies within
 * MPADEC_SAMPLE_RATE_TOLERANCE of the described one, whatever its layer or channel count, so
 * the format can change within a stream (a mono stretch in a stereo stream, two streams joined
 * end to end). An output never spans such a change: its sampleRate and channels are those of
 * all its PCM, and the output before a change ends where the change is; the next output begins
 * with the new format. A host that writes one format converts, or starts a new output file.
 *
 * The information frame. A layer III stream may begin with a frame that carries no audio but a
 * Xing header ("Xing" for variable, "Info" for constant bit rate) or a VBRI header, and behind a
 * Xing header often a LAME tag. The plug-in decodes that frame like any other, to one frame of
 * silence (1152 samples per channel for MPEG-1, 576 for MPEG-2 and 2.5), which a host drops.
 * Where the fields are, counted from the first byte of the frame header, with S the bytes of
 * side information (MPEG-1: 32, mono 17; MPEG-2 and 2.5: 17, mono 9):
 *  - "Xing" or "Info" at 4 + S (6 + S when the header's protection bit asks for a CRC; look at
 *    both), then a big-endian 32-bit flag word, then, each only when its flag is set: the frame
 *    count (flag 1, 4 bytes), the byte count (flag 2, 4 bytes), a table of contents (flag 4,
 *    100 bytes), a quality figure (flag 8, 4 bytes);
 *  - the LAME tag right behind those fields, 36 bytes that begin with "LAME" (ffmpeg writes
 *    "Lavf" or "Lavc"): its bytes 21 to 23 hold the encoder delay (the first 12 bits) and the
 *    padding (the last 12), in samples per channel; its bytes 34 and 35 are a big-endian CRC-16
 *    (polynomial 0x8005, bits reflected, starting from 0) of the frame's bytes before them.
 *    Believe the delay and padding only when that CRC matches;
 *  - "VBRI" at 36, with a big-endian byte count at 36 + 10 and frame count at 36 + 14.
 * Gapless trimming, in samples per channel: the decoded PCM lags the encoder's input by
 * MPADEC_DECODER_DELAY samples (libmad's synthesis filter bank), so a host drops the
 * information frame's samples plus delay + MPADEC_DECODER_DELAY at the start, and
 * padding - MPADEC_DECODER_DELAY at the end (nothing when the padding is smaller). What remains
 * is the encoder's input, sample for sample. Without a LAME tag only the information frame's
 * samples are dropped. examples/minimal_host.c does exactly this.
 *
 * Time stamps. Each output's timeStamp is found as follows, and its duration is the length of
 * its own PCM (dataSize / (sampleRate * channels * 2) seconds in 100-ns units, truncated):
 *  - Each pushed chunk's time stamp belongs to its first byte. A decode that hands out PCM
 *    accounts for the compressed bytes its last decoding pass used up, counted from the oldest
 *    bytes not yet accounted for, and takes the time stamp of the first chunk among them that
 *    has one; a chunk's time stamp is taken once. Bytes used up by decodes that handed out
 *    nothing are not counted then, so after a stretch without audio the look-ups lag behind
 *    by those bytes (by at most the bytes of the last 4096 chunks).
 *  - No time stamp there (MPADEC_NO_TIME): the output starts where the previous one ended, its
 *    timeStamp plus its duration; before the first output with a time stamp, outputs carry
 *    MPADEC_NO_TIME.
 *  - A time stamp that lies within 32 ms (320000 units) of that expected start, or 88.2 ms
 *    (882000 units) or more from it, is replaced by the expected start; one in between stands,
 *    and the outputs jump to it. (The distance is the low 32 bits of its magnitude.)
 *  So a host that stamps only the first chunk of a stream (or of a seek) gets outputs that run
 *  on from that time by their durations, within one unit per output of the media time of
 *  their first sample; a host that needs exact times counts the samples itself.
 *
 * Ownership: the host owns, allocates and frees every record it passes in (InputSample,
 * ProbeContext, StreamDescription, the AudioFormat and the bit-rate word that detection fills
 * in). An instance owns its OutputSample and that record's PCM buffer, from creation to
 * destruction; decode returns that one record every time, and the host never frees or changes it.
 * Detection owns the accumulator it hangs on a ProbeContext until the host releases it.
 *
 * Threads: the plug-in starts no threads, takes no locks and keeps no mutable global state.
 * Calls on one instance must not overlap, nor calls that share one ProbeContext; distinct
 * instances and distinct contexts (and detection without a context) may be driven from distinct
 * threads at the same time.
 *
 * Failures are reported by results only: a null result, MPADEC_PUSH_NOT_TAKEN, or an out-record
 * left unwritten. Nothing is logged, and no exception leaves an entry point. A null instance or
 * a null record is answered with that neutral result and no action.
 *
 * Times are signed 64-bit counts of 100-nanosecond units (MPADEC_TIME_UNITS_PER_SECOND per
 * second); MPADEC_NO_TIME (-1) means "no time". Durations are signed 32-bit counts of the same
 * unit.
 *
 * Layouts: the records below have the byte layout of the 32-bit DLL, which the comments give
 * ("24..31": bytes 24 to 31); the checks at the end of this header pin every offset and size on
 * 32-bit x86. On 64-bit targets the same declarations give the platform's natural layout (8-byte
 * addresses, which move the fields behind an address), which is that of the 64-bit DLL and of
 * the Linux library; the checks pin every offset and size there too. Byte ranges marked "host's"
 * belong to the host: the plug-in neither reads nor writes them.
 */
#ifndef MPADEC_MPADEC_H
#define MPADEC_MPADEC_H

#include <stddef.h>
#include <stdint.h>

/*
 * Calling conventions. MPADEC_CALL: the six entry points, stdcall on 32-bit x86 (the callee
 * removes its arguments: DetectFormat 20 bytes, CreateDecoder 8, PushInput 8, the other three
 * 4), the platform's own convention elsewhere. MPADEC_EXPORT_CALL: GetDecoderInfoArray, cdecl
 * on 32-bit x86, the platform's own elsewhere. MPADEC_EXPORT: the visibility the plug-in gives
 * its export (nothing to a host).
 */
#if defined(_M_IX86) || (defined(_WIN32) && defined(__i386__))
#define MPADEC_CALL __stdcall
#define MPADEC_EXPORT_CALL __cdecl
#elif defined(__i386__)
#define MPADEC_CALL __attribute__((stdcall))
#define MPADEC_EXPORT_CALL
#else
#define MPADEC_CALL
#define MPADEC_EXPORT_CALL
#endif

#if !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define MPADEC_EXPORT __attribute__((visibility("default")))
#else
#define MPADEC_EXPORT
#endif

/* A UTF-16 code unit: char16_t in C++, uint16_t in C (the same size and representation). */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1900))
typedef char16_t MpadecChar16;
#else
typedef uint16_t MpadecChar16;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Values with a meaning -------------------------------------------------------------- */

/* The version of the plug-in and of this header. */
#define MPADEC_VERSION_MAJOR 1
#define MPADEC_VERSION_MINOR 0
#define MPADEC_VERSION_PATCH 0
#define MPADEC_VERSION "1.0.0"

/* The name of the library's one export. */
#define MPADEC_EXPORT_NAME "GetDecoderInfoArray"

/* A time stamp that carries no time (all 64 bits set). */
#define MPADEC_NO_TIME INT64_C(-1)
/* Time stamps and durations count 100-ns units: this many make a second. */
#define MPADEC_TIME_UNITS_PER_SECOND 10000000

/* ProbeContext.state, set by the host before each detectFormat call. */
#define MPADEC_PROBE_DETECT 0   /* detect from this call's bytes and those gathered before */
#define MPADEC_PROBE_CONTINUE 1 /* the same as MPADEC_PROBE_DETECT: both values detect */
#define MPADEC_PROBE_RELEASE 2  /* free the accumulator; any other value does nothing */

/* Results of pushInput. */
#define MPADEC_PUSH_TAKEN 0     /* the bytes were taken, or the sample had no data address */
#define MPADEC_PUSH_NOT_TAKEN 1 /* nothing was taken and nothing changed */

/* The FourCCs of the three decoders (DecoderInfo.fourcc, ProbeContext.fourcc): compare 4 bytes;
 * the records hold no terminator. Layer III's ends in a blank. */
#define MPADEC_FOURCC_MP1A "MP1A"
#define MPADEC_FOURCC_MP2A "MP2A"
#define MPADEC_FOURCC_MP3 "MP3 "
#define MPADEC_FOURCC_SIZE 4

/* UTF-16 code units in DecoderInfo.name, terminator and zero padding included. */
#define MPADEC_DECODER_NAME_UNITS 128
/* DecoderInfo.typeCode1 and typeCode2 of every decoder row. */
#define MPADEC_TYPE_CODE 3
/* OutputSample.mediaType. */
#define MPADEC_MEDIA_TYPE 3
/* Bits per PCM sample of every output, and of every detected format. */
#define MPADEC_BITS_PER_SAMPLE 16
/* OutputSample.bufferSize: the capacity of its PCM buffer, the most one decode hands out. */
#define MPADEC_OUTPUT_BUFFER_SIZE 204800
/* The largest distance, in Hz, between the described sample rate and a frame's that still
 * decodes (see CreateDecoderFn). */
#define MPADEC_SAMPLE_RATE_TOLERANCE 8000
/* Samples per channel by which the decoded PCM lags the encoder's input (see "The information
 * frame" above). */
#define MPADEC_DECODER_DELAY 529
/* Zero bytes a host pushes after the last byte of a stream (see step 5 above). */
#define MPADEC_TRAILING_ZERO_BYTES 8
/* A good chunk size for detectFormat, in bytes: a few kilobytes. Detection drops the bytes of a
 * call that hold no whole sync word (a last 0xFF included), so with very small chunks it may
 * never see a header. (The chunks for pushInput may be of any size.) */
#define MPADEC_DETECT_CHUNK_SIZE 4096

/* ---- Records ---------------------------------------------------------------------------- */

/*
 * One chunk of compressed input. Owned by the host, which may allocate a larger record: the
 * plug-in reads nothing behind the dataOffset field. pushInput and detectFormat only read it and
 * never write it: they do not advance dataOffset. The chunk's bytes need to stay valid only during
 * the call; pushInput copies the bytes it takes.
 */
typedef struct InputSample {
  uint8_t host[24];    /* 0..23: host's */
  int64_t timeStamp;   /* 24..31: start time of the bytes from dataOffset on; MPADEC_NO_TIME for
                          none. Read by pushInput only */
  const uint8_t* data; /* 32..35: first byte of the chunk's buffer */
  uint32_t dataSize;   /* 36..39: valid bytes at data, counted from data itself */
  uint32_t dataOffset; /* 40..43: index, from data, of the first unconsumed byte; the bytes
                          taken are data[dataOffset] up to data[dataSize - 1]. Keep it no greater
                          than dataSize */
} InputSample;

/*
 * The decoded output. Owned by the decoder instance: created with it, returned by every decode
 * that yields PCM (always the same address, with new contents each time), freed by
 * destroyDecoder. The host reads it and changes nothing in it; above all, data keeps the
 * address the plug-in set. A decode that returns null leaves the whole record as it was.
 */
typedef struct OutputSample {
  uint32_t mediaType;     /* 0..3: MPADEC_MEDIA_TYPE, set at creation */
  uint32_t sampleRate;    /* 4..7: Hz, of all the PCM at data (an output never spans a change
                             of format) */
  uint32_t channels;      /* 8..11: 1 or 2, of all the PCM at data */
  uint32_t bitsPerSample; /* 12..15: MPADEC_BITS_PER_SAMPLE */
  uint8_t* data;          /* 16..19: the PCM, interleaved signed 16-bit little-endian samples,
                             channel 0 first; set at creation */
  uint32_t dataSize;      /* 20..23: PCM bytes at data, 1 to MPADEC_OUTPUT_BUFFER_SIZE */
  uint32_t bufferSize;    /* 24..27: MPADEC_OUTPUT_BUFFER_SIZE, set at creation */
  uint8_t reserved1[28];  /* 28..55: neither written nor read by the plug-in */
  int64_t timeStamp;      /* 56..63: start time of the PCM, carried over from the input's time
                             stamps; MPADEC_NO_TIME for none */
  int64_t timeStampCopy;  /* 64..71: the same value as timeStamp */
  int32_t duration;       /* 72..75: duration of the PCM in its own format, in 100-ns units:
                             dataSize / (sampleRate * channels * 2) seconds, truncated */
  uint8_t reserved2[4];   /* 76..79: neither written nor read by the plug-in */
} OutputSample;

/*
 * A PCM format. detectFormat writes all four fields, and only when it detects a format;
 * createDecoder reads the first three inside a StreamDescription.
 */
typedef struct AudioFormat {
  uint32_t sampleRate;     /* 0..3: samples per second per channel; detection reports 8000,
                              11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 */
  uint32_t channels;       /* 4..7: 1 or 2 */
  uint32_t bitsPerSample;  /* 8..11: detection reports MPADEC_BITS_PER_SAMPLE */
  uint32_t bytesPerSecond; /* 12..15: sampleRate * channels * bitsPerSample / 8 */
} AudioFormat;

/*
 * Detection state that a host keeps between detectFormat calls. The host allocates it, sets
 * accumulator to null before the first call and sets state before each call. The plug-in
 * gathers the bytes of successive calls in an accumulator that it allocates and hangs here, so
 * that a frame header split between two chunks is still found; the host must release it with a
 * call in state MPADEC_PROBE_RELEASE however detection ends (a context never released leaks it).
 * A successful detection leaves the context ready for another stream.
 */
typedef struct ProbeContext {
  int32_t state;     /* 0..3: MPADEC_PROBE_DETECT, MPADEC_PROBE_CONTINUE or MPADEC_PROBE_RELEASE;
                        written by the host only */
  void* accumulator; /* 4..7: the plug-in's, opaque: null before the first call, and null again
                        after the release */
  char fourcc[4];    /* 8..11: on success, the FourCC of the detected layer (MPADEC_FOURCC_*),
                        no terminator; written on success only */
} ProbeContext;

/*
 * The host's description of the stream to decode, passed to createDecoder. Owned by the host;
 * read once, during creation, and never written. Only audioFormat's sampleRate, channels and
 * bitsPerSample (bytes 456..467) are read: pass the detected format there.
 */
typedef struct StreamDescription {
  uint8_t host[456];       /* 0..455: host's */
  AudioFormat audioFormat; /* 456..471: the detected format; its bytesPerSecond is not read */
} StreamDescription;

/* ---- Entry points ----------------------------------------------------------------------- */

/* A decoder instance, opaque to the host: what createDecoder returns. */
typedef void* DecoderHandle;

/*
 * Slot 0, detectFormat(sample, context, format, bitRate, ignored): tells whether the stream's
 * first bytes hold MPEG audio and which PCM format decoding them gives. It returns nothing; on
 * success it writes *format (all four fields), *bitRate (bits per second, from the first frame
 * header; 0 for a free-format stream whose rate cannot be measured) and, with a context,
 * context->fourcc. On failure it writes none of them. A successful detection never reports a
 * sample rate of 0, so a host that sets format->sampleRate to 0 before each call knows success
 * by a non-zero value afterwards.
 *  - context null: only the sample's unconsumed bytes are examined; nothing outlives the call.
 *  - context->state MPADEC_PROBE_DETECT or MPADEC_PROBE_CONTINUE: the sample's unconsumed bytes
 *    are appended to those the context gathered, and detection tries the first frame sync in
 *    them. On failure the bytes from that sync on are kept for the next call; with no sync at
 *    all (a last 0xFF included) they are dropped. Only the first sync position is tried, so
 *    what precedes the audio (tags, other data) must not be pushed: a host finds the stream in
 *    its container first. Once the header at that sync has been judged and rejected, every
 *    later call on the context fails, however much is fed, until the release; the context then
 *    keeps only that header's first 8 bytes. Only the call that first holds 8 bytes from the
 *    sync on sets up libmad to judge the header; every other call allocates nothing and costs
 *    time in proportion to its own bytes (a few nanoseconds for a byte).
 *  - context->state MPADEC_PROBE_RELEASE: frees the accumulator and sets it to null; sample,
 *    format and bitRate are not looked at and may be null. Any other state does nothing.
 * A null sample, format, bitRate or sample->data makes a detecting call do nothing.
 * ignored: any value; the plug-in never reads it.
 */
typedef void(MPADEC_CALL* DetectFormatFn)(const InputSample* sample, ProbeContext* context,
                                          AudioFormat* format, uint32_t* bitRate, uint32_t ignored);

/*
 * Slot 1, createDecoder(description, ignored): a new decoder instance for the described stream,
 * or null when description is null or memory is short (everything allocated is then released).
 * The instance decodes every layer; a frame whose sample rate differs from the described one by
 * more than MPADEC_SAMPLE_RATE_TOLERANCE gives no PCM (that frame alone, and in layer III the
 * frames whose bit reservoir reaches into it), so describe the format that detection reported,
 * and use a new instance for a stretch of another rate. Any number of instances may exist at
 * once.
 * ignored: any value; the plug-in never reads it.
 */
typedef DecoderHandle(MPADEC_CALL* CreateDecoderFn)(const StreamDescription* description,
                                                    uint32_t ignored);

/*
 * Slot 2, pushInput(decoder, sample): appends the sample's unconsumed bytes (all of them, at
 * once, copied) with its time stamp to the instance's input. Chunks may have any size and need
 * not hold whole frames. Returns MPADEC_PUSH_TAKEN when the bytes were taken, and also when
 * sample->data is null (then nothing is taken); MPADEC_PUSH_NOT_TAKEN, with nothing changed, for
 * a null decoder or sample, a sample with no unconsumed bytes (dataSize 0, or dataOffset not
 * below dataSize), more than 2^31 - 1 of them, or when memory is short. pushInput decodes
 * nothing: call decode after it.
 */
typedef uint32_t(MPADEC_CALL* PushInputFn)(DecoderHandle decoder, const InputSample* sample);

/*
 * Slot 3, decode(decoder): decodes the frames pushed so far until it has PCM to hand out or no
 * whole frame is left, passing over any number of bytes that hold no frame, and returns the
 * instance's OutputSample holding the next PCM (at most MPADEC_OUTPUT_BUFFER_SIZE bytes, all of
 * one format: see "Formats" above), or null when it has none (or decoder is null). Call it
 * until it returns null after every push. A frame is decoded once MPADEC_TRAILING_ZERO_BYTES
 * more bytes follow it. The PCM, and the format of each of its bytes, do not depend on how the
 * stream is cut into pushes; only where one output ends and the next begins does.
 * The record returned stays the instance's: its contents are valid until the next call on the
 * instance.
 */
typedef OutputSample*(MPADEC_CALL* DecodeFn)(DecoderHandle decoder);

/*
 * Slot 4, resetDecoder(decoder): the plug-in's half of a seek or flush. Drops all buffered
 * input with its time stamps, the bytes not yet decoded, the PCM not yet handed out and the
 * output's running time stamps, and returns the decoding state to that of a new instance: the
 * layer III bit reservoir, a free-format bit rate, the layer III overlap and the synthesis
 * filter memory start empty. It keeps the instance's storage, allocates nothing and cannot
 * fail. Afterwards the output, PCM and time stamps alike, is byte for byte that of a new
 * instance given the same input, so nothing of the old position reaches the new one. A new
 * instance lacks what earlier frames would have left in it: for sample-exact output, push from
 * a few frames before the target (two in layers I and II; in layer III also as far back as the
 * bit reservoir of those frames reaches) and drop the PCM before the target.
 * A null decoder does nothing.
 */
typedef void(MPADEC_CALL* ResetDecoderFn)(DecoderHandle decoder);

/*
 * Slot 5, destroyDecoder(decoder): frees the instance and everything it owns, its OutputSample
 * included. The handle, and any OutputSample it returned, are invalid afterwards. A null decoder
 * does nothing.
 */
typedef void(MPADEC_CALL* DestroyDecoderFn)(DecoderHandle decoder);

/*
 * One row of the descriptor table. The table is read-only and static; it ends with a row whose
 * 296 bytes are all zero (a null detectFormat is enough to recognise it).
 */
typedef struct DecoderInfo {
  MpadecChar16 name[MPADEC_DECODER_NAME_UNITS]; /* 0..255: display name, UTF-16, zero-filled
                                                    after it */
  char fourcc[MPADEC_FOURCC_SIZE];              /* 256..259: compressed format, MPADEC_FOURCC_*,
                                                    no terminator */
  uint32_t typeCode1;                           /* 260..263: MPADEC_TYPE_CODE */
  uint32_t typeCode2;                           /* 264..267: MPADEC_TYPE_CODE */
  uint32_t reserved;                            /* 268..271: 0 */
  DetectFormatFn detectFormat;                  /* 272..275: slot 0 */
  CreateDecoderFn createDecoder;                /* 276..279: slot 1 */
  PushInputFn pushInput;                        /* 280..283: slot 2 */
  DecodeFn decode;                              /* 284..287: slot 3 */
  ResetDecoderFn resetDecoder;                  /* 288..291: slot 4 */
  DestroyDecoderFn destroyDecoder;              /* 292..295: slot 5 */
} DecoderInfo;

/* The export: the address of the table's first row, the same on every call. */
typedef const DecoderInfo*(MPADEC_EXPORT_CALL* GetDecoderInfoArrayFn)(void);
MPADEC_EXPORT const DecoderInfo* MPADEC_EXPORT_CALL GetDecoderInfoArray(void);

#ifdef __cplusplus
}
#endif

/* ---- Layout checks ---------------------------------------------------------------------- */

/* MPADEC_LAYOUT_CHECK(condition, name): fails to compile unless condition holds. C99 has no
 * static assertion: there a typedef of an array of negative size stands in for one. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define MPADEC_LAYOUT_CHECK(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MPADEC_LAYOUT_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define MPADEC_LAYOUT_CHECK(condition, name) \
  typedef char mpadec_layout_check_##name[(condition) ? 1 : -1]
#endif

/* On every target: the fields in front of the first address, and the records without one. */
MPADEC_LAYOUT_CHECK(sizeof(MpadecChar16) == 2, MpadecChar16_size);
MPADEC_LAYOUT_CHECK(offsetof(InputSample, timeStamp) == 24, InputSample_timeStamp);
MPADEC_LAYOUT_CHECK(offsetof(InputSample, data) == 32, InputSample_data);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, sampleRate) == 4, OutputSample_sampleRate);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, channels) == 8, OutputSample_channels);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, bitsPerSample) == 12, OutputSample_bitsPerSample);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, data) == 16, OutputSample_data);
MPADEC_LAYOUT_CHECK(offsetof(AudioFormat, channels) == 4, AudioFormat_channels);
MPADEC_LAYOUT_CHECK(offsetof(AudioFormat, bitsPerSample) == 8, AudioFormat_bitsPerSample);
MPADEC_LAYOUT_CHECK(offsetof(AudioFormat, bytesPerSecond) == 12, AudioFormat_bytesPerSecond);
MPADEC_LAYOUT_CHECK(sizeof(AudioFormat) == 16, AudioFormat_size);
MPADEC_LAYOUT_CHECK(offsetof(StreamDescription, audioFormat) == 456, StreamDescription_audioFormat);
MPADEC_LAYOUT_CHECK(sizeof(StreamDescription) == 472, StreamDescription_size);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, fourcc) == 256, DecoderInfo_fourcc);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, typeCode1) == 260, DecoderInfo_typeCode1);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, typeCode2) == 264, DecoderInfo_typeCode2);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, reserved) == 268, DecoderInfo_reserved);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, detectFormat) == 272, DecoderInfo_detectFormat);

/* With 4-byte addresses (the DLL's layout), every offset and size. In a Windows build 64-bit
 * fields align to 8, which pads InputSample to 48 bytes; elsewhere it ends at byte 44. */
#if defined(_M_IX86) || defined(__i386__)
MPADEC_LAYOUT_CHECK(offsetof(InputSample, dataSize) == 36, InputSample_dataSize_32);
MPADEC_LAYOUT_CHECK(offsetof(InputSample, dataOffset) == 40, InputSample_dataOffset_32);
#if defined(_WIN32)
MPADEC_LAYOUT_CHECK(sizeof(InputSample) == 48, InputSample_size_32);
#else
MPADEC_LAYOUT_CHECK(sizeof(InputSample) == 44, InputSample_size_32);
#endif
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, dataSize) == 20, OutputSample_dataSize_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, bufferSize) == 24, OutputSample_bufferSize_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, reserved1) == 28, OutputSample_reserved1_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, timeStamp) == 56, OutputSample_timeStamp_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, timeStampCopy) == 64, OutputSample_timeStampCopy_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, duration) == 72, OutputSample_duration_32);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, reserved2) == 76, OutputSample_reserved2_32);
MPADEC_LAYOUT_CHECK(sizeof(OutputSample) == 80, OutputSample_size_32);
MPADEC_LAYOUT_CHECK(offsetof(ProbeContext, accumulator) == 4, ProbeContext_accumulator_32);
MPADEC_LAYOUT_CHECK(offsetof(ProbeContext, fourcc) == 8, ProbeContext_fourcc_32);
MPADEC_LAYOUT_CHECK(sizeof(ProbeContext) == 12, ProbeContext_size_32);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, createDecoder) == 276, DecoderInfo_createDecoder_32);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, pushInput) == 280, DecoderInfo_pushInput_32);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, decode) == 284, DecoderInfo_decode_32);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, resetDecoder) == 288, DecoderInfo_resetDecoder_32);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, destroyDecoder) == 292, DecoderInfo_destroyDecoder_32);
MPADEC_LAYOUT_CHECK(sizeof(DecoderInfo) == 296, DecoderInfo_size_32);
/* With 8-byte addresses (the 64-bit DLL, 64-bit Linux), the natural layout of the same fields. */
#elif defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__) || \
    (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
MPADEC_LAYOUT_CHECK(offsetof(InputSample, dataSize) == 40, InputSample_dataSize_64);
MPADEC_LAYOUT_CHECK(offsetof(InputSample, dataOffset) == 44, InputSample_dataOffset_64);
MPADEC_LAYOUT_CHECK(sizeof(InputSample) == 48, InputSample_size_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, dataSize) == 24, OutputSample_dataSize_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, bufferSize) == 28, OutputSample_bufferSize_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, reserved1) == 32, OutputSample_reserved1_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, timeStamp) == 64, OutputSample_timeStamp_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, timeStampCopy) == 72, OutputSample_timeStampCopy_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, duration) == 80, OutputSample_duration_64);
MPADEC_LAYOUT_CHECK(offsetof(OutputSample, reserved2) == 84, OutputSample_reserved2_64);
MPADEC_LAYOUT_CHECK(sizeof(OutputSample) == 88, OutputSample_size_64);
MPADEC_LAYOUT_CHECK(offsetof(ProbeContext, accumulator) == 8, ProbeContext_accumulator_64);
MPADEC_LAYOUT_CHECK(offsetof(ProbeContext, fourcc) == 16, ProbeContext_fourcc_64);
MPADEC_LAYOUT_CHECK(sizeof(ProbeContext) == 24, ProbeContext_size_64);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, createDecoder) == 280, DecoderInfo_createDecoder_64);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, pushInput) == 288, DecoderInfo_pushInput_64);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, decode) == 296, DecoderInfo_decode_64);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, resetDecoder) == 304, DecoderInfo_resetDecoder_64);
MPADEC_LAYOUT_CHECK(offsetof(DecoderInfo, destroyDecoder) == 312, DecoderInfo_destroyDecoder_64);
MPADEC_LAYOUT_CHECK(sizeof(DecoderInfo) == 320, DecoderInfo_size_64);
#endif

#endif /* MPADEC_MPADEC_H */
