/*
 * Turns the marker segments of a main or tile-part header into a JP2KCodestreamHeader.
 * JP2KParseMarkers() dispatches on each marker, and a parser per segment type checks the declared
 * length, reads its fields through a Segment and skips what is left, so that the cursor stands on
 * the next marker. The saw flags in the header enforce order and presence, such as SIZ before the
 * other main header segments that depend on the component count. Errors travel up as nonzero codes
 * and end the parse at once.
 */
#include "jpx/JP2KCodestreamHeader.h"

namespace {

// Marker segment parser state over the data manager; each Read checks that
// the bytes stay inside the current segment.
class Segment {
 public:
  Segment(JP2KDecDataMgr& dm, int32_t length) : dm_(dm), left_(length) {}
  bool Has(int32_t n) const { return left_ >= n; }
  int32_t Left() const { return left_; }
  // Does not test left_ itself. The parsers compare the segment length with their fixed fields, or
  // call Has(), before they read.
  uint32_t Read(int32_t n) {
    left_ -= n;
    return dm_.ReadBigEndian(n);
  }
  void SkipRest() {
    if (left_ > 0) dm_.Skip(left_);
    left_ = 0;
  }

 private:
  JP2KDecDataMgr& dm_;
  int32_t left_;
};

// Reads a segment length and buffers the segment; 0 or 10.
int32_t BeginSegment(JP2KDecDataMgr& dm, int32_t& length) {
  // The length counts its own two bytes but not the marker, so the smallest legal value is 2 and
  // length - 2 bytes follow. They must fit the data manager's window, because the whole segment is
  // buffered here.
  if (dm.Require(2) != 0) return 10;
  length = static_cast<int32_t>(dm.ReadBigEndian(2));
  if (length < 2) return 10;
  if (dm.Require(length - 2) != 0) return 10;
  return 0;
}

// Skips without buffering, so a segment passed over may be longer than the window.
int32_t SkipSegment(JP2KDecDataMgr& dm) {
  int32_t length;
  if (dm.Require(2) != 0) return 10;
  length = static_cast<int32_t>(dm.ReadBigEndian(2));
  if (length < 2) return 10;
  return dm.Skip(length - 2) ? 0 : 10;
}

// Reads the five bytes that COD and COC share; the caller has made sure they are present.
int32_t ReadCodeBlockFields(Segment& s, JP2KCodingStyle& cs) {
  cs.levels = static_cast<int32_t>(s.Read(1));
  // The precinct arrays have kJP2KMaxLevels + 1 entries, so a larger level count would run past
  // them.
  if (cs.levels > kJP2KMaxLevels) return 10;
  int32_t xcb = static_cast<int32_t>(s.Read(1));
  int32_t ycb = static_cast<int32_t>(s.Read(1));
  // The stored exponents are 2 below the real ones. A stored 4 and 4 means 64 by 64 samples, and
  // the limit of 8 on the sum caps a code block at 2^12 = 4096 samples.
  if (xcb > 8 || ycb > 8 || xcb + ycb > 8) return 10;
  cs.xcb = xcb + 2;
  cs.ycb = ycb + 2;
  uint32_t style = s.Read(1);
  cs.bypass = style & 1;
  cs.reset = (style >> 1) & 1;
  cs.termAll = (style >> 2) & 1;
  cs.vertCausal = (style >> 3) & 1;
  cs.predTerm = (style >> 4) & 1;
  cs.segSymbols = (style >> 5) & 1;
  // Transformation 0 is the irreversible 9-7 wavelet, hence the inverted test.
  cs.irreversible = s.Read(1) == 0 ? 1 : 0;
  return 0;
}

// Fills one entry per resolution, levels + 1 in all. The low four bits are the width exponent and
// the high four the height: 0x87 gives ppx 7 and ppy 8. Without explicit sizes both are 15, the
// largest precinct.
int32_t ReadPrecincts(Segment& s, JP2KCodingStyle& cs, bool defined) {
  for (int32_t r = 0; r <= cs.levels; ++r) {
    if (!defined) {
      cs.ppx[r] = cs.ppy[r] = 15;
      continue;
    }
    if (!s.Has(1)) return 10;
    uint32_t b = s.Read(1);
    cs.ppx[r] = static_cast<int32_t>(b & 15);
    cs.ppy[r] = static_cast<int32_t>(b >> 4);
  }
  return 0;
}

int32_t ParseCOD(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  // Twelve is the length with no precinct bytes: 2 for the length itself, 5 for the style,
  // progression, layers and component transform, and 5 for the code block fields.
  if (len < 12) return 10;
  Segment s(dm, len - 2);
  JP2KCodingStyle& cs = h.cod;
  uint32_t scod = s.Read(1);
  // The flag announces precinct sizes, but this length leaves no room for them.
  if (len == 12 && (scod & 1)) return 18;
  cs.sop = (scod >> 1) & 1;
  cs.eph = (scod >> 2) & 1;
  cs.progression = static_cast<int32_t>(s.Read(1));
  cs.layers = static_cast<int32_t>(s.Read(2));
  if (cs.layers == 0) return 10;
  cs.mct = static_cast<int32_t>(s.Read(1));
  if (int32_t r = ReadCodeBlockFields(s, cs)) return r;
  if (int32_t r = ReadPrecincts(s, cs, (scod & 1) != 0)) return r;
  s.SkipRest();
  return 0;
}

int32_t ParseCOC(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm, int32_t csiz) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  // The component index takes two bytes when there are more than 256 components and one otherwise;
  // the same rule sets the read below.
  int32_t fixed = csiz > 256 ? 10 : 9;
  if (len < fixed) return 10;
  Segment s(dm, len - 2);
  // Starts from the COD values held at this point, since a COC carries no progression, layers,
  // component transform or SOP and EPH flags of its own. The copy joins the list after the whole
  // segment has parsed.
  JP2KCodingStyle cs = h.cod;
  cs.component = static_cast<int32_t>(s.Read(csiz > 256 ? 2 : 1));
  if (cs.component >= csiz) return 10;
  uint32_t scoc = s.Read(1);
  if (int32_t r = ReadCodeBlockFields(s, cs)) return r;
  if (int32_t r = ReadPrecincts(s, cs, (scoc & 1) != 0)) return r;
  s.SkipRest();
  h.coc.push_back(cs);
  return 0;
}

