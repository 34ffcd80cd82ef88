/*
 * Splits a start-code delimited H.264 byte stream into NAL units and decodes their headers,
 * parameter sets, SEI messages and slice headers. ParseNalUnit is the hub: it fills nalHeader,
 * which the payload parsers read, and dispatches on the unit type. Parameter sets must arrive
 * before what names them, since a PPS copies lists from its SPS and a slice header takes field
 * widths from both. ParseBuffer and ReadAccessUnit walk a stream with NextNalUnit and feed private
 * copies to ParseNalUnit. Results live in shared members that later units overwrite, so callers
 * read them before parsing on.
 */
#include "codec/common/stream_parser.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/interface/codec.h"

namespace TLXVC {

namespace {

// The default lists are kept in zig-zag order, the order in which ReadScalingList fills its
// output, so one can replace the other by a plain copy.
const uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t kDefault8x8Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                      23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                      27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                      31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t kDefault8x8Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                      21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                      24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                      27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// scaling_list(): fills list (zig-zag order); returns the "use default" flag.
bool ReadScalingList(BitReader& br, uint8_t* list, int32_t size) {
  // Weights are coded as differences from the previous one, starting from 8. A next value of 0
  // ends the coded part and the last weight repeats: deltas 2, 3, -13 give 10, 13, then 13 to the
  // end.
  int32_t lastScale = 8, nextScale = 8;
  bool useDefault = false;
  for (int32_t j = 0; j < size; ++j) {
    if (nextScale != 0) {
      int32_t delta = br.ReadSe();
      if (br.error || delta < -128 || delta > 127) {
        br.error = 1;
        return false;
      }
      // Adding 256 keeps the dividend positive: lastScale is at least 1 and delta at least -128.
      nextScale = (lastScale + delta + 256) % 256;
      // True only when the first delta is -8. From then on nextScale is 0, this branch is not
      // entered again and the flag survives to the return; the caller then overwrites the 8s
      // stored meanwhile.
      useDefault = (j == 0 && nextScale == 0);
    }
    list[j] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
    lastScale = list[j];
  }
  return useDefault;
}

// Reads the present flags and lists of an SPS or PPS; fallback lists are
// taken from `fallback4`/`fallback8` (rule B) or the defaults (rule A).
void ReadScalingMatrix(BitReader& br, int32_t count, uint8_t* presentFlags, uint8_t l4[6][16], uint8_t l8[6][64],
                       const uint8_t (*fb4)[16], const uint8_t (*fb8)[64]) {
  // The order of the loop matters: an absent list copies an earlier one, which must already hold
  // its final values, whether read, defaulted or itself copied.
  for (int32_t i = 0; i < count; ++i) {
    presentFlags[i] = static_cast<uint8_t>(br.ReadBit());
    if (i < 6) {
      if (presentFlags[i]) {
        if (ReadScalingList(br, l4[i], 16)) memcpy(l4[i], i < 3 ? kDefault4x4Intra : kDefault4x4Inter, 16);
      } else if (i == 0 || i == 3) {
        // Lists 0 and 3 open the intra and inter groups, so they have no predecessor of their own
        // kind and take the caller's fallback, or the default when none is given.
        memcpy(l4[i], fb4 ? fb4[i] : (i == 0 ? kDefault4x4Intra : kDefault4x4Inter), 16);
      } else {
        memcpy(l4[i], l4[i - 1], 16);
      }
    } else {
      int32_t k = i - 6;
      if (presentFlags[i]) {
        if (ReadScalingList(br, l8[k], 64)) memcpy(l8[k], (k & 1) ? kDefault8x8Inter : kDefault8x8Intra, 64);
      } else if (k < 2) {
        memcpy(l8[k], fb8 ? fb8[k] : (k == 0 ? kDefault8x8Intra : kDefault8x8Inter), 64);
      } else {
        // 8x8 lists alternate intra and inter, so the predecessor of the same kind is two back:
        // list 2 copies list 0, list 3 copies list 1.
        memcpy(l8[k], l8[k - 2], 64);
      }
    }
  }
  // With a count of 8 only the two luma 8x8 lists were coded; the chroma ones take the luma list
  // of the same parity, so later readers find six filled lists.
  for (int32_t i = count; i < 12; ++i) {
    if (i >= 6) memcpy(l8[i - 6], l8[(i - 6) & 1], 64);
  }
}

// A weight of 16 everywhere is the flat matrix, which H.264 infers when no scaling matrix is sent.
void FlatLists(uint8_t l4[6][16], uint8_t l8[6][64]) {
  memset(l4, 16, 6 * 16);
  memset(l8, 16, 6 * 64);
}

// The count is capped at 31, so the loop stores at most 32 entries per array. It also stops on a
// reader error, and the result tells only whether that error is clear.
bool ReadHrd(BitReader& br, HrdParams* h) {
  h->cpb_cnt_minus1 = br.ReadUe(31);
  h->bit_rate_scale = static_cast<uint8_t>(br.ReadBits(4));
  h->cpb_size_scale = static_cast<uint8_t>(br.ReadBits(4));
  for (uint32_t i = 0; i <= h->cpb_cnt_minus1 && !br.error; ++i) {
    h->bit_rate_value_minus1[i] = br.ReadUe(0xFFFFFFFEu);
    h->cpb_size_value_minus1[i] = br.ReadUe(0xFFFFFFFEu);
    h->cbr_flag[i] = static_cast<uint8_t>(br.ReadBit());
  }
  h->initial_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(br.ReadBits(5));
  h->cpb_removal_delay_length_minus1 = static_cast<uint8_t>(br.ReadBits(5));
  h->dpb_output_delay_length_minus1 = static_cast<uint8_t>(br.ReadBits(5));
  h->time_offset_length = static_cast<uint8_t>(br.ReadBits(5));
  return !br.error;
}

// Fields behind a clear flag are not in the stream and keep the zeros ParseSps put there. A false
// return means the reader ran into an error, and what was stored up to then is partial.
bool ReadVui(BitReader& br, VuiParams* v) {
  v->aspect_ratio_info_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->aspect_ratio_info_present_flag) {
    v->aspect_ratio_idc = static_cast<uint8_t>(br.ReadBits(8));
    // 255 is the extended aspect ratio code: width and height follow explicitly instead of coming
    // from a table.
    if (v->aspect_ratio_idc == 255) {
      v->sar_width = static_cast<uint16_t>(br.ReadBits(16));
      v->sar_height = static_cast<uint16_t>(br.ReadBits(16));
    }
  }
  v->overscan_info_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->overscan_info_present_flag) v->overscan_appropriate_flag = static_cast<uint8_t>(br.ReadBit());
  v->video_signal_type_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->video_signal_type_present_flag) {
    v->video_format = static_cast<uint8_t>(br.ReadBits(3));
    v->video_full_range_flag = static_cast<uint8_t>(br.ReadBit());
    v->colour_description_present_flag = static_cast<uint8_t>(br.ReadBit());
    if (v->colour_description_present_flag) {
      v->colour_primaries = static_cast<uint8_t>(br.ReadBits(8));
      v->transfer_characteristics = static_cast<uint8_t>(br.ReadBits(8));
      v->matrix_coefficients = static_cast<uint8_t>(br.ReadBits(8));
    }
  }
  v->chroma_loc_info_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->chroma_loc_info_present_flag) {
    v->chroma_sample_loc_type_top_field = br.ReadUe(5);
    v->chroma_sample_loc_type_bottom_field = br.ReadUe(5);
  }
  v->timing_info_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->timing_info_present_flag) {
    v->num_units_in_tick = br.ReadBits32();
    v->time_scale = br.ReadBits32();
    v->fixed_frame_rate_flag = static_cast<uint8_t>(br.ReadBit());
  }
  v->nal_hrd_parameters_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->nal_hrd_parameters_present_flag && !ReadHrd(br, &v->nal_hrd)) return false;
  v->vcl_hrd_parameters_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->vcl_hrd_parameters_present_flag && !ReadHrd(br, &v->vcl_hrd)) return false;
  // The low delay flag is coded once for both HRD sets and is present when at least one of them
  // is.
  if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
    v->low_delay_hrd_flag = static_cast<uint8_t>(br.ReadBit());
  v->pic_struct_present_flag = static_cast<uint8_t>(br.ReadBit());
  v->bitstream_restriction_flag = static_cast<uint8_t>(br.ReadBit());
  if (v->bitstream_restriction_flag) {
    v->motion_vectors_over_pic_boundaries_flag = static_cast<uint8_t>(br.ReadBit());
    v->max_bytes_per_pic_denom = br.ReadUe(16);
    v->max_bits_per_mb_denom = br.ReadUe(16);
    v->log2_max_mv_length_horizontal = br.ReadUe(16);
    v->log2_max_mv_length_vertical = br.ReadUe(16);
    v->max_num_reorder_frames = br.ReadUe(16);
    v->max_dec_frame_buffering = br.ReadUe(16);
  }
  return !br.error;
}

}  // namespace

