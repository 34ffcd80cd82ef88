// h264enc [--size WxH] [--fps F] [--bitrate KBPS | --qp N] [--keyint N]
//         [--max-nalu BYTES] [--profile baseline|main|high] [--set "KEY VALUE ..."]
//         [--control FILE] [--recon FILE] [--stats] IN.yuv OUT.264
// Encodes the I420 pictures of IN.yuv (WxH each, default 176x144) with the
// codec's encoder and writes the Annex B stream to OUT.264. --set passes
// further keys to the encoder's option parser; --control holds lines
// "FRAME KEY VALUE[;VALUE...]" applied just before picture FRAME (counted
// from 0) is added; --recon writes the visible reconstructions as I420;
// --stats prints the output keys after each picture. Errors go to standard
// error with exit 1.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "codec/interface/codec.h"
#include "h264dec/picture_file.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: h264enc [--size WxH] [--fps F] [--bitrate KBPS | --qp N] [--keyint N] [--max-nalu BYTES]\n"
          "               [--profile baseline|main|high] [--set \"KEY VALUE ...\"] [--control FILE]\n"
          "               [--recon FILE] [--stats] IN.yuv OUT.264\n");
  return 1;
}

using h264tool::ParseLong;

// Writes what the encoder produces from inside its callbacks. The encoder pointer is set after
// creation and must be in place before Init or AddFrame can trigger a callback. Both files belong
// to main, and recon may be null.
class Sink : public TLXVC::EncoderListener {
 public:
  Sink(FILE* out, FILE* recon) : out_(out), recon_(recon) {}
  TLXVC::IEncoder* encoder = nullptr;
  bool failed = false;

  int32_t OnNalReady() override {
    TLXVC::NalRecord nal;
    // Takes every waiting unit even after a failed write, and the failure is reported by main at
    // the end.
    while (encoder->GetNalu(&nal) == 0)
      if (fwrite(nal.data, 1, static_cast<size_t>(nal.length), out_) != static_cast<size_t>(nal.length))
        failed = true;
    return 0;
  }
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    memset(&p, 0, sizeof(p));
    // Pictures are fetched even without a reconstruction file, so the encoder's queue is emptied
    // either way.
    while (encoder->GetFrame(&p) == 0)
      if (recon_) WritePicture(p);
    return 0;
  }
  int32_t OnInfoText(int32_t, const char*) override { return 0; }

 private:
  void WritePicture(const TLXVC::OutputPicture& p) {
    if (!h264tool::WriteVisibleI420(p, recon_)) failed = true;
  }
  FILE* out_;
  FILE* recon_;
};

bool SetOptions(TLXVC::IOptions* o, const std::string& text, const char* what) {
  // Starts empty so that a refusal without a message from the parser can be told apart and printed
  // as "cannot apply".
  char error[256] = "";
  if (o->ParseString(text.c_str(), error, sizeof(error)) != 0) {
    fprintf(stderr, "h264enc: %s: %s\n", what, error[0] ? error : "cannot apply");
    return false;
  }
  return true;
}

