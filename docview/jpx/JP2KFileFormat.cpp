/*
 * Walks the boxes of a JP2 or JPX file and collects colour, palette, channel, resolution and
 * metadata records in a JP2KFileFormat, leaving the data manager at the start of the code stream.
 * JP2KReadBoxes() reads the top level and passes superboxes to readers that count down the bytes
 * left in them. Blocks are mostly hung on the JP2KFileFormat before they are filled, so its
 * destructor frees them after a failure too. Success is the code 23, not 0.
 */
#include "jpx/JP2KFileFormat.h"

#include <cmath>

namespace {

// Packs four characters as they stand in the file, first one highest, to compare with a big-endian
// type: 'jp2h' is 0x6A703268. Being constexpr, it can serve as a case label.
constexpr uint32_t Box(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d);
}

struct BoxHeader {
  uint32_t type = 0;
  int64_t length = 0;  // whole box, 0 = to the end
  int32_t header = 8;
  // For length 0 this is negative (0 - 8), so callers deal with a box that runs to the end before
  // they use it.
  int64_t Content() const { return length - header; }
};

int32_t ReadHeader(JP2KDecDataMgr& dm, BoxHeader& b) {
  if (dm.Require(8) != 0) return 25;
  b.length = dm.ReadBigEndian(4);
  b.type = dm.ReadBigEndian(4);
  b.header = 8;
  // A length of 1 announces a 64-bit length after the type, which makes the header 16 bytes long.
  if (b.length == 1) {
    if (dm.Require(8) != 0) return 25;
    uint32_t hi = dm.ReadBigEndian(4);
    uint32_t lo = dm.ReadBigEndian(4);
    if (hi != 0) return 25;  // boxes of 4 GB or more are not supported
    b.length = lo;
    b.header = 16;
  }
  // The length includes the header, so a smaller nonzero value would give a negative content size.
  if (b.length != 0 && b.length < b.header) return 25;
  return 0;
}

int32_t SkipContent(JP2KDecDataMgr& dm, const BoxHeader& b) {
  // This refuses length 0 as well, since a box without a stated end cannot be stepped over.
  if (b.length < b.header) return 26;
  return dm.Skip(b.Content()) ? 0 : 26;
}

// A box content is read through a bounded view: Need(n) checks both the
// declared content and the buffered data.
class Content {
 public:
  Content(JP2KDecDataMgr& dm, int64_t length) : dm_(dm), left_(length) {}
  bool Need(int64_t n) {
    // The limit to 31 bits precedes the cast to the data manager's 32-bit count. A request beyond
    // the window's capacity also fails, so long contents go through ReadBlob().
    if (n < 0 || n > left_ || n > 0x7FFFFFFF) return false;
    return dm_.Require(static_cast<int32_t>(n)) == 0;
  }
  // Counts down without checking; callers ask Need() first.
  uint32_t Read(int32_t n) {
    left_ -= n;
    return dm_.ReadBigEndian(n);
  }
  int64_t Left() const { return left_; }
  bool SkipRest() {
    bool ok = left_ <= 0 || dm_.Skip(left_);
    left_ = 0;
    return ok;
  }
  // Reads n bytes into a new block; false when fewer come.
  bool ReadBlob(int64_t n, uint8_t*& out) {
    if (n < 0 || n > left_) return false;
    // Collected in a growing buffer first, so the final block is allocated after all n bytes have
    // arrived and not on the strength of the declared length.
    JVec<uint8_t> tmp;
    int64_t got = dm_.ReadInto(tmp, n);
    left_ -= got;
    if (got != n) return false;
    out = static_cast<uint8_t*>(JP2KMemAlloc(n));
    JP2KMemCopy(out, tmp.data(), n);
    return true;
  }

 private:
  JP2KDecDataMgr& dm_;
  int64_t left_;
};

