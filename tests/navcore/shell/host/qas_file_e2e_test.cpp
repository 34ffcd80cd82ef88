// The parent's orbit-prediction file commands on the real navcore program:
// byte 51 answers '5' and the file's start and end (first and last hours,
// as Python's calendar.timegm converts them) or '7' without a file; byte 52
// answers '6' and replaces QAS.DAT by a byte-equal copy of the temporary
// file, or '8' for a bad one, which leaves the old file as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"

namespace {

// n segments of 32 records of 72 bytes; segment k starts at hour0 + step k.
std::string qas_bytes(int n, uint32_t hour0, uint32_t step, size_t extra = 0) {
  std::string out;
  for (int k = 0; k < n; ++k)
    for (int sv = 1; sv <= 32; ++sv) {
      std::string rec(72, '\0');
      const uint32_t h = hour0 + step * static_cast<uint32_t>(k);
      for (int i = 0; i < 3; ++i) rec[i] = static_cast<char>(h >> (8 * i));
      for (int i = 4; i < 72; ++i) rec[i] = static_cast<char>(sv * 7 + i + k);
      out += rec;
    }
  out.append(extra, '\x55');
  return out;
}

// "got XX XX ..." of 8 bytes: calendar seconds of start and end as Python
// converts the GPS hours (no leap seconds).
std::string expected_times(uint32_t first_hour, uint32_t last_hour) {
  const std::string py =
      "import calendar, datetime, struct\n"
      "e = datetime.datetime(1980, 1, 6)\n"
      "s = calendar.timegm((e + datetime.timedelta(hours=" + std::to_string(first_hour) + ")).timetuple())\n"
      "t = calendar.timegm((e + datetime.timedelta(hours=" + std::to_string(last_hour) + ", seconds=21600)).timetuple())\n"
      "print(' '.join('%02X' % b for b in struct.pack('<II', s, t)))\n";
  FILE* p = popen(("/usr/bin/python3 -c \"" + py + "\"").c_str(), "r");
  std::string out;
  char buf[128];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class QasFile : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
    qas_ = dir_.file("QAS.DAT");
    tmp_ = dir_.file("QASTMP.DAT");
    ASSERT_LT(tmp_.size(), 30u) << "the orbit-prediction paths hold 29 characters";
    env_.emplace_back("NAVCORE_QAS_FILE", qas_);
    env_.emplace_back("NAVCORE_QAS_TMP_FILE", tmp_);
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
    env_.emplace_back("NAVCORE_HRZ_DIR", dir_.path() + "/");
    env_.emplace_back("NAVCORE_SUPL_PEER", dir_.file("peer"));
    env_.emplace_back("NAVCORE_SUPL_OWN", dir_.file("own"));
  }
  // The harness lines for `commands` (each "send" with its "expect") once
  // the engine is ready. The parent's '0' notices, which come with every fix
  // and would interleave with the replies, are switched off (debug.ruk bit
  // 0x1000); the first fix-ready line of the log marks the engine ready.
  std::string parent(const std::string& commands) {
    extra_props_ = "debug.ruk=1001\n";
    // The simulator's run ends before navcore's, whose chip output it reads.
    run("--pace-ms 100 --epochs 30", "waitlog " + dir_.file("log") + " Default is bad TCXO mode 30000\n" + commands +
                                         "waitlog " + dir_.file("sim.done") + " DONE 60000\nterm\nwait 10000\n");
    const size_t first = harness_out_.find('\n');
    return first == std::string::npos ? harness_out_ : harness_out_.substr(first + 1);
  }
  std::string qas_, tmp_;
};

TEST_F(QasFile, ValidityAndUpdate) {
  const uint32_t h0 = 403200;
  std::remove(qas_.c_str());
  const std::string good = qas_bytes(3, h0, 6);
  nctest::write_file(tmp_, good);
  const std::string out = parent("send 51\nexpect 1 5000\nsend 52\nexpect 1 5000\nsend 51\nexpect 9 5000\n");
  EXPECT_EQ(out, "sent 51\ngot 37\nsent 52\ngot 36\nsent 51\ngot 35 " + expected_times(h0, h0 + 12) +
                     "\nfound\ntermed\nexit 0\n");
  EXPECT_EQ(nctest::read_file(qas_), good);
}

TEST_F(QasFile, BadTemporaryFileLeavesTheOldOne) {
  const uint32_t h0 = 403206;
  const std::string old = qas_bytes(1, h0, 6);
  struct Case {
    const char* what;
    std::string tmp;
  };
  const Case cases[] = {
      {"12-hour step", qas_bytes(3, h0, 12)},
      {"size not whole segments", qas_bytes(2, h0, 6, 1)},
      {"121 segments", qas_bytes(121, h0, 6)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nctest::write_file(qas_, old);
    nctest::write_file(tmp_, c.tmp);
    const std::string out = parent("send 52\nexpect 1 5000\nsend 51\nexpect 9 5000\n");
    EXPECT_EQ(out, "sent 52\ngot 38\nsent 51\ngot 35 " + expected_times(h0, h0) + "\nfound\ntermed\nexit 0\n");
    EXPECT_EQ(nctest::read_file(qas_), old);
  }
  // No temporary file at all.
  std::remove(tmp_.c_str());
  EXPECT_EQ(parent("send 52\nexpect 1 5000\n"), "sent 52\ngot 38\nfound\ntermed\nexit 0\n");
}

}  // namespace
