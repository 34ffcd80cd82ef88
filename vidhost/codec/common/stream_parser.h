// TLXVC::StreamParser: NAL-level reader of H.264 Annex B streams. It owns the
// parameter-set stores (filled only by sets that parse completely), the last
// slice header, prefix record and SEI records. Codec type 1 of the factory;
// the decoder embeds one and feeds it NAL units that are already free of
// emulation-prevention bytes. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/common/bit_reader.h"
#include "codec/common/param_sets.h"

namespace TLXVC {

struct StreamInfo {
  int32_t width;
  int32_t height;
  int32_t frameNum;
  int32_t sliceQpDelta;
  int32_t sliceQp;
};

// Start-code scanning over raw Annex B bytes (see the .cpp for details).
int32_t FindStartCode(const uint8_t* data, int32_t length, const uint8_t** payload, int32_t* count);
int32_t FindNalEnd(const uint8_t* data, int32_t length, int32_t* count, int32_t atEnd);
int32_t NextNalUnit(const uint8_t* data, int32_t length, const uint8_t** nal, int32_t* nalLength, int32_t* consumed,
                    int32_t atEnd);

class StreamParser {
 public:
  static constexpr int32_t kMaxSps = 32;
  static constexpr int32_t kMaxPps = 256;
  static constexpr int32_t kMaxSei = 256;

  StreamParser();
  virtual ~StreamParser();
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;

  // Parses every NAL unit of an Annex B buffer; fills info from the first
  // slice whose parameter sets are known: 0, -2 (no such slice) or -4.
  virtual int32_t ParseBuffer(const uint8_t* data, int32_t length, StreamInfo* info);
  // Next access unit of a file (start codes included); valid until the next
  // call: 0, -2 at the end, -11 when the file cannot be read or buffered.
  virtual int32_t ReadAccessUnit(FILE* file, const uint8_t** data, int32_t* length);

  // One NAL unit (header byte first): header, then the unit's parser.
  // A nonzero nal_ref_idc is reported (and rewritten in nal[0]) as 3.
  int32_t ParseNalUnit(uint8_t* nal, int32_t length, int32_t* refIdc, int32_t* type, int32_t* effectiveType);
  int32_t ParseNalHeaderOnly(uint8_t* nal, int32_t length, int32_t* refIdc, int32_t* type, int32_t* effectiveType);

  const SeiRecord* GetSeiRecord(int32_t index) const { return index >= 0 && index < seiCount ? &seiRecords[index] : nullptr; }
  void ClearSeiRecords() { seiCount = 0; }
  const PicParamSet* GetPpsForSlice(const SliceRecord* s) const {
    return s && s->pic_parameter_set_id < static_cast<uint32_t>(kMaxPps) ? ppsTable[s->pic_parameter_set_id] : nullptr;
  }
  const SeqParamSet* GetSpsForPps(const PicParamSet* p) const {
    return p && p->seq_parameter_set_id < static_cast<uint32_t>(kMaxSps) ? spsTable[p->seq_parameter_set_id] : nullptr;
  }
  const SeqParamSet* GetSpsForSlice(const SliceRecord* s) const;

  SeqParamSet* spsTable[kMaxSps];
  PicParamSet* ppsTable[kMaxPps];
  SliceRecord slice;
  NalHeader nalHeader;
  SeqParamSet* subsetSpsTable[kMaxSps];
  PrefixRecord prefix;
  SeiRecord seiRecords[kMaxSei];
  int32_t seiCount;
  uint8_t dropEmulation;

 private:
  int32_t ParseHeader(BitReader& br);
  int32_t ParseSps(BitReader& br, bool subset);
  int32_t ParsePps(BitReader& br);
  int32_t ParseSei(BitReader& br);
  int32_t ParsePrefix(BitReader& br);
  int32_t ParseSliceHeader(BitReader& br, SliceRecord* out);

  // File reader state (kept in the object).
  uint8_t* fileBuffer_;
  int32_t fileBufferSize_;
  int32_t fileFill_;
  int32_t scanPos_;
  bool fileEof_;
};

}  // namespace TLXVC
