// Stream organisation, segment headers, decode order and the page: edge
// cases and hostile streams through the decoder's entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "jbig2/jbig2.h"
#include "jbig2/memory.h"
#include "jbig2/segment.h"
#include "jbig2_encoder.h"
#include "jbig2_fixtures.h"

using jbig2enc::Bytes;
using jbig2enc::segment;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A small immediate generic region of the given image at (x, y).
Bytes generic(uint32_t number, const jbig2enc::Image& im, uint32_t x = 0, uint32_t y = 0, uint8_t op = 0,
              uint8_t type = 38) {
  jbig2enc::GenericOptions o;
  jbig2enc::nominalAt(o);
  return segment(number, type, {}, 1, jbig2enc::genericRegionData(im, x, y, op, o));
}

jbig2enc::Image square(uint32_t w, uint32_t h) {
  jbig2enc::Image im(w, h);
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) im.set(x, y, 1);
  return im;
}

struct Result {
  int rc = -1;
  int error = -1;  // code of a raised error, -1 none
  jbig2test::Page page;
};

Result run(const Bytes& globals, const Bytes& stream, const jbig2::DecodeLimits& limits = jbig2::DecodeLimits()) {
  Result res;
  jbig2::ScopedDecode scope(jbig2::systemHeap(), limits);
  jbig2::Segment** segs = nullptr;
  uint32_t count = 0, w = 0, h = 0;
  uint8_t* bits = nullptr;
  try {
    res.rc = jbig2::decodeImage(globals.empty() ? nullptr : globals.data(), uint32_t(globals.size()),
                                stream.empty() ? nullptr : stream.data(), uint32_t(stream.size()), 0, &segs, &count,
                                &bits, &w, &h);
  } catch (const lumora::error& e) {
    res.error = e.code;
    return res;
  }
  if (res.rc == 0) {
    res.page.width = w;
    res.page.height = h;
    uint32_t bpr = (w + 7) / 8;
    res.page.rows.assign(bits, bits + size_t(bpr) * h);
    for (auto& b : res.page.rows) b = uint8_t(~b);
    jbig2::releaseGlobalSegments(segs, count);
  }
  return res;
}

const Bytes kPage16 = segment(0, 48, {}, 1, jbig2enc::pageInfoData(16, 8));

TEST(Jbig2Stream, ArgumentsAndEndText) {
  EXPECT_EQ(run({}, Bytes(9, 0)).rc, -1);
  EXPECT_EQ(run({}, {}).rc, -1);
  Bytes s = cat({kPage16, generic(1, square(8, 6), 4, 1)});
  Result plain = run({}, s);
  ASSERT_EQ(plain.rc, 0);
  EXPECT_TRUE(plain.page.pixel(5, 2));
  EXPECT_FALSE(plain.page.pixel(4, 2));
  // The end text of a PDF stream after the last segment ends the segments.
  Bytes withEnd = s;
  const char* end = "\r\nendstream\r";
  withEnd.insert(withEnd.end(), end, end + 12);
  withEnd.push_back('x');
  Result e = run({}, withEnd);
  ASSERT_EQ(e.rc, 0);
  EXPECT_EQ(e.page.rows, plain.page.rows);
  // Only the first bytes of it: the data ended inside a segment header.
  Bytes partial = s;
  partial.insert(partial.end(), end, end + 5);
  EXPECT_EQ(run({}, partial).error, 1);
}

