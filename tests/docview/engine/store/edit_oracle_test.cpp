// pdfdump edit, the real binary, with qpdf as the judge of the saved files:
// structure check, untouched original bytes, the values qpdf reads back,
// Prev chains across saves and the new file identifier.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store_fixture.h"
#include "tests/docview/engine/store/io_support.h"

namespace {

using storetest::readFile;
using storetest::writeFile;

struct Result {
  int status;
  std::string out;
};

// The redirect folds stderr into out, so a test that compares out exactly also requires that the
// command printed nothing on stderr.
Result run(const std::string& command) {
  storetest::CommandResult c = storetest::runCommand(command + " 2>&1");
  return Result{c.status, c.out};
}

// rfind takes the last startxref, which in a file saved more than once belongs to the newest save.
// The 10 skips the nine letters and one line end, and atoi stops after the digits. The keyword
// must be present.
int32_t startxrefOf(const std::string& file) {
  size_t p = file.rfind("startxref");
  return std::atoi(file.c_str() + p + 10);
}

class EditOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("qpdf --version").status != 0) GTEST_SKIP() << "qpdf is not installed";
    // mkdtemp overwrites the six X in place, so it needs a writable string. dir_ is set only after
    // it succeeds; after a skip or a failure it stays empty and TearDown deletes nothing.
    std::string t = ::testing::TempDir() + "/edit_XXXXXX";
    ASSERT_NE(mkdtemp(&t[0]), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    if (!dir_.empty()) run("rm -rf '" + dir_ + "'");
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  static std::string pdfdump() { return std::string(HN_BIN_DIR) + "/pdfdump"; }
  // Keeps the shell from touching spaces, parentheses and backslashes. The text itself must hold
  // no single quote, since none is escaped.
  static std::string quote(const std::string& s) { return "'" + s + "'"; }
  // what is an object number or the word trailer. qpdf prints its own normal form, with sorted
  // keys and lower-case hex, so expected texts can differ from what was passed to --set.
  static std::string show(const std::string& file, const std::string& what) {
    return run("qpdf --show-object=" + what + " " + quote(file)).out;
  }
  // qpdf exits with 0 only if it has neither errors nor warnings, so a file that it can read after
  // recovery still fails.
  static int check(const std::string& file) { return run("qpdf --check " + quote(file)).status; }

  // Catalog, pages, page, Info, then << /N i >> up to object 8.
  static std::string source() {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog /Pages 2 0 R /Extra [6 0 R 7 0 R 8 0 R] >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                 "<< /Title (Report) /Producer (tests) >>", "(five)"};
    for (int i = 6; i <= 8; ++i) b.objects.push_back("<< /N " + std::to_string(i) + " >>");
    // Both ID elements start out equal, so a save that renews the second one shows. The bytes are
    // mostly control characters, which qpdf prints as hex; the fixed offsets in the trailer checks
    // rely on that.
    b.trailerExtra = " /Info 4 0 R /ID [<0A0B0C0D0E0F10111213141516171819><0A0B0C0D0E0F10111213141516171819>]";
    return b.build();
  }

  std::string dir_;
};