// Appends one colour specification to the list, in file order. The node is linked in before its
// fields are read, so a return halfway leaves it to the destructor.
int32_t ReadColr(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  Content c(dm, b.Content());
  if (!c.Need(3)) return 26;
  JP2KColorSpec* colr = static_cast<JP2KColorSpec*>(JP2KMemCalloc(1, sizeof(JP2KColorSpec)));
  JP2KColorSpec** tail = &ff.colourSpecList.first;
  while (*tail) tail = &(*tail)->next;
  *tail = colr;
  ++ff.colourSpecList.count;
  colr->METH = static_cast<int32_t>(c.Read(1));
  // The precedence is a signed byte: 0xFF becomes -1.
  colr->PREC = static_cast<int32_t>(static_cast<int8_t>(c.Read(1)));
  colr->APPROX = static_cast<int32_t>(c.Read(1));
  if (colr->METH == 1) {
    if (!c.Need(4)) return 26;
    colr->EnumCS = static_cast<int32_t>(c.Read(4));
    // With several enumerated specifications, ff.enumCS keeps the last one read.
    ff.enumCS = colr->EnumCS;
    if ((colr->EnumCS == 14 || colr->EnumCS == 19)) {
      colr->cie.kind = colr->EnumCS == 14 ? 1 : 2;
      if (c.Left() == 0) {
        // No parameters follow, so defaults are computed from the depths of the second and third
        // components. The depth bytes hold depth minus one, hence the + 1; a component not
        // described counts as 8 bits.
        int32_t a = ff.depthBytes.size() > 1 ? ff.depthBytes[1] + 1 : 8;
        int32_t d = ff.depthBytes.size() > 2 ? ff.depthBytes[2] + 1 : 8;
        InitDefaultCIEParams(colr->cie.kind, &colr->cie, a, d);
      } else {
        // Six values of four bytes each.
        if (!c.Need(24)) return 26;
        for (int i = 0; i < 6; ++i) colr->cie.values[i] = static_cast<int32_t>(c.Read(4));
        if (colr->EnumCS == 14 && c.Need(4)) {
          // The four illuminant bytes are either the letters CT with a two-byte temperature or one
          // code, so they are peeked at before being consumed.
          if (dm.PeekByte(0) == 'C' && dm.PeekByte(1) == 'T') {
            c.Read(2);
            colr->cie.illuminantKind = 2;
            if (c.Need(2)) colr->cie.temperature = static_cast<int32_t>(c.Read(2));
          } else {
            colr->cie.illuminantKind = 1;
            colr->cie.illuminantCode = static_cast<int32_t>(c.Read(4));
          }
        }
      }
    }
  } else if (colr->METH == 2 || colr->METH == 3) {
    colr->icc = static_cast<JP2KICCProfile*>(JP2KMemCalloc(1, sizeof(JP2KICCProfile)));
    // An ICC profile has no length field here: it is the rest of the box.
    int64_t n = c.Left();
    if (n > 0x7FFFFFFF) return 22;
    colr->icc->length = static_cast<int32_t>(n);
    if (!c.ReadBlob(n, colr->icc->bytes)) return 22;
  }
  return c.SkipRest() ? 0 : 26;
}