TEST(Jbig2Stream, FileHeaderOrganisations) {
  Bytes body = cat({kPage16, generic(1, square(8, 6))});
  const uint8_t id[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  auto file = [&](uint8_t flags, bool count) {
    Bytes f(id, id + 8);
    f.push_back(flags);
    if (count) jbig2enc::put32(f, 1);
    return cat({f, body});
  };
  EXPECT_EQ(run({}, file(0x01, true)).rc, 0);   // sequential, one page
  EXPECT_EQ(run({}, file(0x03, false)).rc, 0);  // sequential, pages unknown
  EXPECT_EQ(run({}, file(0x00, true)).rc, -1);  // random access
  Bytes two = file(0x01, true);
  two[12] = 2;
  EXPECT_EQ(run({}, two).rc, -1);
  Bytes badId = file(0x01, true);
  badId[6] = 0;
  EXPECT_EQ(run({}, badId).rc, -1);
}

TEST(Jbig2Stream, SegmentHeaderRules) {
  // Two page information segments.
  EXPECT_EQ(run({}, cat({kPage16, segment(1, 48, {}, 1, jbig2enc::pageInfoData(16, 8))})).rc, -1);
  // A referred-to count field giving 5.
  Bytes five = cat({kPage16, generic(1, square(8, 6))});
  five[kPage16.size() + 5] = 0xA0;
  EXPECT_EQ(run({}, five).rc, -1);
  // Long form with count 0: one retention byte follows.
  Bytes longForm = kPage16;
  Bytes g = generic(1, square(8, 6));
  Bytes h(g.begin(), g.begin() + 5);
  h.push_back(0xE0);
  h.push_back(0);
  h.push_back(0);
  h.push_back(0);
  h.push_back(0);  // retention byte
  h.insert(h.end(), g.begin() + 6, g.end());
  EXPECT_EQ(run({}, cat({longForm, h})).rc, 0);
  // Page association 2; data length past the end; a reference to nothing.
  Bytes page2 = cat({kPage16, segment(1, 38, {}, 2, Bytes(30, 0))});
  EXPECT_EQ(run({}, page2).rc, -1);
  Bytes longData = cat({kPage16, generic(1, square(8, 6))});
  longData[kPage16.size() + 10] = 0x7F;
  EXPECT_EQ(run({}, longData).rc, -1);
  EXPECT_EQ(run({}, cat({kPage16, segment(1, 38, {7}, 1, Bytes(30, 0))})).rc, -1);
  // A segment numbered 300 reads 2-byte references; numbered 256, 1 byte.
  for (uint32_t n : {256u, 300u}) {
    SCOPED_TRACE(n);
    jbig2enc::GenericOptions o;
    jbig2enc::nominalAt(o);
    Bytes base = cat({kPage16, segment(1, 36, {}, 1, jbig2enc::genericRegionData(square(8, 6), 0, 0, 0, o))});
    Bytes ref = jbig2enc::regionInfo(8, 6, 0, 0, 0);
    ref.push_back(1);  // template 1, no typical prediction
    jbig2enc::MqEncoder mq;
    jbig2enc::RefineOptions ro;
    ro.templateId = 1;
    jbig2enc::Image im = square(8, 6);
    jbig2enc::encodeRefinement(mq, im, im, ro, 0, 0);
    Bytes coded = mq.finish();
    ref.insert(ref.end(), coded.begin(), coded.end());
    Result r = run({}, cat({base, segment(n, 42, {1}, 1, ref)}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.page.pixel(1, 1));
  }
}

TEST(Jbig2Stream, GlobalsAndReuse) {
  // A global referring to a later global fails.
  Bytes globals = cat({segment(1, 0, {2}, 0, Bytes(18, 0)), segment(2, 0, {}, 0, Bytes(18, 0))});
  EXPECT_EQ(run(globals, cat({kPage16, generic(3, square(8, 6))})).rc, -1);
  // A global dictionary nobody refers to is not decoded; one referred to by
  // the text region is, once, and survives for a second decode.
  std::vector<jbig2enc::Image> syms = {square(4, 5), square(6, 5)};
  Bytes dict = segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms));
  Bytes unused = segment(1, 0, {}, 0, jbig2enc::symbolDictionaryData(syms));
  Bytes text = segment(3, 6, {0}, 1, jbig2enc::textRegionData(16, 8, syms, {{0, 1, 1}, {1, 8, 2}}));
  Bytes stream = cat({segment(2, 48, {}, 1, jbig2enc::pageInfoData(16, 8)), text});
  Bytes g = cat({dict, unused});
  jbig2::ScopedDecode scope;
  jbig2::Segment** segs = nullptr;
  uint32_t count = 0, w = 0, h = 0;
  uint8_t* bits = nullptr;
  ASSERT_EQ(jbig2::decodeImage(g.data(), uint32_t(g.size()), stream.data(), uint32_t(stream.size()), 0, &segs,
                               &count, &bits, &w, &h),
            0);
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(segs[0]->decoded);
  EXPECT_FALSE(segs[1]->decoded);
  EXPECT_EQ(segs[0]->neededCount, 0u);
  Bytes first(bits, bits + 2 * 8);
  // Reused: the globals bytes are ignored.
  uint8_t* bits2 = nullptr;
  ASSERT_EQ(jbig2::decodeImage(nullptr, 0, stream.data(), uint32_t(stream.size()), 1, &segs, &count, &bits2, &w,
                               &h),
            0);
  EXPECT_EQ(Bytes(bits2, bits2 + 16), first);
  EXPECT_FALSE(segs[1]->decoded);
  jbig2::releaseGlobalSegments(segs, count);
}

