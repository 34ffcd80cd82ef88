// Helpers shared by the runtime library tests.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/stream.h"

namespace TlxTlTest {

// Input stream over a byte vector; reads stop at its end.
class VectorInput : public TlxTl::InputStream {
 public:
  explicit VectorInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t read(void* buffer, uint32_t n) override {
    uint32_t left = static_cast<uint32_t>(bytes_.size() - pos_);
    if (n > left) n = left;
    if (n == 0) return 0;
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  size_t position() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Output stream that drops everything.
class NullOutput : public TlxTl::OutputStream {
 public:
  uint32_t write(const void*, uint32_t n) override { return n; }
};

inline std::vector<uint8_t> bytesOf(TlxTl::MemoryOutputStream& m) {
  const uint8_t* d = m.data();
  return d ? std::vector<uint8_t>(d, d + m.position()) : std::vector<uint8_t>();
}

// A fresh empty directory under /tmp, removed by the destructor.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vhrt_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readFileText(const std::string& path);
void writeFileText(const std::string& path, const std::string& text);

}  // namespace TlxTlTest