// Reads a palette of NE entries by NPC columns. Entries are stored row by row in the file but kept
// column by column.
int32_t ReadPclr(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  Content c(dm, b.Content());
  if (!c.Need(3)) return 26;
  JP2KPalette& p = ff.palette;
  // One palette per file; a second one would overwrite the pointers of the first.
  if (ff.hasPalette) return 21;
  ff.hasPalette = true;
  p.NE = static_cast<int32_t>(c.Read(2));
  p.NPC = static_cast<int32_t>(c.Read(1));
  if (p.NE > 1024 || p.NE == 0 || p.NPC == 0) return 21;
  // Equivalent to NPC * NE > Left(): at least one byte per value must be declared before the
  // columns are allocated. For 256 entries and 3 columns that is 768 bytes. Need() then checks
  // each value at its real width.
  if (static_cast<int64_t>(p.NPC) * (p.NE + 1) > c.Left() + p.NPC) return 21;
  if (!c.Need(p.NPC)) return 26;
  p.B = static_cast<int32_t*>(JP2KMemCalloc(p.NPC, sizeof(int32_t)));
  p.columns = static_cast<uint8_t**>(JP2KMemCalloc(p.NPC, sizeof(uint8_t*)));
  for (int32_t i = 0; i < p.NPC; ++i) p.B[i] = static_cast<int32_t>(c.Read(1));
  for (int32_t i = 0; i < p.NPC; ++i) {
    // Bytes per value, from the depth minus one in the low seven bits: 7 gives 15 / 8 = 1 and 9
    // gives 17 / 8 = 2.
    int32_t bytes = ((p.B[i] & 0x7F) + 1 + 7) / 8;
    p.columns[i] = static_cast<uint8_t*>(JP2KMemCalloc(p.NE, bytes));
  }
  for (int32_t e = 0; e < p.NE; ++e) {
    for (int32_t i = 0; i < p.NPC; ++i) {
      int32_t bytes = ((p.B[i] & 0x7F) + 1 + 7) / 8;
      if (!c.Need(bytes)) return 26;
      // Values wider than a byte stay in big-endian order inside the column.
      for (int32_t k = 0; k < bytes; ++k)
        p.columns[i][e * bytes + k] = static_cast<uint8_t>(c.Read(1));
    }
  }
  return c.SkipRest() ? 0 : 26;
}

int32_t ReadCmap(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  Content c(dm, b.Content());
  JP2KPalette& p = ff.palette;
  if (!ff.hasPalette || p.CMP) return 21;  // a mapping needs a palette read before it
  // Each mapping takes four bytes: a two-byte component, a type and a palette column.
  int64_t n = c.Left() / 4;
  if (n <= 0 || n > 16384) return 21;
  p.mapCount = static_cast<int32_t>(n);
  p.CMP = static_cast<int32_t*>(JP2KMemCalloc(n, sizeof(int32_t)));
  p.MTYP = static_cast<uint8_t*>(JP2KMemCalloc(n, 1));
  p.PCOL = static_cast<uint8_t*>(JP2KMemCalloc(n, 1));
  for (int64_t i = 0; i < n; ++i) {
    if (!c.Need(4)) return 26;
    p.CMP[i] = static_cast<int32_t>(c.Read(2));
    p.MTYP[i] = static_cast<uint8_t>(c.Read(1));
    p.PCOL[i] = static_cast<uint8_t>(c.Read(1));
    if (p.CMP[i] >= ff.numComponents) return 21;
    // The column is checked for mappings that go through the palette; with type 0 the component is
    // used directly and PCOL has no meaning.
    if (p.MTYP[i] != 0 && p.PCOL[i] >= p.NPC) return 21;
  }
  return c.SkipRest() ? 0 : 26;
}

// Builds map so that slot k - 1 names the channel carrying colour k, with the other channels after
// the colours. Blue, green and red channels (Asoc 3, 2, 1) followed by an alpha channel give 2, 1,
// 0, 3.
void BuildChannelMap(JP2KChannelDefs& d) {
  int32_t n = d.count;
  // Marks a free slot. Channel numbers come from 16-bit fields, so none can equal 0x10000.
  d.map.assign(static_cast<size_t>(n), 0x10000);
  int32_t colours = 0;
  for (int32_t i = 0; i < n; ++i)
    if (d.Typ[i] == 0) ++colours;
  for (int32_t k = 1; k <= colours && k <= n; ++k) {
    // A colour that no channel claims leaves -1 in its slot, which the second pass does not treat
    // as free.
    int32_t found = -1;
    for (int32_t i = 0; i < n; ++i)
      if (d.Typ[i] == 0 && d.Asoc[i] == k) {
        found = d.Cn[i];
        break;
      }
    d.map[k - 1] = found;
  }
  // Channels not yet placed go into the free slots in ascending order.
  for (int32_t idx = 0; idx < n; ++idx) {
    bool used = false;
    for (int32_t s = 0; s < n; ++s)
      if (d.map[s] == idx) used = true;
    if (used) continue;
    for (int32_t s = 0; s < n; ++s)
      if (d.map[s] == 0x10000) {
        d.map[s] = idx;
        break;
      }
  }
}