TEST_F(EditOracle, ChangedAndNewObjectsInBothSectionForms) {
  std::string original = source();
  writeFile(at("a.pdf"), original);
  // The empty form expects a classic cross-reference table, the other one a cross-reference
  // stream.
  for (const char* form : {"", " --xref-stream"}) {
    std::string out = at(std::string("b") + (*form ? "s" : "c") + ".pdf");
    Result r = run(pdfdump() + " edit " + quote(at("a.pdf")) + " " + quote(out) +
                   " --set '6=<< /N 60 /S (a \\(b\\) c) /K [1 0 R /Na#20me 1.5 <00FF>] >>'"
                   " --set '7=[ 3 0 R true null -12 ]' --set '5=/Replaced' --new '<< /Fresh (yes) >>'" +
                   form);
    ASSERT_EQ(r.status, 0) << r.out;
    // The source ends at object 8, so the first new object gets number 9.
    EXPECT_EQ(r.out, "new 9 0\n");
    EXPECT_EQ(check(out), 0) << run("qpdf --check " + quote(out)).out;
    std::string saved = readFile(out);
    // The save must append: the file grows and the original stays as its exact prefix.
    ASSERT_GT(saved.size(), original.size());
    EXPECT_EQ(saved.compare(0, original.size(), original), 0) << form;
    // The keys were given as N, S, K and come back sorted; <00FF> comes back in lower case.
    EXPECT_EQ(show(out, "6"), "<< /K [ 1 0 R /Na#20me 1.5 <00ff> ] /N 60 /S (a \\(b\\) c) >>\n");
    EXPECT_EQ(show(out, "7"), "[ 3 0 R true null -12 ]\n");
    EXPECT_EQ(show(out, "5"), "/Replaced\n");
    EXPECT_EQ(show(out, "9"), "<< /Fresh (yes) >>\n");
    // Object 8 was not edited, so this value has to be found through the older section.
    EXPECT_EQ(show(out, "8"), "<< /N 8 >>\n");
    // Our own reader agrees.
    EXPECT_EQ(run(pdfdump() + " object " + quote(out) + " 7").out, "[ 3 0 R true null -12 ]\n");
    std::string trailer = show(out, "trailer");
    EXPECT_NE(trailer.find("/Prev " + std::to_string(startxrefOf(original))), std::string::npos) << trailer;
    // The match is 7 characters long, so the first element's 32 hex digits are at id + 7 to id +
    // 38, its closing bracket and a space follow at id + 39, and the second element starts at id +
    // 41.
    size_t id = trailer.find("/ID [ <");
    ASSERT_NE(id, std::string::npos) << trailer;
    ASSERT_EQ(trailer.substr(id + 39, 2), "> ") << trailer;
    EXPECT_EQ(trailer.substr(id + 7, 32), "0a0b0c0d0e0f10111213141516171819");
    // The second element is a fresh digest. qpdf shows it in hex unless
    // most of its bytes happen to be printable, when it shows a literal
    // string (which then differs from the first by its form already).
    if (trailer[id + 41] == '<') {
      ASSERT_EQ(trailer.substr(id + 74, 4), "> ] ") << trailer;
      EXPECT_NE(trailer.substr(id + 42, 32), trailer.substr(id + 7, 32));
    } else {
      EXPECT_EQ(trailer[id + 41], '(') << trailer;
    }
    // Starting at the last byte of the original lets its final line end serve as the first
    // character of the match, while the original's own table stays out of the search.
    bool table = saved.find("\nxref\n", original.size() - 1) != std::string::npos;
    EXPECT_EQ(table, *form == 0);
  }
}

TEST_F(EditOracle, SavingTwiceChainsPrev) {
  writeFile(at("a.pdf"), source());
  for (const char* form : {"", " --xref-stream"}) {
    ASSERT_EQ(run(pdfdump() + " edit " + quote(at("a.pdf")) + " " + quote(at("b.pdf")) + " --set 6=1" + form).status, 0);
    // The form option goes to the first save alone. Both rounds write to the same b.pdf and c.pdf,
    // so an existing output file must be replaced.
    Result r = run(pdfdump() + " edit " + quote(at("b.pdf")) + " " + quote(at("c.pdf")) + " --set 7=2 --new 3");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string b = readFile(at("b.pdf"));
    EXPECT_EQ(check(at("c.pdf")), 0);
    std::string trailer = show(at("c.pdf"), "trailer");
    EXPECT_NE(trailer.find("/Prev " + std::to_string(startxrefOf(b))), std::string::npos) << trailer;
    // Object 6 comes from the first save and object 7 from the second, so both sections must be in
    // effect.
    EXPECT_EQ(show(at("c.pdf"), "6"), "1\n");
    EXPECT_EQ(show(at("c.pdf"), "7"), "2\n");
    // The stream form's own object takes a number: the new object follows it.
    EXPECT_EQ(r.out, *form ? "new 10 0\n" : "new 9 0\n");
  }
}

TEST_F(EditOracle, SavesKeepEveryRealAsWritten) {
  // Reals the engine holds exactly, and ones it does not (out of its range,
  // more fraction digits than it keeps), in edited and untouched objects.
  const std::string reals = "[ 0.5 612.25 2.5 -0.001 100000.125 0.000001 -32768.0 1.0 ]";
  storetest::PdfBuilder b;
  // Objects 6 and 7 hold the reals. 6 is replaced in the first save, 8 in the second and 7 in
  // neither, so each path into c.pdf is covered.
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.25 792] >>", "1", "2", reals, reals, "8"};
  writeFile(at("a.pdf"), b.build());
  for (const char* form : {"", " --xref-stream"}) {
    Result r = run(pdfdump() + " edit " + quote(at("a.pdf")) + " " + quote(at("b.pdf")) + " --set '6=<< /R " +
                   reals + " /S " + reals + " >>'" + form);
    ASSERT_EQ(r.status, 0) << r.out;
    r = run(pdfdump() + " edit " + quote(at("b.pdf")) + " " + quote(at("c.pdf")) + " --set '8=" + reals + "'" + form);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(check(at("c.pdf")), 0) << run("qpdf --check " + quote(at("c.pdf"))).out;
    EXPECT_EQ(show(at("c.pdf"), "6"), "<< /R " + reals + " /S " + reals + " >>\n") << form;
    EXPECT_EQ(show(at("c.pdf"), "7"), reals + "\n") << form;
    EXPECT_EQ(show(at("c.pdf"), "8"), reals + "\n") << form;
    EXPECT_EQ(run(pdfdump() + " object " + quote(at("c.pdf")) + " 8").out, reals + "\n");
  }
}

