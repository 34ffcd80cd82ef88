// Test helpers for the encoder: an in-memory listener that keeps every NAL
// unit per picture, stream inspection with the codec's own stream parser and
// with ffmpeg's trace_headers, and the exactness check of h264enc's streams
// against ffmpeg and h264dec.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "codec/common/stream_parser.h"
#include "codec/interface/codec.h"
#include "vidhost/codec/decoder_harness.h"

namespace enctest {

using Bytes = std::vector<uint8_t>;

struct Capture : TLXVC::EncoderListener {
  TLXVC::IEncoder* encoder = nullptr;
  std::vector<Bytes> nals;  // every unit, start code included, in order
  std::vector<std::vector<Bytes>> perPicture;
  int32_t pictures = 0;
  int32_t infoCalls = 0;
  std::string lastInfo;
  int32_t OnNalReady() override {
    TLXVC::NalRecord r;
    perPicture.emplace_back();
    while (encoder->GetNalu(&r) == 0) {
      nals.emplace_back(r.data, r.data + r.length);
      perPicture.back().emplace_back(r.data, r.data + r.length);
    }
    return 0;
  }
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p{};
    while (encoder->GetFrame(&p) == 0) ++pictures;
    return 0;
  }
  int32_t OnInfoText(int32_t, const char* text) override {
    ++infoCalls;
    lastInfo = text ? text : "";
    return 0;
  }
  Bytes Stream() const {
    Bytes s;
    for (const Bytes& n : nals) s.insert(s.end(), n.begin(), n.end());
    return s;
  }
};

// A flat mid-grey I420 picture (the frame layer does not look at samples).
struct Picture {
  Picture(int w, int h) : width(w), height(h), data(static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)), 128) {}
  TLXVC::InputPicture Input(int64_t timeMs = 0) {
    TLXVC::InputPicture p{};
    p.y = data.data();
    p.u = data.data() + width * height;
    p.v = p.u + ((width + 1) / 2) * ((height + 1) / 2);
    p.width = width;
    p.height = height;
    p.stride = width;
    p.timeMs = timeMs;
    p.fourcc = TLXVC::kFourccI420;
    return p;
  }
  int width, height;
  Bytes data;
};

// The files TempPath names are removed when the test program ends, also
// those a failed check left before its own clean-up or a tool wrote beside
// what the test reads.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& path : paths) unlink(path.c_str());
  }
};

inline std::string TempPath(const std::string& name) {
  static TempFiles files;
  std::string path = "/tmp/hn_enc_" + std::to_string(getpid()) + "_" + name;
  files.paths.push_back(path);
  return path;
}

inline void WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

inline std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Values of one syntax element in ffmpeg's trace_headers output, in order.
inline std::vector<long> TraceValues(const std::string& trace, const std::string& element) {
  std::vector<long> out;
  size_t pos = 0;
  const std::string key = " " + element + " ";
  while ((pos = trace.find(key, pos)) != std::string::npos) {
    const size_t eol = trace.find('\n', pos);
    const std::string line = trace.substr(pos, eol - pos);
    const size_t eq = line.rfind("= ");
    if (eq != std::string::npos) out.push_back(strtol(line.c_str() + eq + 2, nullptr, 10));
    pos = eol == std::string::npos ? trace.size() : eol;
  }
  return out;
}

inline std::string TraceHeaders(const std::string& path) {
  return Run("ffmpeg -nostdin -v verbose -i '" + path + "' -c:v copy -bsf:v trace_headers -f null - 2>&1");
}

// Parses every NAL unit (start code stripped, emulation prevention removed)
// with the codec's stream parser; calls back for each slice header.
inline void ForEachSlice(const std::vector<Bytes>& nals,
                         const std::function<void(const TLXVC::SliceRecord&, const TLXVC::StreamParser&)>& fn) {
  TLXVC::StreamParser parser;
  for (const Bytes& n : nals) {
    Bytes rbsp;
    int zeros = 0;
    for (size_t i = 4; i < n.size(); ++i) {
      if (zeros >= 2 && n[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = n[i] == 0 ? zeros + 1 : 0;
      rbsp.push_back(n[i]);
    }
    int32_t ref = 0, type = 0, eff = 0;
    if (parser.ParseNalUnit(rbsp.data(), static_cast<int32_t>(rbsp.size()), &ref, &type, &eff) == 0 &&
        (type == 1 || type == 5))
      fn(parser.slice, parser);
  }
}

// Encodes the first `frames` pictures of clip (I420 of size "WxH") with
// h264enc and args (Baseline unless args name a profile); checks that
// ffmpeg decodes the stream without a message, that its frame MD5s equal
// those of the reconstructions, and that h264dec writes the same bytes.
// keep, when given, is where the stream stays for further checks.
inline void ExpectExact(const std::string& clip, const std::string& size, int frames, const std::string& args,
                        const std::string& keep = "") {
  SCOPED_TRACE(args);
  const std::string out = keep.empty() ? TempPath("mb.264") : keep, recon = TempPath("mb_recon.yuv"),
                    dec = TempPath("mb_dec.yuv"), part = TempPath("mb_in.yuv");
  const size_t frameBytes = [&] {
    const int w = atoi(size.c_str()), h = atoi(size.c_str() + size.find('x') + 1);
    return static_cast<size_t>(w * h * 3 / 2);
  }();
  // A clip longer than asked for is cut into a copy.
  std::string input = clip;
  {
    Bytes in = codectest::ReadFile(clip);
    ASSERT_GE(in.size(), frameBytes * static_cast<size_t>(frames));
    if (in.size() != frameBytes * static_cast<size_t>(frames)) {
      in.resize(frameBytes * static_cast<size_t>(frames));
      WriteFile(part, in);
      input = part;
    }
  }
  const std::string profile = args.find("--profile") == std::string::npos ? "--profile baseline " : "";
  const std::string enc = std::string(HN_BIN_DIR) + "/h264enc --size " + size + " --fps 15 " + profile + args +
                          " --recon '" + recon + "' '" + input + "' '" + out + "' >/dev/null";
  ASSERT_EQ(system(enc.c_str()), 0);
  const std::string errors =
      Run("ffmpeg -nostdin -v error -err_detect explode -i '" + out + "' -f framemd5 - 2>&1 >/dev/null");
  EXPECT_EQ(errors, "");
  const std::string decoded =
      Run("ffmpeg -nostdin -v error -err_detect explode -i '" + out + "' -f framemd5 - 2>/dev/null");
  const std::string own = Run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + recon +
                              "' -f framemd5 - 2>/dev/null");
  const auto md5s = [](const std::string& t) {
    std::vector<std::string> v;
    size_t pos = 0;
    while (pos < t.size()) {
      const size_t eol = t.find('\n', pos);
      const std::string line = t.substr(pos, eol - pos);
      if (!line.empty() && line[0] != '#') v.push_back(line.substr(line.rfind(',') + 1));
      pos = eol == std::string::npos ? t.size() : eol + 1;
    }
    return v;
  };
  const auto a = md5s(decoded), b = md5s(own);
  ASSERT_EQ(a.size(), static_cast<size_t>(frames));
  ASSERT_EQ(b.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]) << "frame " << i;
  ASSERT_EQ(system((std::string(HN_BIN_DIR) + "/h264dec '" + out + "' '" + dec + "' 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(codectest::ReadFile(dec) == codectest::ReadFile(recon));
  if (keep.empty()) remove(out.c_str());
  remove(recon.c_str());
  remove(dec.c_str());
  remove(part.c_str());
}

}  // namespace enctest
