// PDF text strings to UTF-8: PDFDocEncoding, UTF-16BE with surrogate pairs
// and unpaired halves, language escapes, and random valid text against
// Python's UTF-16 decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/runtime/app_context.h"
#include "engine/runtime/text_string.h"

namespace lumora {
namespace {

// The converted text up to its first NUL; *raw (when given) receives the
// first rawSize bytes of the block.
std::string convert(const std::string& bytes, std::string* raw = nullptr, size_t rawSize = 0) {
  // The converter returns a block from the heap it is given, and the caller has to free it on that
  // same heap.
  AppContext& ctx = AppContext::instance();
  char* out = utf16ToUtf8(&ctx.heap, reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
  std::string s(out);
  // The copy is made before the block is freed and runs past NULs, so rawSize must not exceed the
  // size of the block.
  if (raw != nullptr) raw->assign(out, rawSize);
  ctx.heap.free(out);
  return s;
}

// Taking int values lets the rows write bytes above 0x7F without narrowing errors, and push_back
// keeps zero bytes that a C string literal would cut off.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Utf16ToUtf8, Table) {
  struct Row {
    std::string in;
    std::string out;
  };
  // Without the FE FF mark the bytes are PDFDocEncoding; with it they are UTF-16BE. D83D DE00
  // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high half takes the next unit even if that
  // is no low half: D83D 0041 becomes 0x1F400 + 0x41 = U+1F441. A lone half or an odd last byte
  // becomes a question mark.
  const Row rows[] = {
      {"", ""},
      {"plain", "plain"},
      {bytes({0xA0}), bytes({0xE2, 0x82, 0xAC})},
      {bytes({0x80, 0x1E}), bytes({0xE2, 0x80, 0xA2, 0xC2, 0xB0})},
      {bytes({0x7F}), bytes({0xEF, 0xBF, 0xBD})},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), bytes({0xF0, 0x9F, 0x98, 0x80})},
      {bytes({0xFE, 0xFF, 0xD8, 0x40, 0xDC, 0x00}), bytes({0xF0, 0xA0, 0x80, 0x80})},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D}), "?"},
      {bytes({0xFE, 0xFF, 0xDE, 0x00}), "?"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x41}), bytes({0xF0, 0x9F, 0x91, 0x81})},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), "A?"},
      {bytes({0xFE, 0xFF, 0x00, 0xE9, 0x07, 0xFF}), bytes({0xC3, 0xA9, 0xDF, 0xBF})},
      // Language escapes: dropped up to the closing mark; five units at most.
      {bytes({0xFE, 0xFF, 0x00, 0x1B, 0x00, 0x65, 0x00, 0x6E, 0x00, 0x1B, 0x00, 0x41}), "A"},
      {bytes({0xFE, 0xFF, 0x00, 0x1B, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x64, 0x00, 0x65, 0x00,
              0x66}),
       "ef"},
      {bytes({0xFE, 0xFF, 0x00, 0x1B, 0x00, 0x65}), ""},
  };
  for (const Row& r : rows) EXPECT_EQ(convert(r.in), r.out) << testing::PrintToString(r.in);
  // A 0 unit is written as a 0 byte: the text ends there, the block goes on.
  std::string raw;
  // The second unit is 0, so the string ends after A, while the raw four bytes show B still
  // converted behind it.
  EXPECT_EQ(convert(bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), &raw, 4), "A");
  EXPECT_EQ(raw, bytes({'A', 0, 'B', 0}));
}

TEST(Utf16ToUtf8, RandomValidTextAgreesWithPython) {
  // The fixed seed produces the same 300 strings on every run, so a failing index can be
  // reproduced.
  std::mt19937 rng(30);
  char path[] = "/tmp/utf16_oracle_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The stream takes over fd, and the fclose below closes both.
  FILE* f = fdopen(fd, "w");
  std::vector<std::string> ours;
  for (int i = 0; i < 300; ++i) {
    std::string s = bytes({0xFE, 0xFF});
    int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      uint32_t cp;
      // One case for each UTF-8 length, one to four bytes. The third stops at 0xD7FF to stay out
      // of the surrogate range, and the last covers 0x10000 to 0x10FFFF.
      switch (rng() % 4) {
        case 0: cp = rng() % 0x80; break;
        case 1: cp = 0x80 + rng() % 0x780; break;
        case 2: cp = 0x800 + rng() % (0xD800 - 0x800); break;
        default: cp = 0x10000 + rng() % 0x100000; break;
      }
      // A zero would cut our text short in convert, and 0x1B would start a language escape, which
      // Python keeps as an ordinary character.
      if (cp == 0 || cp == 0x1B) cp = 'x';
      if (cp < 0x10000) {
        s.push_back(static_cast<char>(cp >> 8));
        s.push_back(static_cast<char>(cp));
      } else {
        // For U+1F600, v is 0xF600, so hi = 0xD800 + 0x3D = 0xD83D and lo = 0xDC00 + 0x200 =
        // 0xDE00.
        uint32_t v = cp - 0x10000, hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
        for (uint32_t u : {hi, lo}) {
          s.push_back(static_cast<char>(u >> 8));
          s.push_back(static_cast<char>(u));
        }
      }
    }
    for (unsigned char c : s) std::fprintf(f, "%02x", c);
    std::fprintf(f, "\n");
    ours.push_back(convert(s));
  }
  // Closing flushes the buffered lines, which must be on disk before Python opens the file.
  std::fclose(f);
  // The slice drops the two mark bytes, because the utf-16-be codec would decode them as a
  // character of the text.
  std::string cmd = std::string("python3 -c \"import sys\nfor l in open('") + path +
                    "'):\n print(bytes.fromhex(l.strip())[2:].decode('utf-16-be').encode('utf-8').hex())\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  size_t i = 0;
  while (std::fgets(line, sizeof line, p) != nullptr && i < ours.size()) {
    std::string hex;
    for (unsigned char c : ours[i]) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    EXPECT_EQ(hex + "\n", std::string(line)) << "string " << i;
    ++i;
  }
  pclose(p);
  unlink(path);
  // popen succeeds even if the shell cannot start Python; the missing lines then show up here as a
  // count that is too low.
  EXPECT_EQ(i, ours.size());
}

}  // namespace
}  // namespace lumora
