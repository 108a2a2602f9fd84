// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/decoder_info.h"

#include "plugin/entry_points.h"

namespace {

// Constant-initialised: loading the library runs no code to build it.
constexpr DecoderInfo kDecoderInfoArray[kDecoderInfoRows] = {
    {u"MP1A File Decoder",
     {'M', 'P', '1', 'A'},
     MPADEC_TYPE_CODE,
     MPADEC_TYPE_CODE,
     0,
     DetectFormat,
     CreateDecoder,
     PushInput,
     Decode,
     ResetDecoder,
     DestroyDecoder},
    {u"MP2A File Decoder",
     {'M', 'P', '2', 'A'},
     MPADEC_TYPE_CODE,
     MPADEC_TYPE_CODE,
     0,
     DetectFormat,
     CreateDecoder,
     PushInput,
     Decode,
     ResetDecoder,
     DestroyDecoder},
    {u"MP3 File Decoder",
     {'M', 'P', '3', ' '},
     MPADEC_TYPE_CODE,
     MPADEC_TYPE_CODE,
     0,
     DetectFormat,
     CreateDecoder,
     PushInput,
     Decode,
     ResetDecoder,
     DestroyDecoder},
    {},
};

static_assert(sizeof kDecoderInfoArray == kDecoderInfoRows * sizeof(DecoderInfo), "table size");

}  // namespace

extern "C" const DecoderInfo* MPADEC_EXPORT_CALL GetDecoderInfoArray() { return kDecoderInfoArray; }