TEST_F(EditOracle, ObjectStreamFileGetsACrossReferenceStream) {
  writeFile(at("a.pdf"), source());
  ASSERT_EQ(run("qpdf --object-streams=generate " + quote(at("a.pdf")) + " " + quote(at("s.pdf"))).status, 0);
  std::string s = readFile(at("s.pdf"));
  std::string trailer = show(at("s.pdf"), "trailer");
  // qpdf may renumber objects when it rewrites the file, so the number of Info is read from the
  // trailer: for "/Info 5 0 R" atoi starts after the 6 matched characters and gives 5.
  size_t i = trailer.find("/Info ");
  ASSERT_NE(i, std::string::npos) << trailer;
  std::string info = std::to_string(std::atoi(trailer.c_str() + i + 6));
  Result r = run(pdfdump() + " edit " + quote(at("s.pdf")) + " " + quote(at("t.pdf")) + " --set '" + info +
                 "=<< /Title (Changed) >>' --new '(added)'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(check(at("t.pdf")), 0) << run("qpdf --check " + quote(at("t.pdf"))).out;
  std::string t = readFile(at("t.pdf"));
  EXPECT_EQ(t.compare(0, s.size(), s), 0);
  // No form option was given. A classic table cannot locate objects inside object streams, so the
  // appended section must be a stream here.
  EXPECT_EQ(t.find("\nxref\n", s.size() - 1), std::string::npos);
  EXPECT_NE(t.find("/Type/XRef", s.size()), std::string::npos);
  EXPECT_EQ(show(at("t.pdf"), info), "<< /Title (Changed) >>\n");
  // Compressed entries still listed show that untouched objects stay reachable in their object
  // streams.
  EXPECT_NE(run("qpdf --show-xref " + quote(at("t.pdf"))).out.find("compressed"), std::string::npos);
}

TEST_F(EditOracle, RepairedAndEncryptedFiles) {
  std::string original = source();
  // Cutting at the last startxref removes the pointer to the cross-reference section, so the
  // reader has to rebuild it.
  std::string noTail = original.substr(0, original.rfind("startxref"));
  writeFile(at("r.pdf"), noTail);
  Result r = run(pdfdump() + " edit " + quote(at("r.pdf")) + " " + quote(at("r2.pdf")) + " --set 6=66");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(check(at("r2.pdf")), 0) << run("qpdf --check " + quote(at("r2.pdf"))).out;
  EXPECT_EQ(show(at("r2.pdf"), "6"), "66\n");
  // There is no earlier offset to link to. Without Prev the new section has to cover the untouched
  // objects as well, which the check above confirms.
  EXPECT_EQ(show(at("r2.pdf"), "trailer").find("/Prev"), std::string::npos);

  writeFile(at("a.pdf"), original);
  ASSERT_EQ(run("qpdf --encrypt u o 256 -- " + quote(at("a.pdf")) + " " + quote(at("e.pdf"))).status, 0);
  // The user password is supplied, so the refusal is not due to a missing password.
  r = run(pdfdump() + " --password u edit " + quote(at("e.pdf")) + " " + quote(at("e2.pdf")) + " --set 6=1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("lumora_runtime 5"), std::string::npos) << r.out;
  EXPECT_EQ(access(at("e2.pdf").c_str(), F_OK), -1);

  // Bad edit arguments change nothing.
  for (const char* bad : {" --set 6", " --set x=1", " --set '6=(unclosed'", " --set '6=1 2'", " --set 99=1", " --bogus"}) {
    r = run(pdfdump() + " edit " + quote(at("a.pdf")) + " " + quote(at("x.pdf")) + bad);
    EXPECT_NE(r.status, 0) << bad;
    EXPECT_EQ(access(at("x.pdf").c_str(), F_OK), -1) << bad;
  }
}

}  // namespace
