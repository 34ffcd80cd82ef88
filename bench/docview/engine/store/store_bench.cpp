// Open time of large files (classic table, cross-reference stream), object
// loads per second cold and warm, loading every member of one large object
// stream beside qpdf --check on the same file, and Flate decode throughput.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/flate.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/stream.h"

using namespace lumora;

namespace {

// Builds PDF files in memory, recording each object's offset as the bytes are appended, then times
// the engine opening them, loading their objects and inflating data. An Engine supplies the
// context, the lock and a byte source over the caller's string, so the string is declared before
// it and outlives it. Document cache sets are created and destroyed by hand on that engine's heap,
// and each must be gone before the Engine is. The qpdf benchmark instead writes its file to disk
// and runs a separate process.
constexpr int kObjects = 20000;

std::string deflate(const std::string& in) {
  // compressBound gives the worst case for the buffer; compress2 then overwrites n with the real
  // size, which the resize needs.
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
  out.resize(n);
  return out;
}

// kObjects small dictionaries with a classic table or a cross-reference stream.
std::string largeFile(bool xrefStream) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offs;
  for (int i = 1; i <= kObjects; ++i) {
    // Taken before the object is appended, so offs[i - 1] is where "i 0 obj" begins.
    offs.push_back(out.size());
    out += std::to_string(i) + " 0 obj\n";
    // Object 1 is the catalog. Each other object links to the next, and the last wraps round: 5
    // links to 6, 20000 links to 1.
    out += i == 1 ? "<< /Type /Catalog >>" : "<< /Kind /Item /Index " + std::to_string(i) + " /Next " +
                                                 std::to_string(i % kObjects + 1) + " 0 R /Box [0 0 612 792] >>";
    out += "\nendobj\n";
  }
  // Both forms put their cross-reference data here, and startxref at the end must give this
  // offset.
  size_t x = out.size();
  if (!xrefStream) {
    out += "xref\n0 " + std::to_string(kObjects + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offs) {
      char line[32];
      // Each entry must be exactly 20 bytes, counting the space and the newline at its end, since
      // readers find entries by multiplying.
      snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(kObjects + 1) + " /Root 1 0 R >>\n";
  } else {
    // Rows are five bytes wide to match /W [1 4 0]. This first row of zeros is the free entry for
    // object 0; the third field has no width, so generations default to 0.
    std::string rows(5, '\0');
    for (size_t o : offs) {
      rows += '\x01';
      // Offsets are written high byte first: 300 becomes 00 00 01 2C.
      for (int b = 3; b >= 0; --b) rows += static_cast<char>((o >> (8 * b)) & 0xFF);
    }
    std::string z = deflate(rows);
    out += std::to_string(kObjects + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(kObjects + 1) +
           " /Root 1 0 R /W [1 4 0] /Filter /FlateDecode /Length " + std::to_string(z.size()) +
           " >>\nstream\n" + z + "\nendstream\nendobj\n";
  }
  out += "startxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

// The order of the members matters: the scope is built from the address of the context, so the
// context must come first and is destroyed last.
struct Engine {
  AppContext context;
  EngineLockScope scope{&context, 0, 16384, 4096};
  // Only a pointer and a length are handed over, so pass a string that outlives the returned
  // source, not a temporary.
  dataio::RandomAccessSourceRef source(const std::string& bytes) {
    Heap* h = &context.heap;
    return dataio::RandomAccessSourceRef(
        h->create<dataio::BorrowedMemorySource>(h, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size())),
        h);
  }
};

void openFile(benchmark::State& state, bool xrefStream) {
  std::string file = largeFile(xrefStream);
  Engine e;
  for (auto _ : state) {
    pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(e.source(file));
    benchmark::DoNotOptimize(set->document->highestObjectNumber);
    // Destroying the set inside the loop makes each iteration open the file from nothing and keeps
    // the heap from growing. The time therefore covers closing as well as opening.
    pdf::DocumentCacheSet::destroy(&e.context.heap, set);
  }
}
void BM_OpenClassicTable(benchmark::State& s) { openFile(s, false); }
void BM_OpenXRefStream(benchmark::State& s) { openFile(s, true); }
BENCHMARK(BM_OpenClassicTable);
BENCHMARK(BM_OpenXRefStream);

// Warm loads stay within what the engine's soft memory limit keeps cached.
constexpr int kWarmObjects = 2000;

// The benchmark argument picks the file: 0 for the classic table, 1 for the cross-reference
// stream. Warm runs load the first 2000 objects once before timing and then repeat them on the
// same document; cold runs load all 20000 from a new document each iteration.
void loadAll(benchmark::State& state, bool warm) {
  std::string file = largeFile(state.range(0) != 0);
  Engine e;
  const int count = warm ? kWarmObjects : kObjects;
  pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(e.source(file));
  for (int n = 1; warm && n <= count; ++n) set->document->loadObject(n, 0);
  for (auto _ : state) {
    if (!warm) {
      // Closing and reopening happen with the clock stopped, so cold figures count the loads
      // alone. The set made before the loop is simply replaced in the first iteration.
      state.PauseTiming();
      pdf::DocumentCacheSet::destroy(&e.context.heap, set);
      set = pdf::DocumentCacheSet::create(e.source(file));
      state.ResumeTiming();
    }
    for (int n = 1; n <= count; ++n) benchmark::DoNotOptimize(set->document->loadObject(n, 0).value);
  }
  state.SetItemsProcessed(state.iterations() * count);
  pdf::DocumentCacheSet::destroy(&e.context.heap, set);
}
void BM_LoadObjectsCold(benchmark::State& s) { loadAll(s, false); }
void BM_LoadObjectsWarm(benchmark::State& s) { loadAll(s, true); }
BENCHMARK(BM_LoadObjectsCold)->Arg(0)->Arg(1);
BENCHMARK(BM_LoadObjectsWarm)->Arg(0)->Arg(1);

constexpr int kMembers = 60000;

// A catalog, then objects 3 .. kMembers + 2 in object stream 2.
std::string objectStreamFile() {
  std::string pairs, members;
  for (int i = 0; i < kMembers; ++i) {
    // Each pair is an object number and its offset among the members, taken before the member is
    // appended. The first member is 46 bytes long, so the pairs begin "3 0 4 46".
    pairs += std::to_string(i + 3) + " " + std::to_string(members.size()) + " ";
    members += "<< /Kind /Item /Index " + std::to_string(i) + " /Box [0 0 612 792] >>\n";
  }
  std::string z = deflate(pairs + members);
  std::string out = "%PDF-1.5\n";
  size_t catalog = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
  size_t objstm = out.size();
  // /First is the length of the pairs, because the members start right after them in the inflated
  // data.
  out += "2 0 obj\n<< /Type /ObjStm /N " + std::to_string(kMembers) + " /First " + std::to_string(pairs.size()) +
         " /Filter /FlateDecode /Length " + std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream\nendobj\n";
  std::string rows;
  // Writes one seven-byte row for /W [1 4 2]: type, four-byte field, two-byte field. Type 1 gives
  // a file offset and generation, type 2 the containing stream and the index in it, so member 300
  // becomes 02, 00 00 00 02, 01 2C.
  auto row = [&](int t, size_t a, int b) {
    rows += static_cast<char>(t);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((a >> (8 * k)) & 0xFF);
    rows += static_cast<char>((b >> 8) & 0xFF);
    rows += static_cast<char>(b & 0xFF);
  };
  // Rows carry no object numbers, so they must follow in order: 0, the catalog, the object stream,
  // then the members.
  row(0, 0, 0);
  row(1, catalog, 0);
  row(1, objstm, 0);
  for (int i = 0; i < kMembers; ++i) row(2, 2, i);
  std::string z2 = deflate(rows);
  size_t x = out.size();
  out += std::to_string(kMembers + 3) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(kMembers + 3) +
         " /Root 1 0 R /W [1 4 2] /Index [0 " + std::to_string(kMembers + 3) + "] /Filter /FlateDecode /Length " +
         std::to_string(z2.size()) + " >>\nstream\n" + z2 + "\nendstream\nendobj\nstartxref\n" + std::to_string(x) +
         "\n%%EOF\n";
  return out;
}

// Every member loaded, cold: the document opened afresh each iteration.
void BM_LoadObjectStreamMembers(benchmark::State& state) {
  std::string file = objectStreamFile();
  Engine e;
  for (auto _ : state) {
    // Opening is timed here, unlike in loadAll, so the rate per member includes a share of it.
    pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(e.source(file));
    for (int n = 3; n < kMembers + 3; ++n) benchmark::DoNotOptimize(set->document->loadObject(n, 0).value);
    pdf::DocumentCacheSet::destroy(&e.context.heap, set);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_LoadObjectStreamMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

// qpdf --check reads every object of the same file (process start included).
void BM_QpdfCheckObjectStreamMembers(benchmark::State& state) {
  // The process id keeps two runs at the same time from overwriting each other's file.
  std::string path = "/tmp/store_bench_objstm_" + std::to_string(getpid()) + ".pdf";
  {
    // The inner block closes the stream, so the file is complete on disk before qpdf reads it.
    std::ofstream o(path, std::ios::binary);
    o << objectStreamFile();
  }
  const std::string cmd = "qpdf --check '" + path + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("qpdf --check failed or qpdf is not installed");
      // Leaves the loop but not the function, so the temporary file is still removed.
      break;
    }
  }
  std::remove(path.c_str());
}
// The work is done in a child process, whose CPU time is not counted for this one, so wall time is
// used.
BENCHMARK(BM_QpdfCheckObjectStreamMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlateDecode(benchmark::State& state) {
  std::string data;
  // Stops at the first line that reaches 4 MiB. The changing number keeps the lines from being all
  // alike.
  for (int i = 0; data.size() < (4u << 20); ++i) data += "BT /F1 12 Tf 72 " + std::to_string(i % 700) + " Td (text) Tj ET\n";
  std::string z = deflate(data);
  Engine e;
  Heap* h = &e.context.heap;
  for (auto _ : state) {
    dataio::BlockSourceRef raw(h->create<dataio::RandomAccessBlockSource>(e.source(z)), h);
    dataio::BlockSourceRef f(h->create<dataio::FlateFilter>(raw, false), h);
    size_t total = 0;
    for (;;) {
      dataio::BlockRef b = f->getNextBlock();
      if (b->length == 0) break;
      total += b->length;
    }
    benchmark::DoNotOptimize(total);
  }
  // The rate counts inflated bytes, not the compressed input.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_FlateDecode);

}  // namespace