TEST(Jbig2Stream, StripedPagesAndCombination) {
  // Unknown height, striped: the last end-of-stripe row gives the height.
  Bytes striped = segment(0, 48, {}, 1, jbig2enc::pageInfoData(16, 0xFFFFFFFFu));
  striped[striped.size() - 2] = 0x80;  // striped, stripe size 0x80..
  Bytes eos1, eos2;
  jbig2enc::put32(eos1, 99);
  jbig2enc::put32(eos2, 199);
  Result r = run({}, cat({striped, segment(1, 50, {}, 1, eos1), segment(2, 50, {}, 1, eos2)}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.page.height, 200u);
  Bytes notStriped = segment(0, 48, {}, 1, jbig2enc::pageInfoData(16, 0xFFFFFFFFu));
  EXPECT_EQ(run({}, cat({notStriped, segment(1, 50, {}, 1, eos1)})).rc, -1);
  // XOR of the region is used only when the page lets regions override.
  for (uint8_t flags : {uint8_t(0), uint8_t(0x40)}) {
    Bytes p = segment(0, 48, {}, 1, jbig2enc::pageInfoData(16, 8, uint8_t(flags | 0x04)));  // default black
    Result x = run({}, cat({p, generic(1, square(8, 6), 0, 0, 2)}));
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.page.pixel(2, 2), flags == 0);  // OR keeps black, XOR clears
  }
}