// Serves both QCD and QCC; component tells whether an index precedes the style byte.
int32_t ParseQuant(JP2KDecDataMgr& dm, JP2KQuantStyle& q, int32_t csiz, bool component) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  int32_t fixed = component ? (csiz > 256 ? 5 : 4) : 3;
  // The upper limit is 2 length bytes, 1 style byte and 2 bytes for each of 97 bands, 197 in all,
  // plus the component index of a QCC.
  if (len < fixed || len > 197 + (fixed - 3)) return 10;
  Segment s(dm, len - 2);
  if (component) {
    q.component = static_cast<int32_t>(s.Read(csiz > 256 ? 2 : 1));
    if (q.component >= csiz) return 10;
  }
  uint32_t sq = s.Read(1);
  // The top three bits are the guard bits and the low two the style: 0x42 means 2 guard bits and
  // style 2.
  q.guard = static_cast<uint8_t>(sq >> 5);
  uint32_t style = sq & 3;
  int32_t bytes = s.Left();
  if (style == 0) {
    q.quantized = 0;
    q.derived = 0;
    if (bytes > kJP2KMaxBands) return 10;
    q.count = bytes;
    for (int32_t i = 0; i < bytes; ++i) {
      // Without quantization a band has one byte, with the exponent in its upper five bits.
      q.expn[i] = static_cast<int32_t>(s.Read(1) >> 3);
      q.mant[i] = 0;
    }
  } else if (style == 2) {
    q.quantized = 1;
    q.derived = 0;
    if (bytes / 2 > kJP2KMaxBands) return 10;
    q.count = bytes / 2;
    for (int32_t i = 0; i < q.count; ++i) {
      uint32_t v = s.Read(2);
      // Five bits of exponent, then eleven of mantissa: 0x4A40 gives exponent 9 and mantissa 576.
      q.expn[i] = static_cast<int32_t>(v >> 11);
      q.mant[i] = static_cast<int32_t>(v & 0x7FF);
    }
  } else {
    q.quantized = 1;
    q.derived = 1;
    if (bytes < 2) return 10;
    uint32_t v = s.Read(2);
    // The single pair given stands for the lowest band; the exponents of the others are derived
    // from it, so count is 1.
    q.count = 1;
    q.expn[0] = static_cast<int32_t>(v >> 11);
    q.mant[0] = static_cast<int32_t>(v & 0x7FF);
  }
  s.SkipRest();
  return 0;
}

