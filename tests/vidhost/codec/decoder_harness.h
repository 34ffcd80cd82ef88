// Test helpers: a listener that collects decoded pictures as MD5s of their
// visible planes, file loading and ffmpeg's framemd5 as the oracle.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/interface/codec.h"
#include "md5.h"

namespace codectest {

// The three vectors grow together, so one index means the same picture in all of them. The decoder
// pointer must be set before any bytes are fed, because the callback fetches pictures through it.
struct Collector : TLXVC::DecoderListener {
  TLXVC::IDecoder* decoder = nullptr;
  std::vector<std::string> md5s;
  std::vector<int> frameIds;
  std::vector<float> qualities;
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture pic;
    // Drains until GetFrame returns nonzero, so one callback may collect several pictures or none.
    while (decoder->GetFrame(&pic, -1) == 0) {
      md5s.push_back(Md5Of(pic));
      if (const char* dump = getenv("CODEC_TEST_DUMP")) Dump(pic, dump);
      frameIds.push_back(pic.frameId);
      qualities.push_back(decoder->GetOutputInfo()->GetFloat(61));
    }
    return 0;
  }
  static void Dump(const TLXVC::OutputPicture& p, const char* path) {
    // Append mode puts successive pictures one after another as raw planar 4:2:0; a file left from
    // an earlier run is extended, not replaced.
    FILE* f = fopen(path, "ab");
    if (!f) return;
    const int w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
    for (int y = 0; y < h; ++y) fwrite(p.data + (p.cropTop + y) * p.stride + p.cropLeft, 1, static_cast<size_t>(w), f);
    const uint8_t* chroma = p.data + p.stride * p.height;
    for (int plane = 0; plane < 2; ++plane)
      for (int y = 0; y < h / 2; ++y)
        fwrite(chroma + (p.cropTop / 2 + y) * p.stride + plane * (p.stride / 2) + p.cropLeft / 2, 1,
               static_cast<size_t>(w / 2), f);
    fclose(f);
  }
  static std::string Md5Of(const TLXVC::OutputPicture& p) {
    testmd5::Md5 m;
    // Only the cropped area is hashed, as ffmpeg outputs it: a coded height of 1088 with
    // cropBottom 8 gives h = 1080.
    const int w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
    for (int y = 0; y < h; ++y) m.Update(p.data + (p.cropTop + y) * p.stride + p.cropLeft, static_cast<size_t>(w));
    const uint8_t* chroma = p.data + p.stride * p.height;
    // Chroma rows follow the luma area with one margin row above.
    const int ct = p.cropTop / 2, cl = p.cropLeft / 2;
    // Both chroma planes share each row, the second starting half a stride in. With stride 384 and
    // height 256, chroma starts at byte 98304 and the second plane at 98496. Rows are hashed plane
    // by plane to match yuv420p order.
    for (int plane = 0; plane < 2; ++plane)
      for (int y = 0; y < h / 2; ++y)
        m.Update(chroma + (ct + y) * p.stride + plane * (p.stride / 2) + cl, static_cast<size_t>(w / 2));
    return m.Hex();
  }
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Returns one hash per frame in output order. Errors are discarded, so a failed run shows only as
// an empty or short list. The path goes inside single quotes and must not contain one.
inline std::vector<std::string> FfmpegMd5s(const std::string& path) {
  std::vector<std::string> out;
  std::string cmd = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f framemd5 -pix_fmt yuv420p - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof(line), p)) {
    if (line[0] == '#') continue;
    std::string s(line);
    // The hash is the last comma-separated field of a framemd5 line; the padding around it is
    // trimmed below so that it equals Md5Of's string.
    size_t c = s.rfind(',');
    if (c == std::string::npos) continue;
    std::string md5 = s.substr(c + 1);
    while (!md5.empty() && (md5[0] == ' ')) md5.erase(0, 1);
    while (!md5.empty() && (md5.back() == '\n' || md5.back() == '\r' || md5.back() == ' ')) md5.pop_back();
    out.push_back(md5);
  }
  pclose(p);
  return out;
}

// Decodes a whole stream fed in pieces of `piece` bytes (0: whole).
inline Collector DecodeStream(const std::vector<uint8_t>& data, size_t piece = 0, int concealment = 0) {
  Collector c;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
  c.decoder = d;
  d->GetOptions()->SetInt(44, concealment);
  if (piece == 0) piece = data.size() ? data.size() : 1;
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    // The last piece may be shorter: 10 bytes with piece 4 go in as 4, 4 and 2.
    size_t n = data.size() - pos < piece ? data.size() - pos : piece;
    d->ConsumeBytes(data.data() + pos, static_cast<uint32_t>(n), 0);
  }
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  // The copy handed back still points at the released decoder, so callers may use only the
  // collected vectors.
  return c;
}

}  // namespace codectest

namespace codectest {

inline bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Encodes a synthetic clip with x264; returns the stream path or "" when the
// tools are missing or the encode failed.
inline std::string MakeX264Stream(const std::string& name, int w, int h, int frames, const std::string& args) {
  if (!HaveTool("x264") || !HaveTool("ffmpeg")) return "";
  // The process id keeps parallel test processes apart and the name keeps streams within one
  // process apart. The caller removes the file.
  const std::string path = std::string("/tmp/hn_codec_") + std::to_string(getpid()) + "_" + name + ".264";
  std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                    std::to_string(h) + ":rate=25 -frames:v " + std::to_string(frames) +
                    " -pix_fmt yuv420p -f yuv4mpegpipe - 2>/dev/null | x264 --quiet --demuxer y4m --threads 1 " +
                    args + " -o '" + path + "' - >/dev/null 2>&1";
  // The shell reports the status of the pipeline's last command, x264; a failure in ffmpeg counts
  // only if it makes x264 fail too.
  if (system(cmd.c_str()) != 0) return "";
  return path;
}

// Splits an Annex B stream into NAL units (each with its start code).
inline std::vector<std::vector<uint8_t>> SplitNals(const std::vector<uint8_t>& d) {
  std::vector<size_t> starts;
  // Matches the three-byte start code, so the extra zero of a four-byte one stays at the end of
  // the previous unit, and the NAL header is at index 3. For 00 00 00 01 67 00 00 00 01 68 the
  // starts are 1 and 6, giving 00 00 01 67 00 and 00 00 01 68. Bytes before the first start code
  // are dropped. Writing the bound as i + 3 avoids wrapping on inputs under three bytes.
  for (size_t i = 0; i + 3 <= d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) starts.push_back(i);
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : d.size();
    out.emplace_back(d.begin() + static_cast<long>(starts[k]), d.begin() + static_cast<long>(end));
  }
  return out;
}

}  // namespace codectest
