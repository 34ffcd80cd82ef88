// A PNG written row by row: 8-bit RGB, no interlace, rows deflated as they
// arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct z_stream_s;

namespace pdfrender {

class PngRowWriter {
 public:
  PngRowWriter() = default;
  ~PngRowWriter();
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  // Creates path and writes the header; false on failure.
  bool open(const char* path, int32_t width, int32_t height);
  // One row of width x 3 bytes.
  bool writeRow(const uint8_t* rgb);
  // Ends the image data and closes the file; false when anything failed.
  bool close();

 private:
  bool deflateSome(int flush);
  bool chunk(const char* type, const std::string& body);

  FILE* file_ = nullptr;
  z_stream_s* z_ = nullptr;
  int32_t width_ = 0;
  std::string filtered_;
  std::string pending_;
  bool ok_ = true;
};

}  // namespace pdfrender