// Crop offsets count chroma samples horizontally, so a unit is 2 luma columns for 4:2:0 and 4:2:2,
// and 1 for monochrome or 4:4:4.
int32_t SeqParamSet::CropUnitX() const {
  int32_t cat = ChromaArrayType();
  return (cat == 0) ? 1 : (cat == 3 ? 1 : 2);
}

int32_t SeqParamSet::CropUnitY() const {
  int32_t cat = ChromaArrayType();
  int32_t subH = (cat == 1) ? 2 : 1;
  return (cat == 0 ? 1 : subH) * (2 - frame_mbs_only_flag);
}

// Matches the three-byte start code; a four-byte one matches at its last three bytes, the leading
// zero being counted as skipped. For 00 00 00 01 67 the match is at 1, so count is 4 and payload
// points at 67.
int32_t FindStartCode(const uint8_t* data, int32_t length, const uint8_t** payload, int32_t* count) {
  // This early exit leaves payload and count as they were, so callers must not read them on the
  // strength of a call with fewer than three bytes.
  if (!data || length < 3) return kErrNothing;
  for (int32_t i = 0; i + 2 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (payload) *payload = data + i + 3;
      if (count) *count = i + 3;
      return kOk;
    }
  }
  // The last two bytes are held back because they may be the beginning of a start code whose end
  // has not arrived yet.
  if (count) *count = length - 2;
  return kErrNothing;
}

// Three zero bytes end a unit just as a start code does, so zeros in front of the next start code
// are not counted as payload. Emulation prevention keeps both patterns out of a well-formed unit.
// On failure count is not written.
int32_t FindNalEnd(const uint8_t* data, int32_t length, int32_t* count, int32_t atEnd) {
  for (int32_t i = 0; i + 2 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 1) {
      *count = i;
      return kOk;
    }
  }
  if (atEnd) {
    *count = length;
    return kOk;
  }
  return kErrNothing;
}

// Finds the next unit and tells how far to advance. For 00 00 01 67 AA 00 00 01 65 the unit is 67
// AA: skip is 3, end is 2 and consumed is 5, which leaves the following start code for the next
// call. The unit points into the caller's data and may have length 0.
int32_t NextNalUnit(const uint8_t* data, int32_t length, const uint8_t** nal, int32_t* nalLength, int32_t* consumed,
                    int32_t atEnd) {
  const uint8_t* payload = nullptr;
  int32_t skip = 0;
  if (FindStartCode(data, length, &payload, &skip) != kOk) {
    *consumed = length;
    return kErrNothing;
  }
  int32_t end = 0;
  // The end flag is passed as 0 on purpose, so that a unit running to the end of the data is told
  // apart and handled below.
  if (FindNalEnd(payload, length - skip, &end, 0) == kOk) {
    *nal = payload;
    *nalLength = end;
    *consumed = skip + end;
    return kOk;
  }
  if (atEnd) {
    *nal = payload;
    *nalLength = length - skip;
    *consumed = length;
    return kOk;
  }
  *consumed = 0;
  // The unit is still open and nothing is consumed: the caller must come back with the same bytes
  // plus more data, or with atEnd set.
  return kErrNothing;
}

// The tables must start out null: storing a parameter set deletes whatever the slot held, and
// lookups take null to mean that the set has not been received.
StreamParser::StreamParser()
    : seiCount(0), dropEmulation(1), fileBuffer_(nullptr), fileBufferSize_(0), fileFill_(0), scanPos_(0),
      fileEof_(false) {
  memset(spsTable, 0, sizeof(spsTable));
  memset(ppsTable, 0, sizeof(ppsTable));
  memset(subsetSpsTable, 0, sizeof(subsetSpsTable));
  memset(&slice, 0, sizeof(slice));
  memset(&nalHeader, 0, sizeof(nalHeader));
  memset(&prefix, 0, sizeof(prefix));
  memset(seiRecords, 0, sizeof(seiRecords));
}

// The parser owns the parameter sets in its three tables, and deleting an empty slot does nothing.
// The file buffer comes from realloc and therefore goes back through free.
StreamParser::~StreamParser() {
  for (auto* s : spsTable) delete s;
  for (auto* p : ppsTable) delete p;
  for (auto* s : subsetSpsTable) delete s;
  free(fileBuffer_);
}

// The same id may exist both as a plain and as a subset SPS, so the unit type picks the table:
// type 20 uses the subset one. The pointer stays usable only until a new set with that id replaces
// this one or the parser goes away.
const SeqParamSet* StreamParser::GetSpsForSlice(const SliceRecord* s) const {
  const PicParamSet* pps = GetPpsForSlice(s);
  if (!pps || pps->seq_parameter_set_id >= static_cast<uint32_t>(kMaxSps)) return nullptr;
  return s->nal.nal_unit_type == 20 ? subsetSpsTable[pps->seq_parameter_set_id] : spsTable[pps->seq_parameter_set_id];
}

