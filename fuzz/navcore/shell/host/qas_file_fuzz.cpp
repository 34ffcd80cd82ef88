// Fuzz target: arbitrary bytes as the orbit-prediction file and as its
// temporary file: the validity report, the segment extraction at times taken
// from the input and the update (which must leave a file whose shape holds).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/navcore/scratch_dir.h"
#include "shell/host/qas_file.h"

namespace {

// Without its closing slash.
std::string dir() {
  const std::string& d = fuzzscratch::scratch_dir("/tmp/qfXXXXXX");
  return d.substr(0, d.size() - 1);
}

void write(const std::string& path, const uint8_t* d, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (n) std::fwrite(d, 1, n, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = dir() + "/Q", tmp = dir() + "/T";
  qas_set_paths(file.c_str(), tmp.c_str());
  // The first half is the file, the second the temporary file.
  const size_t half = size / 2;
  write(file, data, half);
  write(tmp, data + half, size - half);
  uint32_t s = 0, e = 0;
  qas_validity(&s, &e);
  static uint8_t recs[32][QAS_EXTRACTED];
  uint32_t t = 0;
  for (size_t i = 0; i < 4 && i < size; ++i) t = t << 8 | data[i];
  qas_extract(t, recs);
  if (qas_file_times(file.c_str(), &s, &e) == 0) qas_extract(s + 21599, recs);
  if (qas_update() == 0) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) __builtin_trap();
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    uint8_t w0[4] = {}, w1[4] = {};
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(w0, 1, 4, f) != 4) __builtin_trap();
    std::fseek(f, static_cast<long>(QAS_SEGMENT), SEEK_SET);
    const size_t got = std::fread(w1, 1, 4, f);
    std::fclose(f);
    auto le = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; };
    if (n <= 0 || (got == 4 && !qas_shape_ok(static_cast<size_t>(n), le(w0), le(w1)))) __builtin_trap();
  }
  return 0;
}
