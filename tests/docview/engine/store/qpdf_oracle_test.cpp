// The engine's view of files written by qpdf, through the real pdfdump
// binary, against qpdf's own listing and decoded stream data.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include "tests/docview/engine/store/io_support.h"

namespace {

using storetest::readFile;
using storetest::writeFile;

// Writes a small PDF, lets qpdf rewrite it in several forms, and compares what pdfdump prints
// about those files with what qpdf prints. The suite setup creates the files in one folder per
// process, including copies with a missing or wrong startxref, and the tests share them. checkFile
// does the main comparison: first the object listing, then the decoded data of the streams.
struct Result {
  int status;
  std::string out;
};

// Only standard output is collected. Tests that look for error text have to add 2>&1 to the
// command.
Result run(const std::string& command) {
  storetest::CommandResult c = storetest::runCommand(command);
  return Result{c.status, c.out};
}

// Per process: ctest runs the cases of this suite in parallel processes.
std::string dir() { return ::testing::TempDir() + "/store_oracle_" + std::to_string(getpid()); }
// HN_BIN_DIR has to be a string literal supplied by the build, naming the folder that holds the
// binary.
std::string pdfdump() { return std::string(HN_BIN_DIR) + "/pdfdump"; }

// compressBound gives the largest size the output can need. compress2 replaces n with the size
// really used, and the string is cut to that.
std::string deflate(const std::string& in) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
  out.resize(n);
  return out;
}

// A small source file: pages, a Flate content stream, a PNG-predicted
// stream, an uncompressed stream and assorted values.
std::string sourcePdf() {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "BT /F1 12 Tf 72 " + std::to_string(700 - i) + " Td (Line " + std::to_string(i) + ") Tj ET\n";
  // The row above the first one counts as zeros, so prev starts with six zero bytes.
  std::string rows, prev(6, '\0');
  for (int r = 0; r < 40; ++r) {
    std::string row;
    for (int c = 0; c < 6; ++c) row.push_back(static_cast<char>(r * 7 + c * 13));
    // Tag 2 selects PNG's Up filter: each byte is stored as its difference from the byte above.
    // Row 0 is stored as 0, 13, 26 and so on, and later rows as six sevens. Forty rows of 7 bytes
    // decode to the 240 bytes of a 6 by 40 image.
    rows.push_back('\x02');
    for (int c = 0; c < 6; ++c) rows.push_back(static_cast<char>(row[c] - prev[c]));
    prev = row;
  }
  std::string z1 = deflate(content), z2 = deflate(rows);
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
      "<< /Length " + std::to_string(z1.size()) + " /Filter /FlateDecode >>\nstream\n" + z1 + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 6 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
          std::to_string(z2.size()) + " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 6 >> >>\nstream\n" + z2 + "\nendstream",
      "<< /Title (A \\(test\\) string) /Real 3.14159 /Neg -12 /Hex <48656C6C6F> /Name /A#42C >>",
      "<< /Length 11 >>\nstream\nplain bytes\nendstream",
  };
  // The bytes above 127 in the second line tell tools that the file is binary.
  std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(out.size());
    // Numbers follow the order in the list, starting at 1, so inserting an object means adjusting
    // the references written into the others.
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t x = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  // Size counts the free entry 0 too: seven objects give 8.
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
  return out;
}

class QpdfOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run("mkdir -p '" + dir() + "'");
    writeFile(dir() + "/src.pdf", sourcePdf());
    std::string q = "qpdf --deterministic-id ";
    run(q + "'" + dir() + "/src.pdf' '" + dir() + "/classic.pdf'");
    run(q + "--object-streams=generate '" + dir() + "/src.pdf' '" + dir() + "/objstm.pdf'");
    run(q + "--qdf '" + dir() + "/src.pdf' '" + dir() + "/qdf.pdf'");
    // The extra line is 21 bytes long, so the offsets in the file are 21 short of the real
    // positions.
    writeFile(dir() + "/garbage.pdf", "leading garbage line\n" + readFile(dir() + "/classic.pdf"));
    run(q + "--linearize '" + dir() + "/src.pdf' '" + dir() + "/linear.pdf'");
    for (const char* name : {"classic", "qdf", "objstm", "linear"}) {
      std::string bytes = readFile(dir() + "/" + name + ".pdf");
      // The last "startxref" is taken, because a linearized file contains two. What comes before
      // it stays, including a classic trailer dictionary.
      std::string head = bytes.substr(0, bytes.rfind("startxref"));
      writeFile(dir() + "/" + name + "-cut.pdf", head);
      writeFile(dir() + "/" + name + "-past.pdf",
                head + "startxref\n" + std::to_string(bytes.size() + 5000) + "\n%%EOF\n");
    }
  }

  static void TearDownTestSuite() { run("rm -rf '" + dir() + "'"); }

  // {number -> generation} of qpdf's listing.
  static std::map<int, int> qpdfXref(const std::string& file) {
    // A line starting "7/0:" gives object 7 with generation 0; lines that do not begin with two
    // such numbers are passed over.
    std::map<int, int> m;
    std::string out = run("qpdf --show-xref '" + file + "'").out;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      int n, g;
      if (std::sscanf(line.c_str(), "%d/%d:", &n, &g) == 2) m[n] = g;
    }
    return m;
  }

  static std::map<int, int> engineXref(const std::string& file, std::map<int, std::string>* kinds = nullptr) {
    std::map<int, int> m;
    Result r = run("'" + pdfdump() + "' xref '" + file + "'");
    EXPECT_EQ(r.status, 0) << file;
    std::istringstream in(r.out);
    int n, g;
    std::string kind, rest;
    // Expects number, generation and kind at the start of a line; the rest of the line is
    // discarded. Reading stops at the first line that does not fit, which then shows as missing
    // entries in the comparison.
    while (in >> n >> g >> kind) {
      std::getline(in, rest);
      m[n] = g;
      if (kinds) (*kinds)[n] = kind;
    }
    return m;
  }

  static void checkFile(const std::string& name) {
    std::string file = dir() + "/" + name + ".pdf";
    std::map<int, int> expected = qpdfXref(file);
    // Two empty listings would compare equal, so a failed qpdf call has to be caught here.
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(engineXref(file), expected) << name;
    for (const auto& [n, g] : expected) {
      Result object = run("'" + pdfdump() + "' object '" + file + "' " + std::to_string(n));
      ASSERT_EQ(object.status, 0) << name << " " << n;
      std::string show = run("qpdf --show-object=" + std::to_string(n) + " '" + file + "'").out;
      // Objects without a Length hold no stream data to compare, and cross-reference streams are
      // left out as well.
      if (show.find("/Length") == std::string::npos || object.out.find("/Type /XRef") != std::string::npos) continue;
      std::string theirs = run("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data '" + file + "'").out;
      Result ours = run("'" + pdfdump() + "' stream '" + file + "' " + std::to_string(n));
      EXPECT_EQ(ours.status, 0) << name << " " << n;
      EXPECT_EQ(ours.out, theirs) << name << " object " << n;
    }
  }
};

TEST_F(QpdfOracle, ObjectsAndStreamsMatch) {
  for (const char* name : {"classic", "objstm", "qdf", "garbage"}) checkFile(name);
}

TEST_F(QpdfOracle, FilesWithoutTheirTailOpenThroughRepair) {
  for (const char* name : {"classic", "qdf"}) {
    std::map<int, int> expected = qpdfXref(dir() + "/" + name + ".pdf");
    std::string full = dir() + "/" + name + ".pdf", cut = dir() + "/" + name + "-cut.pdf";
    // The expected listing comes from the complete file, so the repaired one must find the same
    // objects and generations.
    EXPECT_EQ(engineXref(cut), expected) << name;
    for (const auto& entry : expected) {
      for (const char* what : {"object", "stream"}) {
        Result a = run("'" + pdfdump() + "' " + std::string(what) + " '" + full + "' " + std::to_string(entry.first) + " 2>/dev/null");
        Result b = run("'" + pdfdump() + "' " + std::string(what) + " '" + cut + "' " + std::to_string(entry.first) + " 2>/dev/null");
        // Asking for the stream of an object that is not one may fail; what matters is that both
        // files give the same status and output.
        EXPECT_EQ(a.status, b.status) << name << " " << what << " " << entry.first;
        EXPECT_EQ(a.out, b.out) << name << " " << what << " " << entry.first;
      }
    }
  }
  // With its only trailer in a cross-reference stream, a cut file cannot be
  // repaired.
  Result r = run("'" + pdfdump() + "' xref '" + dir() + "/objstm-cut.pdf' 2>&1");
  // The objects of this file are known only through the cross-reference stream, so opening must
  // fail and not produce a partial listing.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("lumora_runtime 2"), std::string::npos) << r.out;
}

TEST_F(QpdfOracle, StartxrefPastTheEndOpensThroughRepair) {
  // A linearized file's last trailer names no catalog: the first page's does.
  for (const char* name : {"classic-past", "linear-past"}) checkFile(name);
}

TEST_F(QpdfOracle, ErrorsAreReportedAsEngineText) {
  writeFile(dir() + "/not.pdf", "plain text, no header\n");
  // Moves the header 1100 bytes into the file. It is then treated like a file with no header,
  // whereas the short line in garbage.pdf is accepted.
  writeFile(dir() + "/late.pdf", std::string(1100, ' ') + readFile(dir() + "/classic.pdf"));
  for (const char* name : {"not", "late"}) {
    Result r = run("'" + pdfdump() + "' xref '" + dir() + "/" + name + ".pdf' 2>&1");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.out.find("E_PDF_L3_INTERNAL_EXCEPTION file://"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lumora_runtime 7"), std::string::npos) << r.out;
  }
  Result missing = run("'" + pdfdump() + "' xref '" + dir() + "/absent.pdf' 2>&1");
  // A file that does not exist gives the same exit status as an unreadable one but a different
  // message.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("E_PDF_L3_DOC_EXCEPTION"), std::string::npos) << missing.out;
  // An unknown subcommand exits with 2, which sets it apart from the 1 of a file that cannot be
  // opened.
  EXPECT_EQ(run("'" + pdfdump() + "' bogus 2>/dev/null").status, 2);
}

}  // namespace