// Starts from a cleared nalHeader, so extension fields of an earlier unit do not leak into a unit
// without an extension. The payload parsers read this member, which makes this the step that must
// run before them.
int32_t StreamParser::ParseHeader(BitReader& br) {
  memset(&nalHeader, 0, sizeof(nalHeader));
  NalHeader& h = nalHeader;
  h.forbidden_zero_bit = static_cast<uint8_t>(br.ReadBit());
  h.nal_ref_idc = static_cast<uint8_t>(br.ReadBits(2));
  h.nal_unit_type = static_cast<uint8_t>(br.ReadBits(5));
  h.idr_flag = h.nal_unit_type == 5;
  // Units without an SVC extension use no inter-layer prediction. The slice header parser relies
  // on this default to read their weight table unconditionally.
  h.no_inter_layer_pred_flag = 1;
  if (br.error || h.forbidden_zero_bit) return kErrBitstream;
  // Both branches read 23 bits after the one-bit flag, so the extension takes three bytes and the
  // payload starts at byte 4 in either form.
  if (h.nal_unit_type == 14 || h.nal_unit_type == 20 || h.nal_unit_type == 21) {
    h.svc_extension_flag = static_cast<uint8_t>(br.ReadBit());
    if (h.svc_extension_flag) {
      h.idr_flag = static_cast<uint8_t>(br.ReadBit());
      h.priority_id = static_cast<uint8_t>(br.ReadBits(6));
      h.no_inter_layer_pred_flag = static_cast<uint8_t>(br.ReadBit());
      h.dependency_id = static_cast<uint8_t>(br.ReadBits(3));
      h.quality_id = static_cast<uint8_t>(br.ReadBits(4));
      h.temporal_id = static_cast<uint8_t>(br.ReadBits(3));
      h.use_ref_base_pic_flag = static_cast<uint8_t>(br.ReadBit());
      h.discardable_flag = static_cast<uint8_t>(br.ReadBit());
      h.output_flag = static_cast<uint8_t>(br.ReadBit());
      h.reserved_three_2bits = static_cast<uint8_t>(br.ReadBits(2));
    } else {
      // Multiview extension: non_idr_flag, priority_id, view_id, temporal_id,
      // anchor_pic_flag, inter_view_flag, reserved_one_bit. The slice header
      // of such a unit carries idr_pic_id when non_idr_flag is 0.
      h.idr_flag = static_cast<uint8_t>(br.ReadBit() == 0);
      h.priority_id = static_cast<uint8_t>(br.ReadBits(6));
      br.ReadBits(10);
      h.temporal_id = static_cast<uint8_t>(br.ReadBits(3));
      br.ReadBits(3);
    }
    if (br.error) return kErrBitstream;
  }
  return kOk;
}

// Looks at the first one or two bytes without touching the parser's state. It writes into the
// caller's buffer: a nonzero reference idc is raised to 3, so 0x41 (idc 2, type 1) becomes 0x61.
int32_t StreamParser::ParseNalHeaderOnly(uint8_t* nal, int32_t length, int32_t* refIdc, int32_t* type,
                                         int32_t* effectiveType) {
  if (!nal || length < 1) return kErrArgument;
  if (nal[0] & 0x80) return kErrBitstream;
  int32_t t = nal[0] & 0x1F, ref = (nal[0] >> 5) & 3;
  if (ref) {
    nal[0] |= 0x60;
    ref = 3;
  }
  int32_t eff = t;
  // In a fragmentation unit (type 28) the second byte holds the start bit and the original type.
  // Only the first fragment reports that type here; later ones stay 28.
  if (t == 28 && length >= 2 && (nal[1] & 0x80)) eff = nal[1] & 0x1F;
  if (refIdc) *refIdc = ref;
  if (type) *type = t;
  if (effectiveType) *effectiveType = eff;
  return kOk;
}

// Parses one unit given without its start code. The first byte may be rewritten, so the buffer
// must be writable and must not be one the caller wants kept intact. Types without a case are
// accepted after the header alone.
int32_t StreamParser::ParseNalUnit(uint8_t* nal, int32_t length, int32_t* refIdc, int32_t* type,
                                   int32_t* effectiveType) {
  if (!nal || length < 1) return kErrArgument;
  BitReader br;
  br.Init(nal, length, dropEmulation);
  int32_t r = ParseHeader(br);
  if (r != kOk) return r;
  int32_t t = nalHeader.nal_unit_type;
  int32_t ref = nalHeader.nal_ref_idc;
  if (ref) {
    nal[0] |= 0x60;
    // The header was decoded before the byte was rewritten, so the decoded copy is raised as well;
    // otherwise the two would disagree.
    nalHeader.nal_ref_idc = 3;
    ref = 3;
  }
  // The outputs are set before the payload is parsed, so the caller knows the type even when that
  // fails. ParseBuffer depends on this to pass over a broken slice. When the header itself fails
  // they are not written.
  if (refIdc) *refIdc = ref;
  if (type) *type = t;
  if (effectiveType) *effectiveType = t;
  switch (t) {
    case 6:
      return ParseSei(br);
    case 7:
      return ParseSps(br, false);
    case 15:
      return ParseSps(br, true);
    case 8:
      return ParsePps(br);
    case 14:
      return ParsePrefix(br);
    case 1:
    case 2:
    case 5:
    case 20:
      return ParseSliceHeader(br, &slice);
    case 28: {
      // Only the first fragment carries the slice header; continuation fragments have nothing to
      // parse at this level.
      if (length < 2 || !(nal[1] & 0x80)) return kOk;
      int32_t inner = nal[1] & 0x1F;
      if (effectiveType) *effectiveType = inner;
      if (inner == 1 || inner == 2 || inner == 5) {
        // The slice header parser copies nalHeader, so the original type and IDR state must
        // replace those of the fragment first. With bytes 7C 85 the type is 28, the start bit is
        // set and the inner type is 5, hence IDR.
        nalHeader.nal_unit_type = static_cast<uint8_t>(inner);
        nalHeader.idr_flag = inner == 5;
        br.ReadBits(8);  // FU header
        return ParseSliceHeader(br, &slice);
      }
      return kOk;
    }
    default:
      return kOk;
  }
}

namespace {

// Reads memory_management_control_operation commands up to operation 0;
// the first 32 are kept. Values past their limits set the reader's error.
void ReadMarkingCommands(BitReader& br, MmcoCommand* out, int32_t* countOut) {
  int32_t count = 0;
  // The pass limit ends the loop even if no terminating 0 turns up.
  for (int guard = 0; guard < 100 && !br.error; ++guard) {
    uint32_t op = br.ReadUe(6);
    if (op == 0 || br.error) break;
    MmcoCommand cmd;
    memset(&cmd, 0, sizeof(cmd));
    cmd.op = op;
    // The operands depend on the operation, and operation 3 has two: the picture number difference
    // comes first, then the long-term index. Swapping these reads would misplace everything after
    // them.
    if (op == 1 || op == 3) cmd.difference_of_pic_nums_minus1 = br.ReadUe(131071);
    if (op == 2) cmd.long_term_pic_num = br.ReadUe(131071);
    if (op == 3 || op == 6) cmd.long_term_frame_idx = br.ReadUe(31);
    if (op == 4) cmd.max_long_term_frame_idx_plus1 = br.ReadUe(32);
    // Commands past the 32nd are dropped but their bits are still consumed, so the fields that
    // follow the list stay in step.
    if (count < 32) out[count++] = cmd;
  }
  *countOut = count;
}

// Reads a signed value that must fit 16 bits. Out of range it sets the reader's error, on which
// both callers reject the whole structure, so the truncated result is not kept.
int16_t ReadOffset(BitReader& br) {
  const int32_t v = br.ReadSe();
  if (v < -32768 || v > 32767) br.error = 1;
  return static_cast<int16_t>(v);
}

}  // namespace