int32_t ReadCdef(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  Content c(dm, b.Content());
  if (!c.Need(2)) return 26;
  int32_t n = static_cast<int32_t>(c.Read(2));
  if (n < ff.numComponents || n == 0) return 21;
  // Six bytes per definition, compared in 64 bits before the arrays are sized.
  if (6LL * n > c.Left()) return 26;
  JP2KChannelDefs d;
  d.count = n;
  d.Cn.assign(static_cast<size_t>(n), 0);
  d.Typ.assign(static_cast<size_t>(n), 0);
  d.Asoc.assign(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    if (!c.Need(6)) return 26;
    d.Cn[i] = static_cast<int32_t>(c.Read(2));
    d.Typ[i] = static_cast<int32_t>(c.Read(2));
    d.Asoc[i] = static_cast<int32_t>(c.Read(2));
    // Channel numbers must be below n, because BuildChannelMap() matches them against the indices
    // 0 to n - 1.
    if (d.Cn[i] >= n) return 21;
  }
  BuildChannelMap(d);
  // Stored after every entry has passed, so a malformed box leaves earlier definitions in place.
  ff.channelDefs = d;
  ff.hasChannelDefs = true;
  return c.SkipRest() ? 0 : 26;
}

// Expects a box with a stated length; the callers refuse length 0 before they come here.
int32_t ReadRes(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  ff.hasResolution = true;
  int64_t left = b.Content();
  while (left >= 8) {
    BoxHeader s;
    if (int32_t r = ReadHeader(dm, s)) return r;
    if (s.length == 0 || s.length > left) return 21;
    left -= s.length;
    if (s.type == Box('r', 'e', 's', 'c') || s.type == Box('r', 'e', 's', 'd')) {
      // An 8-byte header and 10 bytes of content: two fractions of 16-bit numbers and two
      // exponents.
      if (s.length != 18) return 21;
      if (dm.Require(10) != 0) return 26;
      uint32_t vn = dm.ReadBigEndian(2), vd = dm.ReadBigEndian(2);
      uint32_t hn = dm.ReadBigEndian(2), hd = dm.ReadBigEndian(2);
      int32_t ve = static_cast<int8_t>(dm.ReadBigEndian(1));
      int32_t he = static_cast<int8_t>(dm.ReadBigEndian(1));
      if (vd == 0 || hd == 0) return 21;
      // Both kinds are validated, but the resolution is taken from 'resc' alone.
      if (s.type == Box('r', 'e', 's', 'c')) {
        // Fraction times a power of ten, the exponent being signed: 3000 / 254 with exponent 3
        // gives about 11811.02.
        ff.resY = static_cast<float>(static_cast<double>(vn) / vd * std::pow(10.0, ve));
        ff.resX = static_cast<float>(static_cast<double>(hn) / hd * std::pow(10.0, he));
      }
    } else if (int32_t r = SkipContent(dm, s)) {
      return r;
    }
  }
  return left == 0 || dm.Skip(left) ? 0 : 26;
}

