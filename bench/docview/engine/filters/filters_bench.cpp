// Decode throughput of the LZW, ASCII85, CCITT Group 4 and DCT filters over
// data in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/ascii_filters.h"
#include "engine/store/dataio/ccitt.h"
#include "engine/store/dataio/dct.h"
#include "engine/store/dataio/lzw.h"

using namespace lumora;
using namespace lumora::dataio;

namespace {

// Text-like data: words from a small vocabulary.
std::string sample(size_t n) {
  static const char* words[] = {"stream ", "endobj ", "0 0 612 792 re ", "BT ", "/F1 12 Tf ", "ET "};
  std::mt19937 g(3);
  std::string s;
  while (s.size() < n) s += words[g() % 6];
  s.resize(n);
  return s;
}

std::string lzwEncode(const std::string& in) {
  std::string out;
  uint32_t acc = 0, bits = 0, next = 258, width = 9;
  auto put = [&](uint32_t c) {
    acc = acc << width | c;
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits);
    }
    acc &= (1u << bits) - 1;
  };
  std::map<std::string, uint32_t> dict;
  put(256);
  std::string cur;
  for (char c : in) {
    std::string s = cur + c;
    if (cur.empty() || dict.count(s)) {
      cur = s;
      continue;
    }
    put(cur.size() == 1 ? static_cast<uint8_t>(cur[0]) : dict[cur]);
    dict[s] = next++;
    if (next + 1 > (1u << width) && width < 12) ++width;
    if (next == 4094) {
      put(256);
      dict.clear();
      next = 258;
      width = 9;
    }
    cur = std::string(1, c);
  }
  put(cur.size() == 1 ? static_cast<uint8_t>(cur[0]) : dict[cur]);
  put(257);
  if (bits) out += static_cast<char>(acc << (8 - bits));
  return out;
}

std::string a85Encode(const std::string& in) {
  std::string out;
  for (size_t i = 0; i + 4 <= in.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(in[i + k]);
    char d[5];
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    out.append(d, 5);
  }
  return out + "~>";
}

std::string jpegOf(int w, int h) {
  std::string path = "/tmp/filters_bench.ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char px[3] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                             static_cast<unsigned char>(x ^ y)};
      std::fwrite(px, 1, 3, f);
    }
  std::fclose(f);
  std::string out;
  FILE* p = popen(("cjpeg " + path).c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::remove(path.c_str());
  return out;
}

template <typename Make>
void decodeLoop(benchmark::State& state, const std::string& encoded, size_t decodedSize, Make make) {
  AppContext ctx;
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  Heap* heap = &ctx.heap;
  RandomAccessSourceRef mem(heap->create<MemorySource>(
                                heap, reinterpret_cast<const uint8_t*>(encoded.data()),
                                static_cast<uint32_t>(encoded.size())),
                            heap);
  for (auto _ : state) {
    BlockSourceRef raw(heap->create<RandomAccessBlockSource>(mem), heap);
    BlockSourceRef f = make(heap, raw);
    size_t total = 0;
    for (BlockRef b = f->getNextBlock(); b->length != 0; b = f->getNextBlock()) total += b->length;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decodedSize));
}

void BM_LZW(benchmark::State& state) {
  std::string data = sample(4 << 20);
  decodeLoop(state, lzwEncode(data), data.size(), [](Heap* h, BlockSourceRef up) {
    return BlockSourceRef(h->create<LZWFilter>(up, true), h);
  });
}

void BM_ASCII85(benchmark::State& state) {
  std::string data = sample(4 << 20);
  decodeLoop(state, a85Encode(data), data.size(), [](Heap* h, BlockSourceRef up) {
    return BlockSourceRef(h->create<ASCII85Filter>(up), h);
  });
}

void BM_DCT(benchmark::State& state) {
  std::string jpeg = jpegOf(1024, 1024);
  if (jpeg.empty()) {
    state.SkipWithError("cjpeg missing");
    return;
  }
  decodeLoop(state, jpeg, 1024u * 1024 * 3, [](Heap* h, BlockSourceRef up) {
    return BlockSourceRef(h->create<DCTFilter>(up), h);
  });
}

// A text-like fax page: lines of small black marks on white.
std::string faxPage(int width, int height) {
  std::mt19937 g(11);
  int perRow = (width + 7) / 8;
  std::string rows(static_cast<size_t>(perRow) * height, '\xFF');
  for (int line = 40; line + 30 < height; line += 40)
    for (int x = 100; x + 20 < width - 100; x += 12 + static_cast<int>(g() % 10)) {
      int w = 3 + static_cast<int>(g() % 8), h = 10 + static_cast<int>(g() % 20);
      for (int y = line; y < line + h; ++y)
        for (int i = x; i < x + w; ++i) rows[static_cast<size_t>(y) * perRow + i / 8] &= static_cast<char>(~(0x80 >> (i % 8)));
    }
  return rows;
}

// Group 4 data of the page made by Ghostscript; empty when gs is missing.
std::string group4Of(const std::string& rows, int width) {
  std::string in = "/tmp/filters_bench_fax.raw", out = "/tmp/filters_bench_fax.g4";
  std::ofstream(in, std::ios::binary).write(rows.data(), static_cast<std::streamsize>(rows.size()));
  std::string cmd = "gs -q -dNOSAFER -dNODISPLAY -dBATCH -c '/in (" + in + ") (r) file def /o (" +
                    out + ") (w) file def /f o << /K -1 /Columns " + std::to_string(width) +
                    " >> /CCITTFaxEncode filter def /buf 65536 string def { in buf readstring "
                    "exch f exch writestring not {exit} if } loop f closefile o closefile quit' "
                    ">/dev/null 2>&1";
  std::string data;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return data;
}

void BM_CCITTGroup4(benchmark::State& state) {
  const int width = 1728, height = 2200;
  std::string rows = faxPage(width, height);
  std::string g4 = group4Of(rows, width);
  if (g4.empty()) {
    state.SkipWithError("gs missing");
    return;
  }
  decodeLoop(state, g4, rows.size(), [](Heap* h, BlockSourceRef up) {
    CCITTFaxFilter::Params p;
    p.k = -1;
    p.columns = width;
    return BlockSourceRef(h->create<CCITTFaxFilter>(up, p), h);
  });
}

}  // namespace

BENCHMARK(BM_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASCII85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTGroup4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DCT)->Unit(benchmark::kMillisecond);