// Builds the set aside and stores it only once parsing has succeeded, so a damaged SPS leaves the
// previous one with its id in place.
int32_t StreamParser::ParseSps(BitReader& br, bool subset) {
  SeqParamSet* s = new (std::nothrow) SeqParamSet();
  if (!s) return kErrNoMemory;
  memset(s, 0, sizeof(*s));
  s->isSubset = subset;
  // Plain sets and subset sets without the SVC part keep this 1, which makes ParseSliceHeader skip
  // the reference base marking and the scan index range. With 0 it would read bits that are not
  // there.
  s->svc.slice_header_restriction_flag = 1;
  s->profile_idc = static_cast<uint8_t>(br.ReadBits(8));
  s->constraint_flags = static_cast<uint8_t>(br.ReadBits(8));
  s->level_idc = static_cast<uint8_t>(br.ReadBits(8));
  s->seq_parameter_set_id = br.ReadUe(31);
  // Profiles outside the list below do not code the chroma format; 1, that is 4:2:0, is inferred,
  // with flat scaling lists.
  s->chroma_format_idc = 1;
  FlatLists(s->scalingList4x4, s->scalingList8x8);
  const uint8_t p = s->profile_idc;
  if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
      p == 138 || p == 139 || p == 134 || p == 135) {
    s->chroma_format_idc = br.ReadUe(3);
    // Only 4:4:4 can code its planes separately. When it does, each slice header carries a plane
    // id.
    if (s->chroma_format_idc == 3) s->separate_colour_plane_flag = static_cast<uint8_t>(br.ReadBit());
    s->bit_depth_luma_minus8 = br.ReadUe(6);
    s->bit_depth_chroma_minus8 = br.ReadUe(6);
    s->qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(br.ReadBit());
    s->seq_scaling_matrix_present_flag = static_cast<uint8_t>(br.ReadBit());
    if (s->seq_scaling_matrix_present_flag)
      ReadScalingMatrix(br, s->chroma_format_idc != 3 ? 8 : 12, s->seq_scaling_list_present_flag, s->scalingList4x4,
                        s->scalingList8x8, nullptr, nullptr);
  }
  s->log2_max_frame_num_minus4 = br.ReadUe(12);
  s->pic_order_cnt_type = br.ReadUe(2);
  if (s->pic_order_cnt_type == 0) {
    s->log2_max_pic_order_cnt_lsb_minus4 = br.ReadUe(12);
  } else if (s->pic_order_cnt_type == 1) {
    s->delta_pic_order_always_zero_flag = static_cast<uint8_t>(br.ReadBit());
    s->offset_for_non_ref_pic = br.ReadSe();
    s->offset_for_top_to_bottom_field = br.ReadSe();
    s->num_ref_frames_in_pic_order_cnt_cycle = br.ReadUe(255);
    // The cycle length is capped at 255, which bounds the writes into offset_for_ref_frame.
    for (uint32_t i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle && !br.error; ++i)
      s->offset_for_ref_frame[i] = br.ReadSe();
  }
  s->max_num_ref_frames = br.ReadUe(16);
  s->gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(br.ReadBit());
  s->pic_width_in_mbs_minus1 = br.ReadUe(1023);
  s->pic_height_in_map_units_minus1 = br.ReadUe(1023);
  s->frame_mbs_only_flag = static_cast<uint8_t>(br.ReadBit());
  if (!s->frame_mbs_only_flag) s->mb_adaptive_frame_field_flag = static_cast<uint8_t>(br.ReadBit());
  s->direct_8x8_inference_flag = static_cast<uint8_t>(br.ReadBit());
  s->frame_cropping_flag = static_cast<uint8_t>(br.ReadBit());
  if (s->frame_cropping_flag) {
    s->frame_crop_left_offset = br.ReadUe(8192);
    s->frame_crop_right_offset = br.ReadUe(8192);
    s->frame_crop_top_offset = br.ReadUe(8192);
    s->frame_crop_bottom_offset = br.ReadUe(8192);
  }
  s->vui_parameters_present_flag = static_cast<uint8_t>(br.ReadBit());
  if (s->vui_parameters_present_flag && !br.error) {
    // A damaged VUI tail is not fatal to decoding: keep the set without it.
    BitReader save = br;
    if (!ReadVui(br, &s->vui)) {
      // The copy was taken while the error was clear, so restoring it also lifts the error ReadVui
      // set. Without this the check at the end would throw the whole set away.
      br = save;
      memset(&s->vui, 0, sizeof(s->vui));
      s->vui_parameters_present_flag = 0;
    }
  }
  // Only the two scalable profiles carry this extension; a subset SPS of another profile is stored
  // with the defaults set above.
  if (subset && (s->profile_idc == 83 || s->profile_idc == 86) && !br.error) {
    SvcSeqExtension& x = s->svc;
    const int32_t cat = s->ChromaArrayType();
    x.inter_layer_deblocking_filter_control_present_flag = static_cast<uint8_t>(br.ReadBit());
    x.extended_spatial_scalability_idc = static_cast<uint8_t>(br.ReadBits(2));
    // Chroma phase is sent only along directions in which chroma is subsampled: horizontally for
    // 4:2:0 and 4:2:2, vertically for 4:2:0 alone.
    if (cat == 1 || cat == 2) x.chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadBit());
    if (cat == 1) x.chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
    if (x.extended_spatial_scalability_idc == 1) {
      if (cat > 0) {
        x.seq_ref_layer_chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadBit());
        x.seq_ref_layer_chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
      }
      x.seq_scaled_ref_layer_left_offset = ReadOffset(br);
      x.seq_scaled_ref_layer_top_offset = ReadOffset(br);
      x.seq_scaled_ref_layer_right_offset = ReadOffset(br);
      x.seq_scaled_ref_layer_bottom_offset = ReadOffset(br);
    }
    x.seq_tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadBit());
    if (x.seq_tcoeff_level_prediction_flag) x.adaptive_tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadBit());
    x.slice_header_restriction_flag = static_cast<uint8_t>(br.ReadBit());
  }
  // Most reads above are not checked one by one; the reader's error flag gathers their failures
  // and is judged here, before the table is touched.
  if (br.error) {
    delete s;
    return kErrBitstream;
  }
  SeqParamSet** table = subset ? subsetSpsTable : spsTable;
  // The id is at most 31 by its read limit. Replacing a set ends the life of the old one, so
  // pointers to it must not be kept across this call, while a PPS parsed earlier keeps the lists
  // it copied.
  delete table[s->seq_parameter_set_id];
  table[s->seq_parameter_set_id] = s;
  return kOk;
}