// Reads the header superbox. The image header must be its first sub-box, because the readers after
// it use the component count and depths.
int32_t ReadJp2h(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  int64_t left = b.length == 0 ? INT64_MAX : b.Content();
  BoxHeader ih;
  if (int32_t r = ReadHeader(dm, ih)) return r;
  if (ih.type != Box('i', 'h', 'd', 'r')) return 33;
  // An 8-byte header and 14 bytes of content.
  if (ih.length != 22) return 21;
  if (dm.Require(14) != 0) return 26;
  ff.height = static_cast<int32_t>(dm.ReadBigEndian(4));
  ff.width = static_cast<int32_t>(dm.ReadBigEndian(4));
  ff.numComponents = static_cast<int32_t>(dm.ReadBigEndian(2));
  if (ff.numComponents == 0) return 21;
  uint32_t bpc = dm.ReadBigEndian(1);
  // These are the values for all components, depth minus one and sign: 0x87 gives 7 and 1. A
  // 'bpcc' box replaces them one by one.
  ff.depthBytes.assign(static_cast<size_t>(ff.numComponents), static_cast<uint8_t>(bpc & 0x7F));
  ff.signedFlags.assign(static_cast<size_t>(ff.numComponents), static_cast<uint8_t>(bpc >> 7));
  // The compression type, for which JP2 defines the single value 7.
  if (dm.ReadBigEndian(1) != 7) return 21;
  ff.colourspaceUnknown = dm.ReadBigEndian(1) != 0;
  dm.ReadBigEndian(1);
  left -= 22;
  while (left >= 8) {
    BoxHeader s;
    if (int32_t r = ReadHeader(dm, s)) return r;
    // The sub-box must end inside its parent, and its length is deducted before it is read.
    if (s.length == 0 || s.length > left) return 21;
    left -= s.length;
    int32_t r = 0;
    switch (s.type) {
      case Box('b', 'p', 'c', 'c'): {
        Content c(dm, s.Content());
        if (!c.Need(ff.numComponents)) return 26;
        for (int32_t i = 0; i < ff.numComponents; ++i) {
          uint32_t v = c.Read(1);
          ff.depthBytes[i] = static_cast<uint8_t>(v & 0x7F);
          ff.signedFlags[i] = static_cast<uint8_t>(v >> 7);
        }
        r = c.SkipRest() ? 0 : 26;
        break;
      }
      case Box('c', 'o', 'l', 'r'): r = ReadColr(ff, dm, s); break;
      case Box('p', 'c', 'l', 'r'): r = ReadPclr(ff, dm, s); break;
      case Box('c', 'm', 'a', 'p'): r = ReadCmap(ff, dm, s); break;
      case Box('c', 'd', 'e', 'f'): r = ReadCdef(ff, dm, s); break;
      case Box('r', 'e', 's', ' '): r = ReadRes(ff, dm, s); break;
      default: r = SkipContent(dm, s); break;
    }
    if (r) return r;
  }
  if (left > 0 && left != INT64_MAX - 22 && !dm.Skip(left)) return 26;
  return 0;
}

