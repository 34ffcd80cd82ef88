// Picture fixtures for the image-operation and renderer tests: ffmpeg's
// testsrc2 pictures, ffmpeg filters as oracles, the Python reference of the
// conversions and scalings, and captured Android log lines.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/image_format.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory under $TMPDIR (or /tmp), removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool HaveTool(const char* name);
// Runs a shell command; true when it exits with 0 (its output goes to the
// test's log).
bool Run(const std::string& command);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// testsrc2's first frame at w x h in ffmpeg's pixel format ("yuv420p",
// "nv21"), as raw bytes.
Bytes TestPicture(const TempDir& dir, const char* pixFmt, int w, int h);
// Runs ffmpeg over a raw w x h picture with the filter chain (empty: none)
// and returns the raw output in outFmt.
Bytes Ffmpeg(const TempDir& dir, const Bytes& in, const char* inFmt, int w, int h,
             const std::string& filters, const char* outFmt, const std::string& extra = "");
// Runs the Python reference (tests/vidhost/host/image_reference.py) with the
// arguments after its input file; returns its output.
Bytes Reference(const TempDir& dir, const Bytes& in, const std::string& args);

// The I420 picture (even w x h) turned by ffmpeg as the angle code says:
// half turns are hflip,vflip; quarter turns the transpose (clock, cclock) of
// the centred square of side min(w, h) between bars of black (Y 0, U and V
// 128). Empty when ffmpeg fails.
Bytes FfmpegTurn(const TempDir& dir, const Bytes& i420, int w, int h, int angle);

// A descriptor over raw I420 or NV21 bytes of w x h as ffmpeg lays them out
// (chroma (w + 1) / 2 wide).
ImageDescriptor Describe(Bytes& raw, int32_t type, int w, int h);

// Routes the Android log of this process into a file while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Text() const;
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace picture_test