// Needs the SPS first: its size bounds the slice group syntax and its chroma format sets the
// number of scaling lists. As with an SPS, the stored set is replaced only after complete success.
int32_t StreamParser::ParsePps(BitReader& br) {
  PicParamSet* p = new (std::nothrow) PicParamSet();
  if (!p) return kErrNoMemory;
  memset(p, 0, sizeof(*p));
  p->pic_parameter_set_id = br.ReadUe(255);
  p->seq_parameter_set_id = br.ReadUe(31);
  const SeqParamSet* sps = br.error ? nullptr : spsTable[p->seq_parameter_set_id];
  // The plain SPS wins when both tables hold the id; the subset one serves streams that sent only
  // that.
  if (!sps && !br.error) sps = subsetSpsTable[p->seq_parameter_set_id];
  if (!sps) {
    delete p;
    return kErrBitstream;
  }
  p->picSizeInMapUnits = sps->WidthMbs() * sps->HeightMapUnits();
  p->entropy_coding_mode_flag = static_cast<uint8_t>(br.ReadBit());
  p->bottom_field_pic_order_in_frame_present_flag = static_cast<uint8_t>(br.ReadBit());
  p->num_slice_groups_minus1 = br.ReadUe(7);
  if (p->num_slice_groups_minus1 > 0 && !br.error) {
    // Slice groups are not decoded; the map is read past so the rest parses.
    p->slice_group_map_type = br.ReadUe(6);
    uint32_t t = p->slice_group_map_type;
    if (t == 0) {
      for (uint32_t i = 0; i <= p->num_slice_groups_minus1 && !br.error; ++i) br.ReadUe();
    } else if (t == 2) {
      // Type 2 describes rectangles by two corners for all groups but the last, which takes what
      // is left over. Type 1 has no parameters and so needs no branch.
      for (uint32_t i = 0; i < p->num_slice_groups_minus1 && !br.error; ++i) {
        br.ReadUe();
        br.ReadUe();
      }
    } else if (t >= 3 && t <= 5) {
      br.ReadBit();
      p->slice_group_change_rate_minus1 = br.ReadUe(static_cast<uint32_t>(p->picSizeInMapUnits) - 1);
    } else if (t == 6) {
      uint32_t n = br.ReadUe(static_cast<uint32_t>(p->picSizeInMapUnits));
      // Width of one group id, the smallest number of bits that can tell the groups apart: 3
      // groups need 2 bits, since 1 and 2 are below 3 and 4 is not.
      int32_t bits = 0;
      while ((1u << bits) < p->num_slice_groups_minus1 + 1) ++bits;
      for (uint32_t i = 0; i <= n && !br.error; ++i) br.ReadBits(bits);
    }
  }
  p->num_ref_idx_l0_default_active_minus1 = br.ReadUe(31);
  p->num_ref_idx_l1_default_active_minus1 = br.ReadUe(31);
  p->weighted_pred_flag = static_cast<uint8_t>(br.ReadBit());
  p->weighted_bipred_idc = br.ReadBits(2);
  p->pic_init_qp_minus26 = br.ReadSe();
  p->pic_init_qs_minus26 = br.ReadSe();
  p->chroma_qp_index_offset = br.ReadSe();
  p->deblocking_filter_control_present_flag = static_cast<uint8_t>(br.ReadBit());
  p->constrained_intra_pred_flag = static_cast<uint8_t>(br.ReadBit());
  p->redundant_pic_cnt_present_flag = static_cast<uint8_t>(br.ReadBit());
  // The SPS lists stand when the PPS sends no matrix. They must be copied before the optional
  // tail, which may overwrite them.
  memcpy(p->scalingList4x4, sps->scalingList4x4, sizeof(p->scalingList4x4));
  memcpy(p->scalingList8x8, sps->scalingList8x8, sizeof(p->scalingList8x8));
  // The tail is optional. Without it the second chroma offset equals the first, so it is preset
  // here and replaced only if coded.
  p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
  if (!br.error && br.MoreRbspData()) {
    p->transform_8x8_mode_flag = static_cast<uint8_t>(br.ReadBit());
    p->pic_scaling_matrix_present_flag = static_cast<uint8_t>(br.ReadBit());
    if (p->pic_scaling_matrix_present_flag) {
      // When the SPS sent a matrix, absent PPS lists fall back to the SPS lists; otherwise null is
      // passed and they fall back to the defaults.
      const bool ruleB = sps->seq_scaling_matrix_present_flag;
      uint8_t fb4[6][16], fb8[6][64];
      memcpy(fb4, sps->scalingList4x4, sizeof(fb4));
      memcpy(fb8, sps->scalingList8x8, sizeof(fb8));
      // 8x8 lists are present only with the 8x8 transform: the count is 6 without it, 8 with it,
      // and 12 with it in 4:4:4.
      ReadScalingMatrix(br, 6 + ((sps->chroma_format_idc != 3) ? 2 : 6) * p->transform_8x8_mode_flag,
                        p->pic_scaling_list_present_flag, p->scalingList4x4, p->scalingList8x8,
                        ruleB ? fb4 : nullptr, ruleB ? fb8 : nullptr);
    }
    p->second_chroma_qp_index_offset = br.ReadSe();
  }
  // The limits of -26 and 25 keep the initial qp, 26 plus the value, within 0 to 51. These signed
  // reads carry no limit of their own, so their ranges are checked here.
  if (br.error || p->pic_init_qp_minus26 < -26 || p->pic_init_qp_minus26 > 25 || p->pic_init_qs_minus26 < -26 ||
      p->pic_init_qs_minus26 > 25 || p->chroma_qp_index_offset < -12 || p->chroma_qp_index_offset > 12 ||
      p->second_chroma_qp_index_offset < -12 || p->second_chroma_qp_index_offset > 12 || p->weighted_bipred_idc > 2) {
    delete p;
    return kErrBitstream;
  }
  delete ppsTable[p->pic_parameter_set_id];
  ppsTable[p->pic_parameter_set_id] = p;
  return kOk;
}

// The records are replaced with every SEI unit rather than accumulated. Damage ends the walk but
// the result is still kOk, with the messages found so far kept, as SEI is not needed to decode.
int32_t StreamParser::ParseSei(BitReader& br) {
  seiCount = 0;
  while (br.MoreRbspData() && seiCount < kMaxSei) {
    // Type and size are each coded as a run of FF bytes worth 255 plus one last byte: FF 05 means
    // 260.
    int32_t type = 0, size = 0;
    uint32_t b;
    while ((b = br.ReadBits(8)) == 0xFF && !br.error) type += 255;
    type += static_cast<int32_t>(b);
    while ((b = br.ReadBits(8)) == 0xFF && !br.error) size += 255;
    size += static_cast<int32_t>(b);
    if (br.error) break;
    SeiRecord& rec = seiRecords[seiCount++];
    memset(&rec, 0, sizeof(rec));
    rec.payloadType = type;
    rec.payloadSize = size;
    // The payload is read through a copy, so that the skip below counts from its start whatever
    // was read out of it.
    BitReader payload = br;
    if (type == 6) rec.recoveryFrameCnt = static_cast<int32_t>(payload.ReadUe());
    // The record is already counted at this point, so a message cut off by the end of the unit is
    // still reported, with its declared size.
    if (size > br.BitsLeft() / 8) break;
    br.SkipBits(size * 8);
  }
  return kOk;
}

// Keeps the header of the prefix unit together with its reference base marking. A non-reference
// unit has no marking fields, so those stay 0.
int32_t StreamParser::ParsePrefix(BitReader& br) {
  memset(&prefix, 0, sizeof(prefix));
  prefix.nal = nalHeader;
  if (nalHeader.nal_ref_idc != 0) {
    prefix.store_ref_base_pic_flag = static_cast<uint8_t>(br.ReadBit());
    // Marking commands exist only if base pictures are used or stored, and not for IDR units.
    if ((nalHeader.use_ref_base_pic_flag || prefix.store_ref_base_pic_flag) && !nalHeader.idr_flag) {
      prefix.adaptive_ref_base_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadBit());
      if (prefix.adaptive_ref_base_pic_marking_mode_flag)
        ReadMarkingCommands(br, prefix.commands, &prefix.commandCount);
    }
  }
  return kOk;
}