// Reads the header of a compositing layer. Its colour boxes are added to the same list as those of
// the file header, and its channel definitions replace the earlier ones.
int32_t ReadJplh(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  int64_t left = b.Content();
  bool cdefHere = false;
  while (left >= 8) {
    BoxHeader s;
    if (int32_t r = ReadHeader(dm, s)) return r == 25 ? 26 : r;
    if (s.length == 0 || s.length > left) return 21;
    left -= s.length;
    int32_t r = 0;
    if (s.type == Box('c', 'g', 'r', 'p')) {
      // The colour group is a box of boxes with its own count, gl, nested in the bytes already
      // deducted from left.
      int64_t gl = s.Content();
      while (gl >= 8 && r == 0) {
        BoxHeader g;
        if ((r = ReadHeader(dm, g))) break;
        if (g.length == 0 || g.length > gl) return 21;
        gl -= g.length;
        r = g.type == Box('c', 'o', 'l', 'r') ? ReadColr(ff, dm, g) : SkipContent(dm, g);
      }
      if (r == 0 && gl > 0 && !dm.Skip(gl)) r = 26;
    } else if (s.type == Box('c', 'd', 'e', 'f') && !ff.hasOpacity && !cdefHere) {
      cdefHere = true;
      r = ReadCdef(ff, dm, s);
    } else if (s.type == Box('o', 'p', 'c', 't') && !ff.hasOpacity && !cdefHere) {
      Content c(dm, s.Content());
      if (!c.Need(1)) return 26;
      ff.hasOpacity = true;
      ff.opacityType = static_cast<int32_t>(c.Read(1));
      if (ff.opacityType == 2) {
        if (!c.Need(1)) return 26;
        int32_t nch = static_cast<int32_t>(c.Read(1));
        ff.chromaKey.assign(static_cast<size_t>(nch), 0);
        for (int32_t i = 0; i < nch; ++i) {
          int32_t depth = i < static_cast<int32_t>(ff.depthBytes.size()) ? ff.depthBytes[i] + 1 : 8;
          // Each key value is as wide as its component: a depth byte of 9 means 10 bits, so 2
          // bytes. Components not described count as 8 bits.
          int32_t bytes = (depth + 7) / 8;
          if (bytes > 4 || !c.Need(bytes)) return 26;
          int32_t v = static_cast<int32_t>(c.Read(bytes));
          if (i < static_cast<int32_t>(ff.signedFlags.size()) && ff.signedFlags[i]) v = -v;
          ff.chromaKey[i] = v;
        }
      }
      r = c.SkipRest() ? 0 : 26;
    } else if (s.type == Box('r', 'e', 's', ' ')) {
      r = ReadRes(ff, dm, s);
    } else {
      r = SkipContent(dm, s);
    }
    if (r) return r;
  }
  return left == 0 || dm.Skip(left) ? 0 : 26;
}


void FreeGMLRecords(JP2KGMLRecord* r) {
  while (r) {
    // The link is saved first because the record is freed before the loop moves on. A null list is
    // accepted.
    JP2KGMLRecord* n = r->next;
    JP2KMemFree(r->label);
    JP2KMemFree(r->xml);
    JP2KMemFree(r);
    r = n;
  }
}

