/*
 * Turns test files into decoder input, and decoded or reference pictures into one bitmap form that
 * can be compared. A JBIG2 file passes through splitFile and embeddedPage to become a pair of
 * globals and page stream, and decode and oracleDecode both take that pair. Like readBmp, they
 * fill a Page with 1 for black and zero padding bits, whose pixels differences then compares. The
 * last functions build segment headers and page data for streams made by hand. Malformed input
 * comes back as false or empty, not as an exception.
 */
#include "jbig2_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "jbig2/jbig2.h"
#include "jbig2/memory.h"

namespace jbig2test {

// A file that can't be opened gives empty bytes, which the parsers here reject as too short.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string testdata(const std::string& name) {
  std::string dir = std::string(HN_TESTDATA_DIR) + "/jbig2";
  // Only the folder is checked, so a name missing from it still gives a path.
  if (!std::filesystem::is_directory(dir)) return "";
  return dir + "/" + name;
}

namespace {

// Reads n bytes, high byte first. The checked at() throws past the end, and splitFile turns that
// into an empty result, so parseHeader needs no length tests.
uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

// Parses one header at pos; returns its length or 0.
size_t parseHeader(const Bytes& f, size_t pos, RawSegment* s, uint32_t* dataLength) {
  size_t p = pos;
  s->number = be(f, p, 4);
  p += 4;
  uint8_t flags = f.at(p++);
  s->type = flags & 0x3F;
  uint8_t b = f.at(p++);
  uint32_t count = b >> 5;
  // A count of 7 marks the long form: the count is the low 29 bits of four bytes, followed by one
  // retention bit per reference plus one. With 10 references that is 11 bits, (10 + 8) / 8 = 2
  // bytes; p is already past the first of the four, hence the 3.
  if (count == 7) {
    count = be(f, p - 1, 4) & 0x1FFFFFFF;
    p += 3 + (count + 8) / 8;
  } else if (count > 4) {
    return 0;
  }
  // The width of each reference follows from this segment's own number, not from the number
  // referred to.
  int size = s->number <= 256 ? 1 : s->number <= 65536 ? 2 : 4;
  p += size_t(count) * size;
  s->pageField4 = flags & 0x40;
  // Kept relative to the header so that embeddedPage can patch the field in a copy.
  s->pageFieldOffset = p - pos;
  s->page = be(f, p, s->pageField4 ? 4 : 1);
  p += s->pageField4 ? 4 : 1;
  *dataLength = be(f, p, 4);
  p += 4;
  s->header.assign(f.begin() + long(pos), f.begin() + long(p));
  return p - pos;
}

}  // namespace