// Fills a local record and copies it out at the very end, so after a failure the output still
// holds the last slice that parsed. Field order and widths follow the syntax, so an early misread
// shifts whatever comes after it.
int32_t StreamParser::ParseSliceHeader(BitReader& br, SliceRecord* out) {
  SliceRecord s;
  memset(&s, 0, sizeof(s));
  s.nal = nalHeader;
  s.IdrPicFlag = nalHeader.idr_flag;
  s.first_mb_in_slice = br.ReadUe(139263);
  uint32_t st = br.ReadUe(9);
  s.slice_type = st % 5;
  s.pic_parameter_set_id = br.ReadUe(255);
  // The PPS id is about to index a table, so the error has to be checked now and not at the end.
  if (br.error) return kErrBitstream;
  const PicParamSet* pps = ppsTable[s.pic_parameter_set_id];
  if (!pps) return kErrBitstream;
  const SeqParamSet* sps = GetSpsForSlice(&s);
  if (!sps) return kErrBitstream;
  if (s.first_mb_in_slice >= static_cast<uint32_t>(sps->WidthMbs() * sps->HeightMbs())) return kErrBitstream;
  if (sps->separate_colour_plane_flag) s.colour_plane_id = static_cast<uint8_t>(br.ReadBits(2));
  // The width is set by the SPS and runs from 4 to 16 bits; decoding with the wrong SPS would
  // misread all later fields.
  s.frame_num = br.ReadBits(static_cast<int32_t>(sps->log2_max_frame_num_minus4) + 4);
  if (!sps->frame_mbs_only_flag) {
    s.field_pic_flag = static_cast<uint8_t>(br.ReadBit());
    if (s.field_pic_flag) s.bottom_field_flag = static_cast<uint8_t>(br.ReadBit());
  }
  if (s.IdrPicFlag) s.idr_pic_id = br.ReadUe(65535);
  if (sps->pic_order_cnt_type == 0) {
    s.pic_order_cnt_lsb = br.ReadBits(static_cast<int32_t>(sps->log2_max_pic_order_cnt_lsb_minus4) + 4);
    if (pps->bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag)
      s.delta_pic_order_cnt_bottom = br.ReadSe();
  }
  if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    s.delta_pic_order_cnt[0] = br.ReadSe();
    if (pps->bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) s.delta_pic_order_cnt[1] = br.ReadSe();
  }
  if (pps->redundant_pic_cnt_present_flag) s.redundant_pic_cnt = br.ReadUe(127);
  // Type 3 (SP) is predicted like P and shares its syntax. Types 2 and 4 are intra and have
  // neither reference counts nor list changes.
  const bool isB = s.slice_type == 1, isP = s.slice_type == 0 || s.slice_type == 3;
  // Enhancement quality layers inherit these from their base quality layer.
  const bool q0 = s.nal.quality_id == 0;
  if (q0 && isB) s.direct_spatial_mv_pred_flag = static_cast<uint8_t>(br.ReadBit());
  // The PPS defaults are preset for every slice and replaced only by an explicit override.
  s.num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
  s.num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
  if (q0 && (isP || isB)) {
    s.num_ref_idx_active_override_flag = static_cast<uint8_t>(br.ReadBit());
    if (s.num_ref_idx_active_override_flag) {
      s.num_ref_idx_l0_active_minus1 = br.ReadUe(31);
      if (isB) s.num_ref_idx_l1_active_minus1 = br.ReadUe(31);
    }
  }
  // ref_pic_list_modification()
  if (q0 && s.slice_type != 2 && s.slice_type != 4) {
    for (int list = 0; list < (isB ? 2 : 1); ++list) {
      uint8_t flag = static_cast<uint8_t>(br.ReadBit());
      RefListModification* mods = list ? s.modL1 : s.modL0;
      int32_t count = 0;
      if (flag) {
        while (!br.error) {
          uint32_t idc = br.ReadUe(5);
          // 3 closes the list and carries no value. The checks after it limit the stored commands
          // to 32; unlike surplus marking commands, a further one rejects the slice.
          if (idc == 3 || br.error) break;
          if (idc > 5 || count >= 32) return kErrBitstream;
          mods[count].idc = idc;
          mods[count].value = br.ReadUe(idc < 2 ? 131071u : 31u);
          ++count;
        }
      }
      if (list) {
        s.ref_pic_list_modification_flag_l1 = flag;
        s.modL1Count = count;
      } else {
        s.ref_pic_list_modification_flag_l0 = flag;
        s.modL0Count = count;
      }
    }
  }
  // pred_weight_table()
  const bool weights = q0 && ((pps->weighted_pred_flag && isP) || (pps->weighted_bipred_idc == 1 && isB));
  // With inter-layer prediction the slice may take the weights of its base layer; the flag then
  // says so and no table follows. Without it the table is always coded.
  if (weights && !s.nal.no_inter_layer_pred_flag) s.svc.base_pred_weight_table_flag = static_cast<uint8_t>(br.ReadBit());
  if (weights && (s.nal.no_inter_layer_pred_flag || !s.svc.base_pred_weight_table_flag)) {
    s.luma_log2_weight_denom = br.ReadUe(7);
    if (sps->ChromaArrayType() != 0) s.chroma_log2_weight_denom = br.ReadUe(7);
    for (int list = 0; list < (isB ? 2 : 1) && !br.error; ++list) {
      uint32_t n = list ? s.num_ref_idx_l1_active_minus1 : s.num_ref_idx_l0_active_minus1;
      for (uint32_t i = 0; i <= n && !br.error; ++i) {
        // An entry without explicit weights gets unit gain and offset 0: with a denominator of 5
        // the weight is 32, which the later shift by 5 cancels.
        int16_t lw = static_cast<int16_t>(1 << s.luma_log2_weight_denom), lo = 0;
        int16_t cw[2] = {static_cast<int16_t>(1 << s.chroma_log2_weight_denom),
                         static_cast<int16_t>(1 << s.chroma_log2_weight_denom)};
        int16_t co[2] = {0, 0};
        uint8_t lf = static_cast<uint8_t>(br.ReadBit()), cf = 0;
        if (lf) {
          int32_t w = br.ReadSe(), o = br.ReadSe();
          if (w < -128 || w > 127 || o < -128 || o > 127) return kErrBitstream;
          lw = static_cast<int16_t>(w);
          lo = static_cast<int16_t>(o);
        }
        if (sps->ChromaArrayType() != 0) {
          cf = static_cast<uint8_t>(br.ReadBit());
          if (cf)
            for (int c = 0; c < 2; ++c) {
              int32_t w = br.ReadSe(), o = br.ReadSe();
              if (w < -128 || w > 127 || o < -128 || o > 127) return kErrBitstream;
              cw[c] = static_cast<int16_t>(w);
              co[c] = static_cast<int16_t>(o);
            }
        }
        // Weights of list 1 are read to keep the reader in step, but only those of list 0 are
        // stored.
        if (list == 0) {
          s.lumaWeightFlag[i] = lf;
          s.lumaWeight[i] = lw;
          s.lumaOffset[i] = lo;
          s.chromaWeightFlag[i] = cf;
          for (int c = 0; c < 2; ++c) {
            s.chromaWeight[i][c] = cw[c];
            s.chromaOffset[i][c] = co[c];
          }
        }
      }
    }
  }
  // dec_ref_pic_marking()
  if (q0 && s.nal.nal_ref_idc != 0) {
    // IDR slices carry two flags, other reference slices an optional command list. Without
    // commands the count stays 0.
    if (s.IdrPicFlag) {
      s.no_output_of_prior_pics_flag = static_cast<uint8_t>(br.ReadBit());
      s.long_term_reference_flag = static_cast<uint8_t>(br.ReadBit());
    } else {
      s.adaptive_ref_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadBit());
      if (s.adaptive_ref_pic_marking_mode_flag) ReadMarkingCommands(br, s.mmco, &s.mmcoCount);
    }
    if (!sps->svc.slice_header_restriction_flag) {
      s.svc.store_ref_base_pic_flag = static_cast<uint8_t>(br.ReadBit());
      if ((s.nal.use_ref_base_pic_flag || s.svc.store_ref_base_pic_flag) && !s.nal.idr_flag) {
        s.svc.adaptive_ref_base_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadBit());
        if (s.svc.adaptive_ref_base_pic_marking_mode_flag)
          ReadMarkingCommands(br, s.svc.baseMmco, &s.svc.baseMmcoCount);
      }
    }
  }
  // Intra slices have no choice of CABAC initialisation table, so the index is present only for
  // predicted ones.
  if (pps->entropy_coding_mode_flag && s.slice_type != 2 && s.slice_type != 4) s.cabac_init_idc = br.ReadUe(2);
  s.slice_qp_delta = br.ReadSe();
  if (s.slice_type == 3 || s.slice_type == 4) {
    if (s.slice_type == 3) s.sp_for_switch_flag = static_cast<uint8_t>(br.ReadBit());
    s.slice_qs_delta = br.ReadSe();
  }
  if (pps->deblocking_filter_control_present_flag) {
    s.disable_deblocking_filter_idc = br.ReadUe(2);
    // With the filter disabled (1) the offsets are not coded and stay 0, which passes the range
    // check below.
    if (s.disable_deblocking_filter_idc != 1) {
      s.slice_alpha_c0_offset_div2 = br.ReadSe();
      s.slice_beta_offset_div2 = br.ReadSe();
    }
  }
  // The slice qp adds up the base, the PPS and the slice: 26 + 2 - 4 = 24. The sum is checked, not
  // the parts, because either part may be large while the sum is valid.
  int32_t qp = 26 + pps->pic_init_qp_minus26 + s.slice_qp_delta;
  if (br.error || qp < 0 || qp > 51 || s.slice_alpha_c0_offset_div2 < -6 || s.slice_alpha_c0_offset_div2 > 6 ||
      s.slice_beta_offset_div2 < -6 || s.slice_beta_offset_div2 > 6)
    return kErrBitstream;
  if (pps->num_slice_groups_minus1 > 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) {
    // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) bits.
    const uint32_t rate = pps->slice_group_change_rate_minus1 + 1;
    const uint32_t units = static_cast<uint32_t>(sps->WidthMbs() * sps->HeightMapUnits());
    // Rounding the quotient up does not change the bit count, as powers of two are whole numbers:
    // 99 units at rate 10 give 10 + 1 = 11, hence 4 bits.
    const uint32_t n = (units + rate - 1) / rate + 1;
    int32_t bits = 0;
    while ((1u << bits) < n) ++bits;
    s.slice_group_change_cycle = br.ReadBits(bits);
  }
  // Type 20 units with the multiview form of the header skip this part; their record keeps zeros
  // in the SVC fields, apart from what was read above.
  if (s.nal.nal_unit_type == 20 && s.nal.svc_extension_flag) {
    SvcSliceExtension& x = s.svc;
    const SvcSeqExtension& sx = sps->svc;
    if (!s.nal.no_inter_layer_pred_flag) {
      if (q0) {
        x.ref_layer_dq_id = br.ReadUe(127);
        if (sx.inter_layer_deblocking_filter_control_present_flag) {
          x.disable_inter_layer_deblocking_filter_idc = br.ReadUe(6);
          if (x.disable_inter_layer_deblocking_filter_idc != 1) {
            x.inter_layer_slice_alpha_c0_offset_div2 = br.ReadSe();
            x.inter_layer_slice_beta_offset_div2 = br.ReadSe();
          }
        }
        x.constrained_intra_resampling_flag = static_cast<uint8_t>(br.ReadBit());
        if (sx.extended_spatial_scalability_idc == 2) {
          if (sps->ChromaArrayType() > 0) {
            x.ref_layer_chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadBit());
            x.ref_layer_chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
          }
          x.scaled_ref_layer_left_offset = ReadOffset(br);
          x.scaled_ref_layer_top_offset = ReadOffset(br);
          x.scaled_ref_layer_right_offset = ReadOffset(br);
          x.scaled_ref_layer_bottom_offset = ReadOffset(br);
        }
      }
      x.slice_skip_flag = static_cast<uint8_t>(br.ReadBit());
      if (x.slice_skip_flag) {
        x.num_mbs_in_slice_minus1 = br.ReadUe(139263);
      } else {
        x.adaptive_base_mode_flag = static_cast<uint8_t>(br.ReadBit());
        if (!x.adaptive_base_mode_flag) x.default_base_mode_flag = static_cast<uint8_t>(br.ReadBit());
        // When base mode is the default for the slice, motion comes from the layer below and no
        // motion prediction flags are coded.
        if (!x.default_base_mode_flag) {
          x.adaptive_motion_prediction_flag = static_cast<uint8_t>(br.ReadBit());
          if (!x.adaptive_motion_prediction_flag) x.default_motion_prediction_flag = static_cast<uint8_t>(br.ReadBit());
        }
        x.adaptive_residual_prediction_flag = static_cast<uint8_t>(br.ReadBit());
        if (!x.adaptive_residual_prediction_flag)
          x.default_residual_prediction_flag = static_cast<uint8_t>(br.ReadBit());
      }
      if (sx.adaptive_tcoeff_level_prediction_flag)
        x.tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadBit());
    }
    if (!sx.slice_header_restriction_flag && !x.slice_skip_flag) {
      x.scan_idx_start = static_cast<uint8_t>(br.ReadBits(4));
      x.scan_idx_end = static_cast<uint8_t>(br.ReadBits(4));
    }
  }
  if (br.error) return kErrBitstream;
  // cabac_alignment_one_bit: CABAC slice data starts byte-aligned after
  // ones. headerBits stays at the end of the header (the slice decoder
  // rounds it up to the byte).
  if (pps->entropy_coding_mode_flag) {
    // The padding is checked on a copy so that the reader stays at the end of the header. A header
    // ending at bit 45 must be followed by three ones up to bit 48; a zero there rejects the
    // slice.
    BitReader align = br;
    while (!align.error && (align.BitPosition() & 7) != 0)
      if (align.ReadBit() != 1) return kErrBitstream;
    if (align.error) return kErrBitstream;
  }
  s.headerBits = br.BitPosition();
  *out = s;
  return kOk;
}