TEST(Jbig2Stream, UnknownLengthGenericRegion) {
  jbig2enc::GenericOptions o;
  jbig2enc::nominalAt(o);
  Bytes data = jbig2enc::genericRegionData(square(8, 6), 0, 0, 0, o);
  jbig2enc::put32(data, 6);  // row count after the end marker
  Bytes seg = segment(1, 38, {}, 1, data);
  for (int i = 0; i < 4; ++i) seg[seg.size() - data.size() - 4 + i] = 0xFF;
  Bytes after = generic(2, square(4, 4), 10, 2);
  Result r = run({}, cat({kPage16, seg, after}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.page.pixel(1, 1));
  EXPECT_TRUE(r.page.pixel(11, 3));
}

// A heap that counts its live blocks.
struct CountingHeap {
  long live = 0;
  static void* alloc(void* c, size_t n) {
    ++static_cast<CountingHeap*>(c)->live;
    return std::malloc(n);
  }
  static void release(void* c, void* p, size_t) {
    --static_cast<CountingHeap*>(c)->live;
    std::free(p);
  }
  jbig2::Heap heap() { return jbig2::Heap{alloc, release, this}; }
};

TEST(Jbig2Stream, FailedDecodeLeavesNothingOnceTheScopeEnds) {
  CountingHeap counter;
  uint8_t* kept = nullptr;
  {
    jbig2::ScopedDecode scope(counter.heap());
    Bytes bad = cat({kPage16, generic(1, square(8, 6)), segment(2, 38, {9}, 1, Bytes(20, 0))});
    jbig2::Segment** segs = nullptr;
    uint32_t count = 0, w = 0, h = 0;
    uint8_t* bits = nullptr;
    EXPECT_EQ(jbig2::decodeImage(nullptr, 0, bad.data(), uint32_t(bad.size()), 0, &segs, &count, &bits, &w, &h),
              -1);
    EXPECT_EQ(bits, nullptr);
    // Data that ends inside a region: the error leaves blocks behind.
    Bytes cut = cat({kPage16, generic(1, square(8, 6))});
    cut[kPage16.size() + 7] = 0;
    cut[kPage16.size() + 8] = 0;
    cut[kPage16.size() + 9] = 0;
    cut[kPage16.size() + 10] = 12;  // data length 12: the region header is cut
    cut.resize(kPage16.size() + 11 + 12);
    EXPECT_THROW(jbig2::decodeImage(nullptr, 0, cut.data(), uint32_t(cut.size()), 0, &segs, &count, &bits, &w, &h),
                 lumora::error);
    EXPECT_GT(counter.live, 0);
    // The page rows outlive the scope once detached.
    Bytes ok = cat({kPage16, generic(1, square(8, 6))});
    ASSERT_EQ(jbig2::decodeImage(nullptr, 0, ok.data(), uint32_t(ok.size()), 0, &segs, &count, &bits, &w, &h), 0);
    jbig2::releaseGlobalSegments(segs, count);
    scope.detach(bits);
    kept = bits;
  }
  EXPECT_EQ(counter.live, 1);
  EXPECT_EQ(kept[0], 0xFF);  // first row white
  jbig2::freeDetached(counter.heap(), kept);
  EXPECT_EQ(counter.live, 0);
}

TEST(Jbig2Hostile, HugeSizesFailWithoutAllocating) {
  // A page of 2^31 - 1 squared pixels.
  Bytes page = segment(0, 48, {}, 1, jbig2enc::pageInfoData(0x7FFFFFFF, 0x7FFFFFFF));
  Result r = run({}, cat({page, generic(1, square(8, 6))}));
  EXPECT_TRUE(r.rc == -1 || r.error >= 0);
  // A page that fits but passes the byte cap.
  Bytes big = segment(0, 48, {}, 1, jbig2enc::pageInfoData(60000, 60000));
  EXPECT_EQ(run({}, cat({big, generic(1, square(8, 6))})).rc, -1);
  // A referred-to count of 2^29 - 1 with a few bytes of data.
  Bytes longCount = cat({kPage16, Bytes{0, 0, 0, 1, 38, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}});
  EXPECT_EQ(run({}, longCount).error, 1);
}

TEST(Jbig2Hostile, InstanceCountsAndChainsAreBounded) {
  // A text region announcing 2^32 - 1 instances over a few bytes: the work
  // budget ends it.
  std::vector<jbig2enc::Image> syms = {square(4, 5)};
  Bytes dict = segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms));
  Bytes text = jbig2enc::regionInfo(16, 8, 0, 0, 0);
  jbig2enc::put16(text, uint16_t(1 << 4));
  jbig2enc::put32(text, 0xFFFFFFFFu);
  text.insert(text.end(), {0x12, 0x34, 0x56});
  jbig2::DecodeLimits limits;
  limits.maxWork = 1u << 22;
  Result r = run(dict, cat({segment(1, 48, {}, 1, jbig2enc::pageInfoData(16, 8)), segment(2, 6, {0}, 1, text)}),
                 limits);
  EXPECT_EQ(r.rc, -1);
  // Forty dictionaries, each referring to the four before it: 4^40 paths
  // lead to the first, but marking visits each dictionary once.
  Bytes globals;
  for (uint32_t i = 0; i < 40; ++i) {
    std::vector<uint32_t> refs;
    for (uint32_t k = (i > 4 ? i - 4 : 0); k < i; ++k) refs.push_back(k);
    globals = cat({globals, segment(i, 0, refs, 0, jbig2enc::symbolDictionaryData(syms, 0, uint32_t(refs.size())))});
  }
  Bytes t2 = segment(41, 6, {39, 38, 37, 36}, 1, jbig2enc::textRegionData(16, 8, syms, {{0, 1, 1}}));
  Result chain = run(globals, cat({segment(40, 48, {}, 1, jbig2enc::pageInfoData(16, 8)), t2}));
  ASSERT_EQ(chain.rc, 0);
  EXPECT_TRUE(chain.page.pixel(2, 2));
}

}  // namespace
