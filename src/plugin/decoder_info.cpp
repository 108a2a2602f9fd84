// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/decoder_info.h"

#include "plugin/entry_points.h"

namespace {

// One decoder's row: the rows differ only in name and FourCC.
constexpr DecoderInfo Row(const char16_t* name, const char* fourcc) {
  DecoderInfo row{};
  for (int i = 0; name[i] != 0; ++i) row.name[i] = name[i];
  for (int i = 0; i < MPADEC_FOURCC_SIZE; ++i) row.fourcc[i] = fourcc[i];
  row.typeCode1 = MPADEC_TYPE_CODE;
  row.typeCode2 = MPADEC_TYPE_CODE;
  row.detectFormat = DetectFormat;
  row.createDecoder = CreateDecoder;
  row.pushInput = PushInput;
  row.decode = Decode;
  row.resetDecoder = ResetDecoder;
  row.destroyDecoder = DestroyDecoder;
  return row;
}

// Constant-initialised: loading the library runs no code to build it.
constexpr DecoderInfo kDecoderInfoArray[kDecoderInfoRows] = {
    Row(u"MP1A File Decoder", kLayerFourccs[0]),
    Row(u"MP2A File Decoder", kLayerFourccs[1]),
    Row(u"MP3 File Decoder", kLayerFourccs[2]),
    {},
};

static_assert(sizeof kDecoderInfoArray == kDecoderInfoRows * sizeof(DecoderInfo), "table size");

}  // namespace

extern "C" const DecoderInfo* MPADEC_EXPORT_CALL GetDecoderInfoArray() { return kDecoderInfoArray; }