// Control file: per picture number, the "KEY VALUE" texts in file order.
bool ReadControls(const char* path, std::multimap<long, std::string>* controls) {
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "h264enc: cannot open %s: %s\n", path, strerror(errno));
    return false;
  }
  char line[4096];
  int lineNo = 0;
  bool ok = true;
  while (fgets(line, sizeof(line), f)) {
    ++lineNo;
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    size_t b = s.find_first_not_of(" \t");
    // Blank lines and lines starting with # are skipped but still counted, so the number in an
    // error message matches the file.
    if (b == std::string::npos || s[b] == '#') continue;
    s = s.substr(b);
    const size_t sp = s.find_first_of(" \t");
    long frame = 0;
    // The line "12 QP 30" is split at its first blank into picture 12 and the text "QP 30". A line
    // with no blank has no key and is refused.
    if (sp == std::string::npos || !ParseLong(s.substr(0, sp).c_str(), 0, 0x7FFFFFFF, &frame)) {
      fprintf(stderr, "h264enc: %s:%d: expected FRAME KEY VALUE\n", path, lineNo);
      ok = false;
      // Leaves the loop instead of returning, so the file is still closed below.
      break;
    }
    controls->emplace(frame, s.substr(sp + 1));
  }
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The value -1 marks an option that was not given; its key is then left out, and the encoder
  // keeps its own setting.
  long width = 176, height = 144, qp = -1, bitrate = -1, keyint = -1, maxNalu = -1;
  double fps = 0;
  std::string profile, setText;
  const char* controlPath = nullptr;
  const char* reconPath = nullptr;
  bool stats = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool needsValue = a == "--size" || a == "--fps" || a == "--bitrate" || a == "--qp" || a == "--keyint" ||
                            a == "--max-nalu" || a == "--profile" || a == "--set" || a == "--control" ||
                            a == "--recon";
    if (needsValue && i + 1 >= argc) return Usage();
    if (a == "--size") {
      const std::string v = argv[++i];
      const size_t x = v.find('x');
      // For "352x288" the x is at index 3, which gives 352 and 288. A second x makes the height
      // fail, since ParseLong accepts no trailing characters.
      if (x == std::string::npos || !ParseLong(v.substr(0, x).c_str(), 1, 16384, &width) ||
          !ParseLong(v.substr(x + 1).c_str(), 1, 16384, &height))
        return Usage();
    } else if (a == "--fps") {
      char* end = nullptr;
      fps = strtod(argv[++i], &end);
      // Written as !(fps > 0) so that NaN is refused together with zero and negative rates. An
      // empty value parses as 0 and is refused as well.
      if (!end || *end != 0 || !(fps > 0) || fps > 1000) return Usage();
    } else if (a == "--bitrate") {
      if (!ParseLong(argv[++i], 1, 2000000, &bitrate)) return Usage();
    } else if (a == "--qp") {
      if (!ParseLong(argv[++i], 1, 51, &qp)) return Usage();
    } else if (a == "--keyint") {
      if (!ParseLong(argv[++i], 0, 0x7FFFFFFF, &keyint)) return Usage();
    } else if (a == "--max-nalu") {
      if (!ParseLong(argv[++i], 16, 268435455, &maxNalu)) return Usage();
    } else if (a == "--profile") {
      profile = argv[++i];
      if (profile != "baseline" && profile != "main" && profile != "high") return Usage();
    } else if (a == "--set") {
      setText = argv[++i];
    } else if (a == "--control") {
      controlPath = argv[++i];
    } else if (a == "--recon") {
      reconPath = argv[++i];
    } else if (a == "--stats") {
      stats = true;
    } else if (a.compare(0, 2, "--") == 0) {
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  // A fixed QP and a bitrate exclude each other.
  if (files.size() != 2 || (qp >= 0 && bitrate >= 0)) return Usage();
  std::multimap<long, std::string> controls;
  // Read before the output is created, so a bad control file leaves an existing output untouched.
  if (controlPath && !ReadControls(controlPath, &controls)) return 1;
  FILE* in = fopen(files[0], "rb");
  if (!in) {
    fprintf(stderr, "h264enc: cannot open %s: %s\n", files[0], strerror(errno));
    return 1;
  }
  FILE* out = fopen(files[1], "wb");
  if (!out) {
    fprintf(stderr, "h264enc: cannot create %s: %s\n", files[1], strerror(errno));
    fclose(in);
    return 1;
  }
  FILE* recon = nullptr;
  if (reconPath && !(recon = fopen(reconPath, "wb"))) {
    fprintf(stderr, "h264enc: cannot create %s: %s\n", reconPath, strerror(errno));
    fclose(in);
    fclose(out);
    return 1;
  }
  Sink sink(out, recon);
  TLXVC::IEncoder* enc = TLXVC::CreateEncoder(&sink, TLXVC::kTypeEncoder, nullptr);
  // From here on errors set status instead of returning, so that every path reaches the shared
  // cleanup at the end.
  int status = 0;
  if (!enc) {
    fprintf(stderr, "h264enc: out of memory\n");
    status = 1;
  }
  TLXVC::IOptions* o = enc ? enc->GetOptions() : nullptr;
  if (o) {
    sink.encoder = enc;
    std::string keys = "WIDTH " + std::to_string(width) + " HEIGHT " + std::to_string(height);
    if (fps > 0) keys += " FPS " + std::to_string(fps);
    if (qp >= 0) keys += " QP " + std::to_string(qp);
    if (bitrate >= 0) keys += " BITRATE " + std::to_string(bitrate);
    if (keyint >= 0) keys += " GOP_MAX_LENGTH " + std::to_string(keyint);
    if (maxNalu >= 0) keys += " MAX_NALU_SIZE " + std::to_string(maxNalu);
    if (!profile.empty()) keys += " H264_PROFILE " + profile;
    // The --set text is applied in a second call, after the keys built from the other options, and
    // both come before Init.
    if (!SetOptions(o, keys, "options") || (!setText.empty() && !SetOptions(o, setText, "--set"))) status = 1;
    if (status == 0 && enc->Init() != 0) {
      fprintf(stderr, "h264enc: the encoder refused the picture size %ldx%ld\n", width, height);
      status = 1;
    }
  }
  const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Chroma sizes are rounded up for odd dimensions: 175x143 has planes of 88x72. The default
  // 176x144 needs 25344 + 2 * 6336 = 38016 bytes per picture.
  const size_t chromaSize = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  std::vector<uint8_t> picture(lumaSize + 2 * chromaSize);
  long frame = 0;
  while (status == 0) {
    const size_t got = fread(picture.data(), 1, picture.size(), in);
    // Nothing read means either the end of the file or a read error; ferror tells them apart after
    // the loop.
    if (got == 0) break;
    // A partly filled buffer still holds rows of the picture before it, so it is refused and not
    // encoded.
    if (got != picture.size()) {
      fprintf(stderr, "h264enc: %s ends inside picture %ld\n", files[0], frame);
      status = 1;
      break;
    }
    // The texts for this picture are applied before AddFrame, so they are in force when it is
    // encoded. Entries for pictures past the end of the input are never reached.
    auto range = controls.equal_range(frame);
    for (auto it = range.first; it != range.second && status == 0; ++it)
      if (!SetOptions(o, it->second, "control")) status = 1;
    if (status) break;
    TLXVC::InputPicture pic;
    pic.y = picture.data();
    // The planes lie one after another in the buffer, in the order Y, U, V, as they were read from
    // the file.
    pic.u = picture.data() + lumaSize;
    pic.v = pic.u + chromaSize;
    pic.width = static_cast<int32_t>(width);
    pic.height = static_cast<int32_t>(height);
    pic.stride = static_cast<int32_t>(width);
    // Computed from the picture number each time, so rounding does not add up. At 25 pictures per
    // second picture 3 gets 120 ms; without --fps the rate is taken as 30, and picture 1 gets 33.
    pic.timeMs = static_cast<int64_t>(frame * 1000.0 / (fps > 0 ? fps : 30.0));
    pic.fourcc = TLXVC::kFourccI420;
    const int32_t r = enc->AddFrame(&pic);
    if (r < 0) {
      fprintf(stderr, "h264enc: picture %ld: encoder error %d\n", frame, r);
      status = 1;
      break;
    }
    if (stats) printf("frame %ld %s\n", frame, enc->GetOutputInfo()->ToString());
    ++frame;
  }
  if (status == 0 && ferror(in)) {
    fprintf(stderr, "h264enc: cannot read %s\n", files[0]);
    status = 1;
  }
  if (enc) {
    // Also runs after an error. It has to come before the files are closed, because units and
    // pictures delivered during the flush are written by the sink.
    enc->FlushFrames();
    enc->Uninit();
    TLXVC::ReleaseEncoder(enc);
  }
  fclose(in);
  // Buffered data is written by fclose, so its result counts as a write result.
  if (fclose(out) != 0) sink.failed = true;
  if (recon && fclose(recon) != 0) sink.failed = true;
  // The write failure is reported only when no earlier error has been printed.
  if (status == 0 && sink.failed) {
    fprintf(stderr, "h264enc: cannot write the output\n");
    status = 1;
  }
  return status;
}