bool StartsWith(const uint8_t* bytes, int32_t length, const char* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  // Labels are counted bytes without a terminator, so the length is tested before the comparison.
  if (length < n || !bytes) return false;
  for (int32_t i = 0; i < n; ++i)
    if (bytes[i] != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// The next sub-box header inside a superbox with `left` bytes to go; the
// sub-box must fit (21 otherwise).
int32_t SubBox(JP2KDecDataMgr& dm, int64_t& left, BoxHeader& h) {
  if (left < 8) return 21;
  if (int32_t r = ReadHeader(dm, h)) return r;
  if (h.length == 0 || h.length > left) return 21;
  // Deducts the whole sub-box, so left already stands for the bytes behind it while the caller
  // still has to consume its content.
  left -= h.length;
  return 0;
}

// A box's whole content into a new block.
int32_t ReadContent(JP2KDecDataMgr& dm, const BoxHeader& h, int32_t& length, uint8_t*& bytes) {
  // The stored length is a 32-bit signed number.
  if (h.Content() > 0x7FFFFFFF) return 22;
  Content c(dm, h.Content());
  length = static_cast<int32_t>(h.Content());
  bytes = nullptr;
  return c.ReadBlob(h.Content(), bytes) ? 0 : 22;
}

// One association sub-box: its label and first XML box when it has them
// (*out null otherwise); the rest of it is skipped.
int32_t ReadAssociation(JP2KDecDataMgr& dm, int64_t& left, JP2KGMLRecord** out) {
  *out = nullptr;
  BoxHeader a;
  if (int32_t r = SubBox(dm, left, a)) return r;
  int64_t inner = a.Content();
  if (a.type != Box('a', 's', 'o', 'c')) return dm.Skip(inner) ? 0 : 26;
  JP2KGMLRecord* rec = static_cast<JP2KGMLRecord*>(JP2KMemCalloc(1, sizeof(JP2KGMLRecord)));
  int32_t r = 0;
  BoxHeader h;
  // From here inner counts down inside the association, while left belongs to the caller and
  // already excludes it.
  if (inner >= 8 && (r = SubBox(dm, inner, h)) == 0) {
    if (h.type == Box('l', 'b', 'l', ' ')) {
      r = ReadContent(dm, h, rec->labelLength, rec->label);
      if (r == 0 && inner >= 8 && (r = SubBox(dm, inner, h)) == 0) {
        if (h.type == Box('x', 'm', 'l', ' ')) r = ReadContent(dm, h, rec->xmlLength, rec->xml);
        else r = dm.Skip(h.Content()) ? 0 : 26;
      }
    } else {
      r = dm.Skip(h.Content()) ? 0 : 26;
    }
  }
  // Consumes whatever follows the label and XML, so that the next association starts at the
  // cursor.
  if (r == 0 && inner > 0 && !dm.Skip(inner)) r = 26;
  // An incomplete record is freed here and *out stays null; r may still be 0, so callers test the
  // pointer as well as the code.
  if (r != 0 || !rec->label || !rec->xml) {
    FreeGMLRecords(rec);
    return r;
  }
  *out = rec;
  return 0;
}

// An association box read as geographic markup: a "gml.data" label, then
// associations of a label and XML, the first labelled "gml.root-instance".
// Any other association is skipped and stores nothing.
int32_t ReadGeographicMarkup(JP2KFileFormat& ff, JP2KDecDataMgr& dm, const BoxHeader& b) {
  if (b.length == 0) return 0;  // to the end of the data: nothing to read as markup
  int64_t left = b.Content();
  BoxHeader h;
  if (int32_t r = SubBox(dm, left, h)) return r;
  // Not labelled, so the first sub-box and the remaining bytes are skipped in one step.
  if (h.type != Box('l', 'b', 'l', ' ')) return dm.Skip(h.Content() + left) ? 0 : 26;
  int32_t labelLength = 0;
  uint8_t* label = nullptr;
  if (int32_t r = ReadContent(dm, h, labelLength, label)) {
    JP2KMemFree(label);
    return r;
  }
  if (!StartsWith(label, labelLength, "gml.data") || left < 8) {
    JP2KMemFree(label);
    return dm.Skip(left) ? 0 : 26;
  }
  // label and the record list belong to this function until the block below hands them to ff.gml;
  // the other ways out free them.
  JP2KGMLRecord* first = nullptr;
  int32_t r = ReadAssociation(dm, left, &first);
  if (r == 0 && first && StartsWith(first->label, first->labelLength, "gml.root-instance")) {
    JP2KGMLRecord* tail = first;
    while (r == 0 && left > 0) {
      JP2KGMLRecord* next = nullptr;
      r = ReadAssociation(dm, left, &next);
      // Appends at the tail to keep file order; incomplete associations add nothing.
      if (next) tail = tail->next = next;
    }
    if (r == 0) {
      ff.gml = static_cast<JP2KGMLData*>(JP2KMemCalloc(1, sizeof(JP2KGMLData)));
      ff.gml->labelLength = labelLength;
      ff.gml->label = label;
      ff.gml->first = first;
      return 0;
    }
  }
  FreeGMLRecords(first);
  JP2KMemFree(label);
  if (r != 0) return r;
  return left <= 0 || dm.Skip(left) ? 0 : 26;
}

}  // namespace

// Frees the blocks that the box readers attached, whether or not the parse succeeded.
JP2KFileFormat::~JP2KFileFormat() {
  JP2KColorSpec* s = colourSpecList.first;
  while (s) {
    JP2KColorSpec* n = s->next;
    if (s->icc) {
      JP2KMemFree(s->icc->bytes);
      JP2KMemFree(s->icc);
    }
    JP2KMemFree(s);
    s = n;
  }
  // NPC can be set while columns is still null, when a palette is refused for its sizes, so the
  // pointer is tested before the loop.
  if (palette.columns)
    for (int32_t i = 0; i < palette.NPC; ++i) JP2KMemFree(palette.columns[i]);
  JP2KMemFree(palette.columns);
  JP2KMemFree(palette.B);
  JP2KMemFree(palette.CMP);
  JP2KMemFree(palette.MTYP);
  JP2KMemFree(palette.PCOL);
  for (auto& b : xml) JP2KMemFree(b.bytes);
  for (auto& b : uuid) JP2KMemFree(b.bytes);
  if (gml) {
    FreeGMLRecords(gml->first);
    JP2KMemFree(gml->label);
    JP2KMemFree(gml);
  }
}

// Returns 23 when a code stream was found, with dm placed on its first byte, 21 when there was
// none, and otherwise the code of the box that failed.
int32_t JP2KReadBoxes(JP2KFileFormat& ff, JP2KDecDataMgr& dm) {
  bool sawCodestream = false;
  int64_t codestreamStart = 0;
  // Fewer than 8 bytes cannot hold a box header, so the walk ends there without an error.
  while (dm.Require(8) == 0) {
    BoxHeader b;
    int32_t r = ReadHeader(dm, b);
    if (r == 0) switch (b.type) {
      case Box('j', 'P', ' ', ' '):
        if (b.length != 12) return 21;
        if (dm.Require(4) != 0) return 26;
        if (dm.ReadBigEndian(4) != 0x0D0A870Au) return 21;
        break;
      case Box('f', 't', 'y', 'p'):
        // The brand and its version take 8 bytes; the content is checked for size and then passed
        // over.
        if (b.Content() < 8) return 26;
        r = SkipContent(dm, b);
        break;
      case Box('j', 'p', '2', 'h'): r = ReadJp2h(ff, dm, b); break;
      case Box('j', 'p', '2', 'c'):
        // The first code stream is the one recorded. Later ones are skipped or, if one runs to the
        // end of the data, lead back to the first.
        if (!sawCodestream) {
          sawCodestream = true;
          codestreamStart = dm.Position();
          // A length of 0 records that the code stream runs to the end of the data.
          ff.codestreamLength = b.length == 0 ? 0 : b.Content();
        }
        // A box to the end of the data, or a stream read in order: the code
        // stream is read from here on.
        if (b.length == 0 || !dm.IsSeekable()) {
          // On a stream that cannot seek this succeeds because the position is the current one,
          // inside the window.
          if (!dm.SeekTo(codestreamStart)) return 26;
          return 23;
        }
        r = SkipContent(dm, b);
        break;
      case Box('a', 's', 'o', 'c'):
        // One markup record is kept, so associations after it are skipped.
        r = ff.gml ? SkipContent(dm, b) : ReadGeographicMarkup(ff, dm, b);
        break;
      case Box('j', 'p', 'l', 'h'): r = ReadJplh(ff, dm, b); break;
      case Box('x', 'm', 'l', ' '):
      case Box('u', 'u', 'i', 'd'): {
        JP2KBlob blob{0, nullptr};
        if (b.length == 0) {
          r = 26;
        } else if (ReadContent(dm, b, blob.length, blob.bytes) != 0) {
          // Whatever ReadContent() returns is reported as 22 for these boxes.
          r = 22;
        } else {
          (b.type == Box('x', 'm', 'l', ' ') ? ff.xml : ff.uuid).push_back(blob);
        }
        break;
      }
      default:
        if (b.length == 0) break;  // the reader goes on after its header
        r = SkipContent(dm, b);
        break;
    }
    if (r) {
      // A damaged box after the code stream does not cost the image.
      if (sawCodestream && dm.SeekTo(codestreamStart)) return 23;
      return r;
    }
  }
  // The boxes after the code stream have been read, so the cursor goes back to where it starts.
  if (sawCodestream && dm.SeekTo(codestreamStart)) return 23;
  return 21;
}