std::vector<RawSegment> splitFile(const Bytes& f) {
  std::vector<RawSegment> out;
  try {
    if (f.size() < 13) return {};
    bool random = (f[8] & 1) == 0;
    // The header is 8 ID bytes, a flag byte and a 4-byte page count, which is left out when bit 1
    // is set.
    size_t pos = (f[8] & 2) ? 9 : 13;
    std::vector<uint32_t> lengths;
    while (pos < f.size()) {
      RawSegment s;
      uint32_t len = 0;
      size_t h = parseHeader(f, pos, &s, &len);
      if (h == 0) return {};
      pos += h;
      if (!random) {
        // parseHeader has read everything before pos, so the subtraction can't wrap, while pos +
        // len is formed only after the length is known to fit.
        if (len > f.size() - pos) return {};
        s.data.assign(f.begin() + long(pos), f.begin() + long(pos + len));
        pos += len;
      } else {
        lengths.push_back(len);
      }
      out.push_back(s);
      // In random-access order all headers come first, up to the end-of-file segment. Stopping
      // there leaves pos on the first data byte, and the data parts follow in header order.
      if (random && s.type == 51) break;
    }
    if (random) {
      for (size_t i = 0; i < out.size(); ++i) {
        if (lengths[i] > f.size() - pos) return {};
        out[i].data.assign(f.begin() + long(pos), f.begin() + long(pos + lengths[i]));
        pos += lengths[i];
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

void embeddedPage(const std::vector<RawSegment>& segs, uint32_t page, Bytes* globals, Bytes* stream) {
  globals->clear();
  stream->clear();
  for (const RawSegment& s : segs) {
    if (s.type == 51) continue;  // end of file: not part of an embedded stream
    Bytes h = s.header;
    Bytes* out;
    if (s.page == 0) {
      out = globals;
    } else if (s.page == page) {
      out = stream;
      if (s.pageField4) {
        // The field keeps its width, so the header length and the other fields stay as they were.
        h[s.pageFieldOffset] = h[s.pageFieldOffset + 1] = h[s.pageFieldOffset + 2] = 0;
        h[s.pageFieldOffset + 3] = 1;
      } else {
        h[s.pageFieldOffset] = 1;
      }
    } else {
      continue;
    }
    append(*out, h);
    append(*out, s.data);
  }
}

// On failure the page is left untouched.
bool decode(const Bytes& globals, const Bytes& stream, Page* page) {
  jbig2::ScopedDecode scope;
  jbig2::Segment** segs = nullptr;
  uint32_t count = 0;
  uint8_t* bits = nullptr;
  uint32_t w = 0, h = 0;
  int r = jbig2::decodeImage(globals.empty() ? nullptr : globals.data(), uint32_t(globals.size()), stream.data(),
                             uint32_t(stream.size()), 0, &segs, &count, &bits, &w, &h);
  if (r != 0) return false;
  jbig2::releaseGlobalSegments(segs, count);
  page->width = w;
  page->height = h;
  size_t n = size_t(h) * ((w + 7) / 8);
  page->rows.assign(bits, bits + n);
  for (auto& b : page->rows) b = uint8_t(~b);  // the decoder gives 0 = black
  // Inverting also flips the unused low bits of each row's last byte, so they are cleared. For w =
  // 10 the mask is 0xFF << 6, cut to 0xC0, which keeps two pixels.
  if (w % 8) {
    for (uint32_t y = 0; y < h; ++y) page->rows[size_t(y + 1) * ((w + 7) / 8) - 1] &= uint8_t(0xFF << (8 - w % 8));
  }
  return true;
}

// Starts a shell on each call, and succeeds only if jbig2dec is on the PATH.
bool hasOracle() { return std::system("command -v jbig2dec >/dev/null 2>&1") == 0; }

namespace {

bool readPbm(const Bytes& f, Page* page) {
  // "P4" whitespace width whitespace height single-whitespace data.
  size_t p = 0;
  auto skipSpace = [&]() {
    while (p < f.size() && (f[p] == ' ' || f[p] == '\n' || f[p] == '\r' || f[p] == '\t' || f[p] == '#')) {
      if (f[p] == '#') {
        while (p < f.size() && f[p] != '\n') ++p;
      } else {
        ++p;
      }
    }
  };
  auto number = [&]() {
    uint32_t v = 0;
    while (p < f.size() && f[p] >= '0' && f[p] <= '9') v = v * 10 + uint32_t(f[p++] - '0');
    return v;
  };
  if (f.size() < 2 || f[0] != 'P' || f[1] != '4') return false;
  p = 2;
  skipSpace();
  page->width = number();
  skipSpace();
  page->height = number();
  // Exactly one byte is skipped: skipSpace could swallow pixel bytes that happen to equal a space
  // or '#'.
  ++p;
  size_t n = size_t(page->height) * ((page->width + 7) / 8);
  if (f.size() < p + n) return false;
  page->rows.assign(f.begin() + long(p), f.begin() + long(p + n));
  uint32_t w = page->width;
  if (w % 8)
    for (uint32_t y = 0; y < page->height; ++y) page->rows[size_t(y + 1) * ((w + 7) / 8) - 1] &= uint8_t(0xFF << (8 - w % 8));
  return true;
}

}  // namespace

bool oracleDecode(const Bytes& globals, const Bytes& stream, Page* page) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array.
  char dir[] = "/tmp/jbig2testXXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string d = dir;
  writeFile(d + "/g.bin", globals);
  writeFile(d + "/p.bin", stream);
  std::string cmd = "jbig2dec -q -e -t pbm -o " + d + "/out.pbm " + (globals.empty() ? "" : d + "/g.bin ") + d +
                    "/p.bin >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // The output must be read before the folder is removed. If none was written, the bytes are empty
  // and readPbm returns false.
  Bytes out = readFile(d + "/out.pbm");
  std::filesystem::remove_all(d);
  return rc == 0 && readPbm(out, page);
}

bool readBmp(const Bytes& f, Page* page) {
  // 62 bytes cover the 14-byte file header, a 40-byte info header and two 4-byte palette entries,
  // so the fixed offsets below are in range.
  if (f.size() < 62 || f[0] != 'B' || f[1] != 'M') return false;
  uint32_t off = be(f, 10, 1) | be(f, 11, 1) << 8 | be(f, 12, 1) << 16 | be(f, 13, 1) << 24;
  auto le32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24); };
  uint32_t w = le32(18);
  int32_t h = int32_t(le32(22));
  uint16_t bpp = uint16_t(f[28] | f[29] << 8);
  if (bpp != 1) return false;
  // Palette entry 0 at 54: blue, green, red, reserved.
  bool zeroIsWhite = f[54] > 128;
  // A positive height means the bottom row is stored first, a negative one the top row.
  bool bottomUp = h > 0;
  uint32_t rows = uint32_t(bottomUp ? h : -h);
  // BMP rows are padded to 4 bytes, Page rows to one: 33 pixels take 8 bytes here but 5 in bpr.
  uint32_t stride = ((w + 31) / 32) * 4;
  if (f.size() < off + size_t(stride) * rows) return false;
  page->width = w;
  page->height = rows;
  uint32_t bpr = (w + 7) / 8;
  page->rows.assign(size_t(bpr) * rows, 0);
  for (uint32_t y = 0; y < rows; ++y) {
    uint32_t src = bottomUp ? rows - 1 - y : y;
    for (uint32_t i = 0; i < bpr; ++i) {
      uint8_t b = f[off + size_t(src) * stride + i];
      page->rows[size_t(y) * bpr + i] = zeroIsWhite ? b : uint8_t(~b);
    }
    if (w % 8) page->rows[size_t(y + 1) * bpr - 1] &= uint8_t(0xFF << (8 - w % 8));
  }
  return true;
}

long long differences(const Page& a, const Page& b) {
  // -1 keeps a size mismatch apart from 0, which means equal.
  if (a.width != b.width || a.height != b.height) return -1;
  long long n = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void put32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Mirrors the short form read by parseHeader: the reference count goes in the top three bits, so
// pass at most four. The retention bits stay zero.
Bytes segmentHeader(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint32_t page,
                    uint32_t dataLength) {
  Bytes h;
  put32(h, number);
  // Bit 0x40 announces the 4-byte page field written below, so both tests of page must agree.
  h.push_back(uint8_t(type | (page > 255 ? 0x40 : 0)));
  h.push_back(uint8_t(refs.size() << 5));
  for (uint32_t r : refs) {
    if (number <= 256) {
      h.push_back(uint8_t(r));
    } else if (number <= 65536) {
      h.push_back(uint8_t(r >> 8));
      h.push_back(uint8_t(r));
    } else {
      put32(h, r);
    }
  }
  if (page > 255) {
    put32(h, page);
  } else {
    h.push_back(uint8_t(page));
  }
  put32(h, dataLength);
  return h;
}

Bytes pageInfo(uint32_t width, uint32_t height, uint8_t flags, uint16_t striping) {
  Bytes d;
  put32(d, width);
  put32(d, height);
  // The two zero words are the horizontal and vertical resolution, zero meaning unknown.
  put32(d, 0);
  put32(d, 0);
  d.push_back(flags);
  d.push_back(uint8_t(striping >> 8));
  d.push_back(uint8_t(striping));
  return d;
}

}  // namespace jbig2test
