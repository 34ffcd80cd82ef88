// Writers of the encoder's headers: SPS and PPS as complete NAL units, and
// the slice header at the start of a slice payload (H.264 7.3.2, 7.3.3, E.1).
// Records hold what is written; slice_type in a record is modulo 5 and is
// written as slice_type + 5 (every slice of a picture has one type).
#pragma once

#include <cstdint>

#include "codec/common/param_sets.h"
#include "codec/encoder/bit_writer.h"

namespace TLXVC {

// Begins a unit at out's position, writes the set into raw and copies it
// with emulation prevention; record gets {data, length}. 0, or -8 when a
// buffer is too small.
int32_t WriteSps(const SeqParamSet& sps, BitWriter* raw, BitWriter* out, NalWriter* nal, NalRecord* record);
int32_t WritePps(const PicParamSet& pps, const SeqParamSet& sps, BitWriter* raw, BitWriter* out, NalWriter* nal,
                 NalRecord* record);
// Resets raw and writes the NAL header byte and the slice header; with
// CABAC the header ends byte-aligned with 1 bits.
void WriteSliceHeader(const SliceRecord& slice, const SeqParamSet& sps, const PicParamSet& pps, BitWriter* raw);
void WriteRefPicListModification(BitWriter* raw, const SliceRecord& slice, int32_t list);
void WriteHrdParameters(BitWriter* raw, const HrdParams& hrd);

}  // namespace TLXVC
