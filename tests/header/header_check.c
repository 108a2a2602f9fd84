/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Compiled, not run: include/mpadec/mpadec.h alone, as C and as C++, with every compiler a host
 * writer might use. It includes the header twice (the guard), uses every declaration and
 * constant, and defines functions of the entry points' types, which the calling convention
 * macros must spell so that each compiler accepts them in the table's slots. */
#include <mpadec/mpadec.h>

/* Only the detect and continue states fill in the results; release just clears the accumulator,
   and in other states, or with a null context, format and bitRate stay as the caller left them.
   Both are dereferenced without a null test, so they must be valid in those two states. */
static void MPADEC_CALL Detect(const InputSample* sample, ProbeContext* context,
                               AudioFormat* format, uint32_t* bitRate, uint32_t ignored) {
  (void)sample;
  (void)ignored;
  if (context != NULL && context->state == MPADEC_PROBE_RELEASE) context->accumulator = NULL;
  if (context != NULL &&
      (context->state == MPADEC_PROBE_DETECT || context->state == MPADEC_PROBE_CONTINUE)) {
    format->sampleRate = 44100;
    format->bitsPerSample = MPADEC_BITS_PER_SAMPLE;
    *bitRate = 128000;
  }
}

/* Both arms yield a null handle, so the result never depends on the input; the condition is there
   to make the nested sampleRate field compile as an expression. The null test must come first,
   since it guards that read. */
static DecoderHandle MPADEC_CALL Create(const StreamDescription* description, uint32_t ignored) {
  (void)ignored;
  return description != NULL && description->audioFormat.sampleRate != 0 ? (DecoderHandle)0
                                                                         : (DecoderHandle)0;
}

static uint32_t MPADEC_CALL Push(DecoderHandle decoder, const InputSample* sample) {
  /* The null tests short-circuit before timeStamp is read. */
  if (decoder == NULL || sample == NULL || sample->timeStamp == MPADEC_NO_TIME) {
    return MPADEC_PUSH_NOT_TAKEN;
  }
  /* The comparison is strict: a sample of exactly MPADEC_TRAILING_ZERO_BYTES is not taken. */
  return sample->dataSize > MPADEC_TRAILING_ZERO_BYTES ? MPADEC_PUSH_TAKEN : MPADEC_PUSH_NOT_TAKEN;
}

/* The explicit cast is needed for C++, which has no implicit conversion between unrelated pointer
   types. */
static OutputSample* MPADEC_CALL Decode(DecoderHandle decoder) { return (OutputSample*)decoder; }

static void MPADEC_CALL Reset(DecoderHandle decoder) { (void)decoder; }

static void MPADEC_CALL Destroy(DecoderHandle decoder) { (void)decoder; }

/* The functions go into their slots without casts, so a signature that differs from the slot's
   type is diagnosed at compile time. The second entry is all zeros and null pointers. */
static const DecoderInfo kTable[2] = {{{0x4D, 0x50, 0x33, 0x20},
                                       {'M', 'P', '3', ' '},
                                       MPADEC_TYPE_CODE,
                                       MPADEC_TYPE_CODE,
                                       0,
                                       Detect,
                                       Create,
                                       Push,
                                       Decode,
                                       Reset,
                                       Destroy},
                                      {{0}, {0}, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL}};

static const DecoderInfo* MPADEC_EXPORT_CALL Table(void) { return kTable; }

/* A separate prototype keeps compilers that warn about external functions without one quiet. */
int mpadec_header_check(void);
int mpadec_header_check(void) {
  GetDecoderInfoArrayFn get = Table;
  GetDecoderInfoArrayFn exported = GetDecoderInfoArray;
  const char* name = MPADEC_EXPORT_NAME;
  const char* fourccs[3] = {MPADEC_FOURCC_MP1A, MPADEC_FOURCC_MP2A, MPADEC_FOURCC_MP3};
  OutputSample out;
  out.mediaType = MPADEC_MEDIA_TYPE;
  out.bufferSize = MPADEC_OUTPUT_BUFFER_SIZE;
  out.duration = MPADEC_TIME_UNITS_PER_SECOND / 1000;
  /* Zero means every condition held; get() points at the first table entry, so only that entry's
     typeCode1 is compared. */
  return get()->typeCode1 == MPADEC_TYPE_CODE && exported != NULL && name[0] == 'G' &&
                 fourccs[2][MPADEC_FOURCC_SIZE - 1] == ' ' &&
                 MPADEC_DETECT_CHUNK_SIZE > MPADEC_DECODER_NAME_UNITS &&
                 MPADEC_SAMPLE_RATE_TOLERANCE > 0 && out.bufferSize == MPADEC_OUTPUT_BUFFER_SIZE
             ? 0
             : 1;
}
