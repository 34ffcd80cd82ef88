/*
 * Decodes a bitmap row by row as differences from the row above. init turns the bit-string tables
 * into binary trees, readCode walks one of them bit by bit, and readRun adds codes up into run
 * lengths. decode holds a row as a list of columns where the colour changes, derives it from the
 * previous row's list, paints the black runs with fillRun and swaps the two lists. init has to run
 * before decode, and release gives the trees back.
 */
#include "jbig2/mmr.h"

#include <cstring>

#include "jbig2/memory.h"

namespace jbig2 {

namespace {

// bits is a string of '0' and '1' characters in reading order; value is stored in the leaf that
// the string leads to.
struct Code {
  const char* bits;
  int16_t value;
};

// Mode codes: 0 pass, 1 horizontal, 2..8 vertical (a1 - b1 = value - 5),
// 9 end of facsimile block.
const Code kModeCodes[] = {
    {"0001", 0},    {"001", 1},    {"0000010", 2}, {"000010", 3}, {"010", 4},
    {"1", 5},       {"011", 6},    {"000011", 7},  {"0000011", 8},
    {"000000000001000000000001", 9},
};

// Runs 0..63 (terminating) then 64..1728 (make-up), index = position.
const char* const kWhiteCodes[91] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

const char* const kBlackCodes[91] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Extended make-up codes of runs 1792..2560, common to both colours.
const char* const kExtendedCodes[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Grows a binary tree in a fixed array: node 0 is the root, children are array indices and -1
// means no child. The array never moves, so the child reference in add stays valid while a node is
// appended.
class TreeBuilder {
 public:
  explicit TreeBuilder(MmrTree& t, uint32_t capacity) : t_(t), capacity_(capacity) {
    t_.nodes = static_cast<MmrNode*>(allocate(sizeof(MmrNode) * capacity));
    t_.count = 1;
    t_.nodes[0] = {-1, -1, -1};
  }
  bool add(const char* bits, int16_t value) {
    uint32_t n = 0;
    for (const char* p = bits; *p; ++p) {
      if (t_.nodes[n].value >= 0) return false;  // would extend a leaf
      int16_t& child = *p == '1' ? t_.nodes[n].child1 : t_.nodes[n].child0;
      if (child < 0) {
        if (t_.count >= capacity_) return false;
        t_.nodes[t_.count] = {-1, -1, -1};
        child = int16_t(t_.count++);
      }
      n = uint32_t(child);
    }
    // The end node must be unused and childless: a value means a duplicate code, a child means
    // that this code is the start of a longer one.
    if (t_.nodes[n].value >= 0 || t_.nodes[n].child0 >= 0 || t_.nodes[n].child1 >= 0) return false;
    t_.nodes[n].value = value;
    return true;
  }

 private:
  MmrTree& t_;
  uint32_t capacity_;
};

bool buildRunTree(MmrTree& tree, const char* const* codes) {
  // Enough for the worst case: 104 codes of at most 13 bits need at most 1352 nodes besides the
  // root.
  TreeBuilder b(tree, 1400);
  for (int i = 0; i < 91; ++i)
    if (!b.add(codes[i], int16_t(i))) return false;
  for (int i = 0; i < 13; ++i)
    if (!b.add(kExtendedCodes[i], int16_t(91 + i))) return false;
  return true;
}

// Index 66 gives 64 * 3 = 192, index 90 gives 1728, and index 91, the first extended code,
// continues at 1792.
inline uint32_t runOf(int index) {
  if (index < 64) return uint32_t(index);
  return 64u * uint32_t(index - 63);  // 64..1728, then 1792..2560
}

}  // namespace

int MmrDecoder::init(ByteReader* r) {
  reader = r;
  {
    TreeBuilder b(mode, 64);
    for (const Code& c : kModeCodes)
      if (!b.add(c.bits, c.value)) mode.count = 0;
  }
  // A count of 0 marks a failed build; readCode refuses such a tree before touching a node.
  if (!buildRunTree(white, kWhiteCodes)) white.count = 0;
  if (!buildRunTree(black, kBlackCodes)) black.count = 0;
  return 0;
}

void MmrDecoder::release() {
  jbig2::release(mode.nodes);
  jbig2::release(white.nodes);
  jbig2::release(black.nodes);
  mode = white = black = MmrTree();
}

int MmrDecoder::readCode(const MmrTree& tree) {
  if (tree.count == 0) throwDataError(1);
  uint32_t n = 0;
  for (;;) {
    int16_t next = reader->readBit() ? tree.nodes[n].child1 : tree.nodes[n].child0;
    // No code starts with the bits read so far; kind 1 raises code 2.
    if (next < 0) throwDataError(1);
    n = uint32_t(next);
    if (tree.nodes[n].value >= 0) return tree.nodes[n].value;
  }
}

// Sums make-up codes until a terminating code below 64 ends the run: 200 pixels arrive as index 66
// (192) and then index 8.
uint32_t MmrDecoder::readRun(const MmrTree& tree) {
  uint32_t run = 0;
  for (;;) {
    int code = readCode(tree);
    uint32_t r = runOf(code);
    // A run longer than any row is clamped; it cannot place pixels anyway.
    run = run + r > 0x40000000u ? 0x40000000u : run + r;
    if (code < 64) return run;
  }
}

void MmrDecoder::fillRun(Bitmap* bm, uint32_t x, uint32_t y, uint32_t count) {
  // An empty run must leave here, as end - 1 would fall before x and wrap around at column 0.
  if (count == 0) return;
  uint8_t* r = bm->row(y);
  uint32_t end = x + count;  // exclusive
  uint32_t first = x >> 3, last = (end - 1) >> 3;
  // Tests the last byte to be touched against the whole pixel block before anything is written.
  if (size_t(r - bm->block) + last >= bm->blockSize) throwCorruptData();
  // The leftmost pixel is the high bit. For x = 5 and count = 6, pixels 5 to 10 are set: lead is
  // 0x07 in byte 0 and tail is 0xE0 in byte 1.
  uint8_t lead = uint8_t(0xFF >> (x & 7));
  uint8_t tail = uint8_t(0xFF << (7 - ((end - 1) & 7)));
  if (first == last) {
    r[first] |= uint8_t(lead & tail);
    return;
  }
  r[first] |= lead;
  if (last > first + 1) std::memset(r + first + 1, 0xFF, last - first - 1);
  r[last] |= tail;
}

int MmrDecoder::decode(Bitmap* bm, int requireEndBlock) {
  const uint32_t w = bm->width, h = bm->height;
  // Keeps w + 8 from wrapping and W within int32_t.
  if (w > 0x7FFFFFF0u) return 3;
  uint32_t cap = w + 8;
  // An error raised while reading codes skips the releases at the end; both arrays then stay
  // listed in the scope, which frees them.
  auto* refLine = static_cast<int32_t*>(allocateZeroed(cap, 4));
  auto* curLine = static_cast<int32_t*>(allocateZeroed(cap, 4));
  if (!refLine || !curLine) {
    jbig2::release(refLine);
    jbig2::release(curLine);
    return 3;
  }
  const int32_t W = int32_t(w);
  // Changing elements: even indices are changes to black, odd ones to white,
  // strictly increasing, terminated by W three times.
  uint32_t refCount = 0;
  refLine[0] = refLine[1] = refLine[2] = W;
  int result = 0;
  bool ended = false;
  for (uint32_t y = 0; y < h && !ended; ++y) {
    uint32_t curCount = 0;
    // Lies before the first pixel, so that a reference change at column 0 still counts as right of
    // a0.
    int32_t a0 = -1;
    uint32_t color = 0;
    uint32_t bi = 0;
    // Appends a changing element. The parity of its index is its colour, so curCount & 1 equals
    // color after each complete code; cancelling a pair keeps this true.
    auto record = [&](int32_t pos) -> bool {
      if (curCount > 0 && curLine[curCount - 1] == pos) {
        --curCount;  // two changes at one place cancel
        return true;
      }
      // Leaves three slots after the last element for the terminators written at the end of the
      // row.
      if (curCount + 4 > cap) return false;
      curLine[curCount++] = pos;
      return true;
    };
    while (a0 < W) {
      // b1: first change right of a0 to the colour opposite a0's; b2 next.
      bi = bi >= 2 ? bi - 2 : 0;
      // Even indices serve a white a0, odd ones a black a0. The step back is needed because a0 can
      // land left of the old b1: with reference changes 4, 9, 10 and a white a0 at 5, b1 is 10
      // (index 2); mode 2 puts a black a0 at 7, whose b1 is 9 (index 1).
      if ((bi & 1) != color) ++bi;
      while (bi < refCount && refLine[bi] <= a0) bi += 2;
      int32_t b1 = bi < refCount ? refLine[bi] : W;
      int32_t b2 = bi + 1 < refCount ? refLine[bi + 1] : W;
      // The local mode hides the tree of the same name, hence this->mode.
      int mode = readCode(this->mode);
      const int32_t start = a0 < 0 ? 0 : a0;
      if (mode == 9) {
        ended = true;
        break;
      }
      // Pass mode: the current run continues below b2, so no change is recorded and the colour
      // stays.
      if (mode == 0) {
        a0 = b2;
      } else if (mode == 1) {
        uint32_t run1 = readRun(color ? black : white);
        uint32_t run2 = readRun(color ? white : black);
        // Needs 64 bits, because start plus two runs of up to 0x40000000 can exceed int32_t.
        int64_t a1 = int64_t(start) + run1, a2 = a1 + run2;
        if (a1 > W) a1 = W;
        if (a2 > W) a2 = W;
        if (!record(int32_t(a1)) || !record(int32_t(a2))) {
          result = 15;
          break;
        }
        a0 = int32_t(a2);
      } else {
        // With b1 = 12, mode 6 gives a1 = 13. The clamp to start keeps positions from moving
        // backwards, which the ordered list relies on.
        int32_t a1 = b1 + (mode - 5);
        if (a1 < start) a1 = start;
        if (a1 > W) a1 = W;
        if (!record(a1)) {
          result = 15;
          break;
        }
        a0 = a1;
        color ^= 1;
      }
    }
    // Paint the black runs of the row from its changing elements.
    for (uint32_t i = 0; i < curCount; i += 2) {
      // With an odd count the last black run has no closing change and extends to the row's end.
      int32_t s = curLine[i], e = i + 1 < curCount ? curLine[i + 1] : W;
      if (s < 0) s = 0;
      if (e > W) e = W;
      if (e > s) fillRun(bm, uint32_t(s), y, uint32_t(e - s));
    }
    if (result != 0 || ended) break;
    // Drop a trailing change at W (not a real change) and swap lines.
    while (curCount > 0 && curLine[curCount - 1] >= W) --curCount;
    curLine[curCount] = curLine[curCount + 1] = curLine[curCount + 2] = W;
    // The old reference array becomes scratch space for the next row, which starts again at
    // curCount 0.
    int32_t* t = refLine;
    refLine = curLine;
    curLine = t;
    refCount = curCount;
  }
  // An end block already met inside the rows satisfies the request, so another is not read. Here
  // mode is the tree again.
  if (result == 0 && requireEndBlock && !ended) {
    if (readCode(mode) != 9) result = 13;
  }
  reader->bitPosition = 8;
  jbig2::release(refLine);
  jbig2::release(curLine);
  return result;
}

}  // namespace jbig2