int32_t ParseSIZ(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  // A SIZ segment with one component has 38 + 3 = 41 bytes, so 40 or fewer cannot be complete.
  if (len <= 40) return 10;
  Segment s(dm, len - 2);
  JP2KSizRecord& z = h.siz;
  z.Rsiz = static_cast<int32_t>(s.Read(2));
  z.Xsiz = s.Read(4);
  z.Ysiz = s.Read(4);
  if (z.Xsiz == 0 || z.Ysiz == 0) return 10;
  if (z.Xsiz > 32766 || z.Ysiz > 32766) return 14;
  z.XOsiz = s.Read(4);
  z.YOsiz = s.Read(4);
  z.XTsiz = s.Read(4);
  z.YTsiz = s.Read(4);
  if (z.XTsiz == 0 || z.YTsiz == 0) return 10;
  z.XTOsiz = s.Read(4);
  z.YTOsiz = s.Read(4);
  z.Csiz = static_cast<int32_t>(s.Read(2));
  if (z.Csiz == 0) return 10;
  // Checked before the arrays are sized and the loop reads three bytes per component: 3 components
  // need a length of 47.
  if (len < 3 * z.Csiz + 38) return 10;
  z.XRsiz.assign(static_cast<size_t>(z.Csiz), 0);
  z.YRsiz.assign(static_cast<size_t>(z.Csiz), 0);
  z.depth.assign(static_cast<size_t>(z.Csiz), 0);
  z.isSigned.assign(static_cast<size_t>(z.Csiz), 0);
  // The value -1 marks a component without a region of interest shift, so that a shift of 0 in an
  // RGN segment stays distinct.
  h.roiShift.assign(static_cast<size_t>(z.Csiz), -1);
  for (int32_t c = 0; c < z.Csiz; ++c) {
    uint32_t ssiz = s.Read(1);
    z.isSigned[c] = static_cast<uint8_t>(ssiz >> 7);
    // The top bit is the sign and the rest the depth minus one: 0x07 is 8 bits unsigned, 0x87 is 8
    // bits signed.
    z.depth[c] = static_cast<uint8_t>((ssiz & 0x7F) + 1);
    if (z.depth[c] > 38) return 10;
    z.XRsiz[c] = static_cast<uint8_t>(s.Read(1));
    z.YRsiz[c] = static_cast<uint8_t>(s.Read(1));
    // The subsampling factors serve as divisors of the image size, so zero is refused.
    if (z.XRsiz[c] == 0 || z.YRsiz[c] == 0) return 10;
  }
  s.SkipRest();
  h.sawSIZ = true;
  return 0;
}

int32_t ParseRGN(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm, int32_t csiz) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  if (len != 5 && len != 6) return 18;
  Segment s(dm, len - 2);
  // The width of the index follows from the segment length: 5 leaves one byte for it, 6 leaves
  // two.
  int32_t c = static_cast<int32_t>(s.Read(len == 5 ? 1 : 2));
  if (c >= csiz) return 10;
  uint32_t srgn = s.Read(1);
  if (srgn & 1) return 18;
  int32_t shift = static_cast<int32_t>(s.Read(1));
  // A tile-part header has no SIZ to size this array, so its first RGN does it.
  if (static_cast<int32_t>(h.roiShift.size()) < csiz) h.roiShift.assign(static_cast<size_t>(csiz), -1);
  h.roiShift[static_cast<size_t>(c)] = shift;
  h.sawRGN = true;
  return 0;
}

int32_t ParsePOC(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm, int32_t csiz) {
  int32_t len;
  if (int32_t r = BeginSegment(dm, len)) return r;
  Segment s(dm, len - 2);
  int32_t cb = csiz > 256 ? 2 : 1;
  int32_t entry = 5 + 2 * cb;
  // An entry takes 7 bytes, or 9 with two-byte component indices. A length of 16 holds 14 / 7 = 2
  // entries.
  int32_t n = (len - 2) / entry;
  for (int32_t i = 0; i < n; ++i) {
    JP2KProgressionEntry e;
    e.RSpoc = static_cast<int32_t>(s.Read(1));
    e.CSpoc = static_cast<int32_t>(s.Read(cb));
    e.LYEpoc = static_cast<int32_t>(s.Read(2));
    e.REpoc = static_cast<int32_t>(s.Read(1));
    e.CEpoc = static_cast<int32_t>(s.Read(cb));
    e.Ppoc = static_cast<int32_t>(s.Read(1));
    // A component end of 0 stands for the largest one, 256 or 16384 depending on the index width.
    if (e.CEpoc == 0) e.CEpoc = cb == 1 ? 256 : 16384;
    // The ends are exclusive, so each must lie above its start; a resolution end of 33 covers
    // resolution 32.
    if (e.RSpoc > 32 || e.LYEpoc == 0 || e.REpoc > 33 || e.REpoc <= e.RSpoc || e.CSpoc >= e.CEpoc)
      return 10;
    h.poc.push_back(e);
  }
  s.SkipRest();
  h.sawPOC = true;
  return 0;
}

}  // namespace

