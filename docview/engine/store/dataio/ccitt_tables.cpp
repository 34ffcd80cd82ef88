/*
 * Turns the fax code words, written as strings of 0 and 1, into the tables that CodeTable::lookup
 * reads. Builder spreads each word over all the indexes that begin with it, so a lookup needs no
 * search: words of up to 8 bits fill the first level, and longer ones share a 32-entry group for
 * each 8-bit prefix. buildRunTable joins one colour's words with those common to both colours,
 * while modeTable builds the 2-D modes. The position of a word in its array decides its symbol, so
 * the order of the run arrays must not change.
 */
#include "engine/store/dataio/ccitt_tables.h"

#include <cstring>

namespace lumora {
namespace dataio {
namespace ccitt {

namespace {

// Pairs a code word with its symbol for the mode table, where the symbol cannot be taken from the
// position in the array.
struct Code {
  const char* bits;
  uint8_t symbol;
};

// Terminating codes, runs 0..63.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",
    "1111",     "10011",    "10100",    "00111",    "01000",    "001000",   "000011",
    "110100",   "110101",   "101010",   "101011",   "0100111",  "0001100",  "0001000",
    "0010111",  "0000011",  "0000100",  "0101000",  "0101011",  "0010011",  "0100100",
    "0011000",  "00000010", "00000011", "00011010", "00011011", "00010010", "00010011",
    "00010100", "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
    "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
    "00110100",
};

// As with the white words, the index is the run length: entry 2, "11", is a run of two black
// pixels.
const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Make-up codes of runs 64..1728 in steps of 64.
const char* const kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

// Entry i stands for a run of 64 * (i + 1) pixels, so entry 0 is 64 and entry 26 is 1728.
const char* const kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Make-up codes of runs 1792..2560, shared by both colours.
const char* const kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Eleven zeros and a 1. The run tables and the mode table both hold it, so that it is recognised
// wherever a code may start.
const char kEndOfLine[] = "000000000001";
const char kRunExtensionCode[] = "000000001111";  // uncompressed mode, 1-D

// Symbols 0 to 6 are the vertical modes with the offset raised by 3: "1" is symbol 3, offset 0,
// and "0000010" is symbol 0, offset -3.
const Code kModeCodes[] = {
    {"0000010", 0},  {"000010", 1}, {"010", 2},     {"1", 3},
    {"011", 4},      {"000011", 5}, {"0000011", 6}, {"0001", kModePass},
    {"001", kModeHorizontal},       {kEndOfLine, kModeEndOfLine},
    {"0000001111", kModeExtension},
};

class Builder {
 public:
  // CodeTable has no initialisers, so all four arrays are filled here. Indexes that no later add
  // covers keep the invalid symbol, with a length of 1.
  Builder(CodeTable* t, uint8_t invalid) : t_(t) {
    std::memset(t->symbol, invalid, sizeof t->symbol);
    std::memset(t->length, 1, sizeof t->length);
    std::memset(t->symbol2, invalid, sizeof t->symbol2);
    std::memset(t->length2, 1, sizeof t->length2);
  }

  // The text must hold only 0 and 1 and be at most 13 long, and no word may be the start of
  // another, or one would overwrite the other's entries. A short word fills a range of the first
  // level: "1011" is 11, shifted to 176, and takes 176 to 191, whatever the 4 bits after it are.
  void add(const char* text, uint8_t symbol) {
    uint32_t len = static_cast<uint32_t>(std::strlen(text));
    uint32_t bits = 0;
    for (uint32_t i = 0; i < len; ++i) bits = bits << 1 | static_cast<uint32_t>(text[i] - '0');
    if (len <= 8) {
      uint32_t first = bits << (8 - len);
      for (uint32_t i = 0; i < (1u << (8 - len)); ++i) {
        t_->symbol[first + i] = symbol;
        t_->length[first + i] = static_cast<uint8_t>(len);
      }
      return;
    }
    uint32_t prefix = bits >> (len - 8);
    // Any symbol below kGroupBase, normally the invalid one, means that this prefix has no group
    // yet. "010011000" and "010011001" share prefix 76: the first opens the group and fills its
    // entries 0 to 15, the second finds it and fills 16 to 31. The distinct prefixes of long words
    // must not exceed kMaxGroups.
    uint32_t s = t_->symbol[prefix];
    if (s < kGroupBase) {
      s = kGroupBase + groups_++;
      t_->symbol[prefix] = static_cast<uint8_t>(s);
      t_->length[prefix] = 8;
    }
    uint32_t rest = len - 8;  // 1..5 bits below the prefix
    uint32_t first = (s - kGroupBase) * 32u + ((bits & ((1u << rest) - 1)) << (5 - rest));
    for (uint32_t i = 0; i < (1u << (5 - rest)); ++i) {
      t_->symbol2[first + i] = symbol;
      t_->length2[first + i] = static_cast<uint8_t>(len);
    }
  }

 private:
  CodeTable* t_;
  uint32_t groups_ = 0;
};

// Symbols 0 to 63 are the run lengths themselves. The colour's own make-up words take 64 to 90 and
// the shared ones 91 to 103, which keeps one formula for both: 64 * (91 - 63) = 1792 and 64 * (103
// - 63) = 2560.
CodeTable buildRunTable(const char* const* terminating, const char* const* makeUp) {
  CodeTable t;
  Builder b(&t, kRunInvalid);
  for (uint8_t i = 0; i < 64; ++i) b.add(terminating[i], i);
  for (uint8_t i = 0; i < 27; ++i) b.add(makeUp[i], static_cast<uint8_t>(kRunMakeUpFirst + i));
  for (uint8_t i = 0; i < 13; ++i)
    b.add(kExtendedMakeUp[i], static_cast<uint8_t>(kRunMakeUpFirst + 27 + i));
  b.add(kEndOfLine, kRunEndOfLine);
  b.add(kRunExtensionCode, kRunExtension);
  return t;
}

}  // namespace

// The table lives until the program ends, so filters may keep its address for as long as they
// exist.
const CodeTable& whiteTable() {
  static const CodeTable t = buildRunTable(kWhiteTerminating, kWhiteMakeUp);
  return t;
}

const CodeTable& blackTable() {
  static const CodeTable t = buildRunTable(kBlackTerminating, kBlackMakeUp);
  return t;
}

const CodeTable& modeTable() {
  static const CodeTable t = [] {
    CodeTable m;
    Builder b(&m, kModeInvalid);
    for (const Code& c : kModeCodes) b.add(c.bits, c.symbol);
    return m;
  }();
  return t;
}

// Indexed by the byte's value: 0x13 is 00010011 and gives 3. The entry of 8 for a zero byte tells
// callers to go on counting in the next byte.
const uint8_t kLeadingZeros[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

}  // namespace ccitt
}  // namespace dataio
}  // namespace lumora