// Walks the buffer up to the first slice that parses and whose parameter sets are known, then
// reports picture size and qp. Parameter sets met on the way stay in the tables for later calls.
// The info pointer may be null when only that effect is wanted.
int32_t StreamParser::ParseBuffer(const uint8_t* data, int32_t length, StreamInfo* info) {
  if (!data || length < 0) return kErrArgument;
  const uint8_t* probe = nullptr;
  int32_t skip = 0;
  if (FindStartCode(data, length, &probe, &skip) != kOk) return kErrBitstream;
  int32_t pos = 0;
  while (pos < length) {
    const uint8_t* nal = nullptr;
    int32_t nalLength = 0, consumed = 0;
    if (NextNalUnit(data + pos, length - pos, &nal, &nalLength, &consumed, 1) != kOk) break;
    // Advancing by at least one byte makes sure the loop ends.
    pos += consumed > 0 ? consumed : 1;
    if (nalLength <= 0) continue;
    // Parsed from a private copy: the header rewrite must not touch the input.
    uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(nalLength)));
    if (!copy) return kErrNoMemory;
    memcpy(copy, nal, static_cast<size_t>(nalLength));
    int32_t ref = 0, type = 0, eff = 0;
    int32_t r = ParseNalUnit(copy, nalLength, &ref, &type, &eff);
    free(copy);
    if (r != kOk) {
      // A slice that does not parse (for one, its parameter sets are
      // missing) is passed over; any other damaged unit ends the walk.
      if (type == 1 || type == 2 || type == 5) continue;
      return kErrBitstream;
    }
    if (type == 1 || type == 2 || type == 5) {
      const PicParamSet* pps = GetPpsForSlice(&slice);
      const SeqParamSet* sps = GetSpsForPps(pps);
      if (pps && sps) {
        if (info) {
          int32_t w = sps->WidthMbs() * 16;
          // Map units cover two macroblock rows when fields are allowed, and a field picture has
          // half the frame's height: 34 units give 34 * 2 * 16 = 1088 lines for a frame and 544
          // for a field.
          int32_t h = sps->HeightMapUnits() * (2 - sps->frame_mbs_only_flag) / (slice.field_pic_flag + 1) * 16;
          if (sps->frame_cropping_flag) {
            int32_t cx = sps->CropUnitX() * static_cast<int32_t>(sps->frame_crop_left_offset + sps->frame_crop_right_offset);
            int32_t cy = sps->CropUnitY() * static_cast<int32_t>(sps->frame_crop_top_offset + sps->frame_crop_bottom_offset);
            // Cropping that exceeds the picture in one direction is ignored for that direction, so
            // the size does not turn negative.
            if (w >= cx) w -= cx;
            if (h >= cy) h -= cy;
          }
          info->width = w;
          info->height = h;
          info->frameNum = static_cast<int32_t>(slice.frame_num);
          info->sliceQpDelta = slice.slice_qp_delta;
          info->sliceQp = 26 + pps->pic_init_qp_minus26 + slice.slice_qp_delta;
        }
        return kOk;
      }
    }
  }
  return kErrNothing;
}