int32_t JP2KParseMarkers(JP2KCodestreamHeader& h, JP2KDecDataMgr& dm, int32_t numComponents) {
  // Fills the window ahead of time. The result does not matter, as a shorter stream is caught by
  // the checks in the loop.
  dm.Require(1024);
  int32_t csiz = numComponents;
  for (;;) {
    if (dm.Require(2) != 0) return 10;
    if (dm.PeekByte(0) != 0xFF) return 10;
    uint32_t marker = 0xFF00u | dm.PeekByte(1);
    // The first SOT ends the main header. It is tested before the marker is consumed, so the
    // cursor stays on it for the tile-part parse that follows.
    if (marker == 0xFF90 && h.main) {
      return (h.sawSIZ && h.sawCOD && h.sawQCD) ? 0 : 10;
    }
    dm.Skip(2);
    int32_t r = 0;
    switch (marker) {
      case 0xFF4F:
        h.main = true;
        break;
      case 0xFF51:
        if (!h.main || h.sawSIZ) return 10;
        r = ParseSIZ(h, dm);
        // The segments after SIZ need the component count for their index widths and ranges; a
        // tile-part header uses numComponents instead.
        csiz = h.siz.Csiz;
        break;
      case 0xFF52:
        if (h.main && !h.sawSIZ) return 10;
        // The first COD of a header counts and later ones are passed over; POC is handled the same
        // way.
        if (h.sawCOD) {
          r = SkipSegment(dm);
        } else {
          h.sawCOD = true;
          r = ParseCOD(h, dm);
        }
        break;
      case 0xFF53:
        if (h.main && !h.sawSIZ) return 10;
        r = ParseCOC(h, dm, csiz);
        break;
      case 0xFF5C:
        if (h.main && !h.sawSIZ) return 10;
        h.sawQCD = true;
        r = ParseQuant(dm, h.qcd, csiz, false);
        break;
      case 0xFF5D: {
        if (h.main && !h.sawSIZ) return 10;
        JP2KQuantStyle q;
        r = ParseQuant(dm, q, csiz, true);
        if (r == 0) h.qcc.push_back(q);
        break;
      }
      case 0xFF5E:
        if (h.main && !h.sawSIZ) return 10;
        r = ParseRGN(h, dm, csiz);
        break;
      case 0xFF5F:
        if (h.sawPOC) r = SkipSegment(dm);
        else r = ParsePOC(h, dm, csiz);
        break;
      case 0xFF60:
      case 0xFF61:
        return 29;
      case 0xFF90: {
        // Reached for tile-part headers alone, since a main header returned above. Isot starts at
        // -1, so a value already set means a second SOT in the same header.
        if (h.Isot >= 0) return 10;
        if (dm.Require(10) != 0) return 10;
        if (dm.ReadBigEndian(2) != 10) return 10;
        h.Isot = static_cast<int32_t>(dm.ReadBigEndian(2));
        h.Psot = dm.ReadBigEndian(4);
        h.TPsot = static_cast<int32_t>(dm.ReadBigEndian(1));
        h.TNsot = static_cast<int32_t>(dm.ReadBigEndian(1));
        break;
      }
      case 0xFF93:
        if (h.main) return 10;
        // SOD has been consumed, so the cursor stands on the first byte of the tile-part's data.
        return 0;
      case 0xFFD9:
        if (!h.main) return 0;
        return (h.sawSIZ && h.sawCOD && h.sawQCD) ? 0 : 10;
      case 0xFF91:
      case 0xFF92:
        return 10;  // SOP and EPH cannot stand in a header
      default:
        // Markers 0xFF30 to 0xFF3F have no length field; reading one would take the next marker
        // for a length.
        if (marker >= 0xFF30 && marker <= 0xFF3F) break;
        r = SkipSegment(dm);
        break;
    }
    if (r != 0) return r;
  }
}
