// SPDX-License-Identifier: GPL-2.0-or-later
// CMPADecoder: one decoder instance, the object behind the handle that CreateDecoder returns.
//
// It owns libmad's three state records, the compressed input with its time codes, the decoded
// PCM not yet handed out, a fixed staging buffer from which libmad reads, and the one
// OutputSample that Decode returns. Its state is reached only through the operations below;
// calls on one instance must not overlap.
//
//   CMPADecoder* d = new (std::nothrow) CMPADecoder;
//   if (d->Create(description) == 0) { delete d; ... }  // creation failed, all released
//   d->PushInput(bytes, n, timeStamp);
//   while (OutputSample* out = d->Decode()) { ... }
//   d->Reset();     // on a seek: as new, apart from the storage, which is kept
//   delete d;       // releases everything, the OutputSample included
#ifndef MPADEC_DECODER_MPA_DECODER_H
#define MPADEC_DECODER_MPA_DECODER_H

#include <mad.h>

#include <cstdint>

#include "buffers/buffer_stream.h"
#include "buffers/time_code_buffer_stream.h"
#include "plugin/records.h"

class CMPADecoder {
 public:
  // The most PCM one Decode hands out (the OutputSample's buffer). The staging buffer holds as
  // many compressed bytes, and the PCM buffer starts with room for one such output.
  static constexpr std::int32_t kOutputBufferSize = MPADEC_OUTPUT_BUFFER_SIZE;
  static constexpr std::int32_t kStagingSize = kOutputBufferSize;
  static constexpr std::int32_t kPcmBufferCapacity = kOutputBufferSize;
  static constexpr std::uint32_t kMediaType = MPADEC_MEDIA_TYPE;
  // Most PCM one frame gives: 1152 sample instants of two channels.
  static constexpr int kMaxFramePcmBytes = 1152 * 2 * static_cast<int>(kBytesPerSample);
  // Largest accepted distance, in Hz, between the described and a decoded sample rate.
  static constexpr std::int32_t kSampleRateTolerance = MPADEC_SAMPLE_RATE_TOLERANCE;

  // Owning members null, nothing allocated; Create does the work.
  CMPADecoder() = default;
  // Releases everything.
  virtual ~CMPADecoder();

  // Sets the instance up for the stream the description describes, releasing whatever an
  // earlier Create set up. 1 on success; 0 for a null description or when memory is short,
  // with everything allocated so far released again.
  int Create(const StreamDescription* description);
  // Appends n (>= 0) compressed bytes with the time stamp of their first byte (kNoTime for
  // none). All or nothing: false when memory is short, with nothing taken or recorded.
  // Requires a successful Create.
  bool PushInput(const std::uint8_t* bytes, std::int32_t n, std::int64_t timeStamp);
  // Decodes until PCM is held or no whole frame is left, then hands out up to
  // kOutputBufferSize bytes of it, all of one format: the OutputSample, or null when no PCM is
  // held. Requires a successful Create.
  OutputSample* Decode();
  // Drops buffered input, staged bytes, decoded PCM and the output timeline, and returns
  // libmad's stream, frame and synthesis records to the state of a new instance (bit
  // reservoir, free-format bit rate, layer III overlap, filter memory), keeping the buffers
  // libmad has allocated. Allocates nothing and cannot fail. Requires a successful Create.
  void Reset();

  CMPADecoder(const CMPADecoder&) = delete;
  CMPADecoder& operator=(const CMPADecoder&) = delete;

 private:
  // The tests' one way into the state below (tests/support/decoder_test_seam.h).
  friend class MpaDecoderTestSeam;

  // Releases everything the instance owns; safe on a new instance and safe to repeat. Leaves
  // the running figures (time line, lastPassUsedUp, the described rates) as they are.
  void Teardown();
  // Steps of Create that allocate; false at the first failure (Teardown releases the rest).
  bool AllocateMembers();
  // libmad's part of Reset.
  void ResetLibmad();
  // Stages buffered input, decodes every whole frame in it into pcmBuffer and keeps the
  // unconsumed tail. Returns the bytes this pass used up, also left in lastPassUsedUp; 0 when
  // there was nothing to stage or decode (lastPassUsedUp then keeps the last pass's count).
  std::int32_t DecodingPass();
  // Moves as much buffered input as fits behind the staged tail of the last pass. The count of
  // staged bytes; 0 when nothing waits and nothing is staged.
  std::int32_t StageInput();
  // Decodes, synthesises and converts every whole frame in the staged bytes, up to the first
  // admissible frame whose format differs from that of the PCM held (which waits for a later
  // pass). A frame whose rate is not admissible is decoded and synthesised, but gives no PCM.
  void DecodeStagedFrames();
  // Whether a frame's sample rate lies within kSampleRateTolerance of the described one.
  bool Admissible(const mad_header& header) const;
  // Whether a frame's PCM may join the PCM held: none is held, or it has the frame's format.
  bool ContinuesPcm(const mad_header& header) const;
  // Moves the bytes libmad has not used up to the start of the staging buffer and takes them
  // off lastPassUsedUp.
  void KeepTail(std::int32_t staged);
  // Gives libmad its layer III bit reservoir before it would allocate one itself, zero-filled:
  // on a damaged frame libmad's Huffman decoder reads past the main data it was given, into
  // whatever the buffer holds there, and only a buffer that starts out the same (and that a
  // reset clears again) makes such a frame decode the same in every instance. false when
  // memory is short.
  bool NewMainData();
  // Appends synth's PCM to pcmBuffer; false, with nothing appended, when memory is short.
  bool ConvertFrame();
  // The next output's time stamp: the input's time code for the lastPassUsedUp bytes used up
  // (usedUp of them by this call's pass, which are noted as used), filled in from the previous
  // output when missing, and snapped to the expected start by the continuity rule.
  std::int64_t NextTimeStamp(std::int32_t usedUp);

  mad_stream* stream = nullptr;
  mad_frame* frame = nullptr;
  mad_synth* synth = nullptr;
  TimeCodeBufferStream* inputBuffer = nullptr;
  BufferStream* pcmBuffer = nullptr;
  std::uint8_t stagingBuffer[kStagingSize];  // not cleared at construction
  std::uint8_t* stagingEnd = nullptr;        // one past the last staged byte
  OutputSample* outputSample = nullptr;
  std::int64_t lastTimeStamp = kNoTime;  // timeStamp of the previous output
  std::int32_t lastDuration = 0;         // duration of the previous output
  // Staged bytes that the last pass used up (decoded, rejected or skipped), which the next
  // output's time-code look-up covers.
  std::int32_t lastPassUsedUp = 0;
  std::uint32_t sampleRate = 0;  // as described at creation
  // Format of the PCM in pcmBuffer, which never holds two: that of the last frame converted,
  // which differs from the last frame synthesised when that one's rate was not admissible.
  std::uint32_t pcmSampleRate = 0;
  std::uint32_t pcmChannels = 0;
  // libmad's sync flag for the next pass's first frame: whether the header it starts at is
  // taken as in sync (1) or must be found and confirmed by the header after it (0).
  int resumeSync = 1;
};

#endif  // MPADEC_DECODER_MPA_DECODER_H
