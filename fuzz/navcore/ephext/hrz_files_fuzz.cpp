// Hostile ARC.BIN, HRZ.BIN and STDTESTIF.BIN through their readers and the
// writes that follow a read. Byte 0 picks the file (bits 0-1: archive, store,
// enable table) and its shape: bit 2 clear patches a fresh file with 12-byte
// records (4-byte offset, 8 bytes), bit 2 set makes the rest the whole file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ephext/archive_file.h"
#include "ephext/gps_time.h"
#include "ephext/le_bytes.h"
#include "ephext/paths.h"
#include "ephext/store_file.h"

#include "fuzz/navcore/scratch_dir.h"

namespace {

const std::string& dir() { return fuzzscratch::scratch_dir("/tmp/hrzfuzzXXXXXX"); }

void make_file(int which, const std::string& path, long size, const uint8_t* data, size_t n,
               bool whole) {
  if (whole) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
    return;
  }
  if (which == 0) hrz_arc_create();
  if (which == 1) hrz_store_create();
  FILE* f = std::fopen(path.c_str(), which == 2 ? "wb" : "r+b");
  if (f == nullptr) return;
  for (size_t i = 0; i + 12 <= n; i += 12) {
    const long off = static_cast<long>(hrz_get_u32(data + i) % static_cast<uint32_t>(size));
    std::fseek(f, off, SEEK_SET);
    std::fwrite(data + i + 4, 1, 8, f);
  }
  std::fclose(f);
}

void archive_readers() {
  hrz_arc_check();
  auto rec = std::make_unique<hrz_arc_record>();
  for (int sv = 1; sv <= 32; ++sv) {
    if (hrz_arc_read_sv(sv, rec.get())) {
      hrz_arc_write_newest(sv, rec.get());
      hrz_arc_sync_oldest(sv, rec.get());
    }
    hrz_arc_clock clk;
    hrz_arc_read_clock(sv, &clk);
  }
  uint8_t flags[32];
  hrz_arc_newest_time(flags);
  hrz_arc_block_a a;
  hrz_arc_block_b b;
  hrz_arc_read_block_a(&a);
  hrz_arc_read_block_b(&b);
}

void store_readers() {
  uint8_t dirbuf[kHrzDirectorySize];
  hrz_store_read_directory(dirbuf);
  auto ws = std::make_unique<hrz_sv_workspace>();
  std::memset(ws.get(), 0, sizeof *ws);
  double rows[3][12], mjd, params[15];
  uint8_t flags[32];
  for (int sv = 1; sv <= 32; ++sv) {
    int32_t start;
    uint8_t days;
    uint16_t count;
    hrz_store_read_sv_header(sv, &start, &days, &count);
    hrz_store_read_sv(sv, ws.get());
    if (hrz_store_read_last_segment(sv, rows, &mjd, params)) {
      ws->restart = 0;
      ws->days = 1;
      ws->count = 1;
      hrz_store_write_sv(sv, ws.get());
    }
    hrz_store_sv_flags(hrz_get_i32(dirbuf + 8 * (sv - 1)) / 604800, 0, flags);
  }
  hrz_store_open_or_create(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  hrz_paths_set(dir().c_str());
  const int which = data[0] & 3;
  const bool whole = (data[0] & 4) != 0;
  switch (which) {
    case 0:
      make_file(0, hrz_path_archive(), kHrzArcFileSize, data + 1, size - 1, whole);
      archive_readers();
      break;
    case 1:
      make_file(1, hrz_path_store(), kHrzStoreFileSize, data + 1, size - 1, whole);
      store_readers();
      break;
    default: {
      make_file(2, hrz_path_enable(), 32, data + 1, size - 1, whole);
      uint8_t table[32];
      hrz_read_enable_table(hrz_path_enable(), table);
      break;
    }
  }
  return 0;
}