// The returned data points into the parser's own buffer and must not be freed by the caller.
// Parsing here overwrites the shared slice, headers and tables; after a return at a boundary they
// reflect the unit that opened the next access unit, not the one handed out.
int32_t StreamParser::ReadAccessUnit(FILE* file, const uint8_t** data, int32_t* length) {
  if (!file || !data || !length) return kErrArgument;
  // Reads the whole remaining file into the buffer on first use, then hands
  // out one access unit at a time (boundaries after H.264 7.4.1.2.4).
  if (!fileEof_) {
    while (true) {
      if (fileBufferSize_ - fileFill_ < 0x80000) {
        // Tested before the addition, so the 32-bit size cannot overflow.
        if (fileBufferSize_ > 0x7FFFFFFF - 0x80000) return kErrFile;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; the member must still point to it for the destructor.
        uint8_t* grown = static_cast<uint8_t*>(realloc(fileBuffer_, static_cast<size_t>(fileBufferSize_) + 0x80000));
        if (!grown) return kErrFile;
        fileBuffer_ = grown;
        fileBufferSize_ += 0x80000;
      }
      size_t n = fread(fileBuffer_ + fileFill_, 1, static_cast<size_t>(fileBufferSize_ - fileFill_), file);
      if (n == 0) break;
      fileFill_ += static_cast<int32_t>(n);
    }
    // From here on the file argument is not read again and the buffer no longer grows, so units
    // handed out earlier keep their addresses.
    fileEof_ = true;
  }
  if (scanPos_ >= fileFill_) return kErrNothing;
  const int32_t start = scanPos_;
  int32_t pos = start;
  bool haveSlice = false;
  // Comparison starts afresh on each call. The unit at the boundary is parsed a second time by the
  // next call and becomes its first slice.
  SliceRecord prev;
  memset(&prev, 0, sizeof(prev));
  while (pos < fileFill_) {
    const uint8_t* nal = nullptr;
    int32_t nalLength = 0, consumed = 0;
    if (NextNalUnit(fileBuffer_ + pos, fileFill_ - pos, &nal, &nalLength, &consumed, 1) != kOk) {
      pos = fileFill_;
      break;
    }
    const int32_t unitStart = pos;
    const int32_t next = pos + (consumed > 0 ? consumed : 1);
    if (nalLength > 0) {
      int32_t ref = 0, type = 0, eff = 0;
      uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(nalLength)));
      if (!copy) return kErrFile;
      memcpy(copy, nal, static_cast<size_t>(nalLength));
      int32_t r = ParseNalUnit(copy, nalLength, &ref, &type, &eff);
      free(copy);
      // A unit that does not parse cannot open an access unit; its bytes stay with the one being
      // collected.
      if (r == kOk) {
        bool boundary = false;
        if (type == 1 || type == 2 || type == 5 || type == 20) {
          if (haveSlice) {
            const SliceRecord& a = prev;
            const SliceRecord& b = slice;
            // Slices of one picture agree in these fields, so a single difference marks a new one.
            // For the reference idc only zero against nonzero counts. Layer ids take part too, so
            // a slice from another layer also starts a new unit.
            boundary = a.pic_parameter_set_id != b.pic_parameter_set_id || a.frame_num != b.frame_num ||
                       a.field_pic_flag != b.field_pic_flag || a.bottom_field_flag != b.bottom_field_flag ||
                       (a.nal.nal_ref_idc == 0) != (b.nal.nal_ref_idc == 0) || a.IdrPicFlag != b.IdrPicFlag ||
                       a.idr_pic_id != b.idr_pic_id || a.nal.dependency_id != b.nal.dependency_id ||
                       a.nal.quality_id != b.nal.quality_id || a.pic_order_cnt_lsb != b.pic_order_cnt_lsb ||
                       a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom ||
                       a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] ||
                       a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1];
          }
          if (!boundary) {
            prev = slice;
            haveSlice = true;
          }
        } else if ((type >= 6 && type <= 11) || type == 15) {
          // Parameter sets, SEI, delimiters and end markers come before the slices of their
          // picture. Ahead of the first slice they belong to the current access unit; after one
          // they open the next.
          boundary = haveSlice;
        }
        if (boundary && unitStart > start) {
          // The scan resumes at the start code of the opening unit, including its leading zeros,
          // so consecutive results join without a gap.
          scanPos_ = unitStart;
          *data = fileBuffer_ + start;
          *length = unitStart - start;
          return kOk;
        }
      }
    }
    pos = next;
  }
  // The last access unit has no successor to close it and takes the rest of the buffer, including
  // trailing bytes without a start code. The next call then returns kErrNothing.
  scanPos_ = fileFill_;
  if (fileFill_ - start <= 0) return kErrNothing;
  *data = fileBuffer_ + start;
  *length = fileFill_ - start;
  return kOk;
}

}  // namespace TLXVC
