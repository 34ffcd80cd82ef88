/*
 * Makes and converts raw pictures for tests by running ffmpeg or a Python script on files in a
 * temporary directory. The picture helpers write their input, run a command and read the output
 * back, with an empty Bytes standing for failure, so callers should check for it before comparing.
 * LogCapture separately points the Android log at a file through an environment variable.
 */
#include "picture_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace picture_test {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vhpic_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp fills in the XXXXXX in place, hence the writable, terminated copy. An empty path marks
  // failure and keeps the destructor from removing anything.
  path_ = mkdtemp(buf.data()) ? buf.data() : "";
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool HaveTool(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool Run(const std::string& command) { return system(command.c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

Bytes TestPicture(const TempDir& dir, const char* pixFmt, int w, int h) {
  const std::string out = dir.File(std::string("src_") + pixFmt + Size(w, h) + ".raw");
  if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + Size(w, h) + ":rate=1 -frames:v 1 -pix_fmt " +
           pixFmt + " -f rawvideo " + out))
    return {};
  return ReadFile(out);
}

Bytes Ffmpeg(const TempDir& dir, const Bytes& in, const char* inFmt, int w, int h, const std::string& filters,
             const char* outFmt, const std::string& extra) {
  // The names are fixed, so each call overwrites the last one's files and two calls must not run
  // at once in the same directory.
  const std::string src = dir.File("ff_in.raw"), dst = dir.File("ff_out.raw");
  WriteFile(src, in);
  std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt " + std::string(inFmt) + " -s " + Size(w, h) +
                    " -i " + src + " " + extra;
  if (!filters.empty()) cmd += " -vf " + filters;
  cmd += " -pix_fmt " + std::string(outFmt) + " -f rawvideo " + dst;
  if (!Run(cmd)) return {};
  return ReadFile(dst);
}

Bytes Reference(const TempDir& dir, const Bytes& in, const std::string& args) {
  const std::string src = dir.File("ref_in.raw"), dst = dir.File("ref_out.raw");
  WriteFile(src, in);
  if (!Run("python3 " HN_SOURCE_DIR "/tests/vidhost/host/image_reference.py " + src + " " + dst + " " + args))
    return {};
  return ReadFile(dst);
}

// Angle 1 is a half turn of the whole picture. The others turn only the centred square, clockwise
// for 0, and paste it into a black frame of the old size: 640x480 gives m = 480, x0 = 80, y0 = 0.
// Sides and offsets have to be even for the halved chroma planes to line up.
Bytes FfmpegTurn(const TempDir& dir, const Bytes& i420, int w, int h, int angle) {
  if (angle == 1) return Ffmpeg(dir, i420, "yuv420p", w, h, "hflip,vflip", "yuv420p");
  const int m = w < h ? w : h, x0 = (w - m) / 2, y0 = (h - m) / 2;
  const std::string filter = "crop=" + std::to_string(m) + ":" + std::to_string(m) + ":" + std::to_string(x0) + ":" +
                             std::to_string(y0) + ",transpose=" + (angle == 0 ? "clock" : "cclock");
  const Bytes square = Ffmpeg(dir, i420, "yuv420p", w, h, filter, "yuv420p");
  if (square.size() != static_cast<size_t>(m * m * 3 / 2)) return {};
  Bytes out;
  const uint8_t* from = square.data();
  for (int p = 0; p < 3; ++p) {
    const int sub = p ? 2 : 1, pw = w / sub, ph = h / sub, pm = m / sub, px = x0 / sub, py = y0 / sub;
    for (int r = 0; r < ph; ++r) {
      for (int c = 0; c < pw; ++c) {
        const bool inside = c >= px && c < px + pm && r >= py && r < py + pm;
        // Outside the square, luma 0 with chroma 128 is black.
        out.push_back(inside ? from[(r - py) * pm + (c - px)] : (p ? 128 : 0));
      }
    }
    from += pm * pm;
  }
  return out;
}

// The descriptor points into raw, which must outlive it, keep its size and hold w * h + 2 * cw *
// ch bytes. Chroma sides round up: 5x3 gives cw 3 and ch 2, so the I420 planes start at 0, 15 and
// 21. A type other than NV21 is laid out as I420.
ImageDescriptor Describe(Bytes& raw, int32_t type, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t* y = raw.data();
  if (type == NV21ImageType) {
    return ImageDescriptor(ImageFormat::NV21(w, h, w, 2 * cw), y, y, y + w * h);
  }
  return ImageDescriptor(ImageFormat::I420(w, h, w, cw, cw), y, y, y + w * h, y + w * h + cw * ch);
}

// path_ is built from dir_, so dir_ has to be declared first. The variable is process-wide, so
// captures must not overlap.
LogCapture::LogCapture() : path_(dir_.File("android.log")) { setenv("HN_ANDROID_LOG_FILE", path_.c_str(), 1); }

LogCapture::~LogCapture() { unsetenv("HN_ANDROID_LOG_FILE"); }

std::string LogCapture::Text() const {
  const Bytes b = ReadFile(path_);
  return std::string(b.begin(), b.end());
}

}  // namespace picture_test
