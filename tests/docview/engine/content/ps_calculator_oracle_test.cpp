// Random calculator programs against the PostScript interpreter of
// ghostscript: the same results (integers exact, reals within 64/65536,
// booleans equal) and an error wherever the interpreter raises one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/store/io_support.h"
#include "engine/content/ps_calculator.h"
#include "function_fixture.h"

using namespace lumora;

namespace {

// A program of up to 12 operators over small literals. Exact programs use
// only operators whose results are exact in 16.16 and in single precision
// for these literals; the others also take the results of div, sqrt, atan,
// sin, cos and exp but then only operators that do not magnify an error or
// turn it into a different integer. Operand counts (copy, index, roll) and
// shifts are literals in the ranges where both define the same thing.
std::string randomProgram(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto literal = [&]() -> std::string {
    if (pick(2)) return std::to_string(pick(11) - 5);
    return std::to_string((pick(41) - 20) / 4.0).substr(0, 5);
  };
  static const char* const exact[] = {"add", "sub", "mul", "neg", "abs", "floor", "ceiling", "round",
                                      "truncate", "cvi", "cvr", "dup", "exch", "pop", "eq", "ne", "lt",
                                      "le", "gt", "ge", "and", "or", "xor", "not", "idiv", "mod",
                                      "true", "false"};
  // Errors of up to 57/65536 (atan's radians are truncated to 16.16) must
  // not add up: lossy programs never combine two results.
  static const char* const calm[] = {"neg", "abs", "dup", "exch", "pop"};
  bool lossy = pick(2) == 0;
  const char* const* ops = lossy ? calm : exact;
  const int opCount = lossy ? 5 : static_cast<int>(sizeof exact / sizeof exact[0]);
  auto operand = [&]() -> std::string {
    if (!lossy || pick(2)) return literal();
    switch (pick(6)) {
      case 0: return literal() + " " + std::to_string(1 + pick(9)) + " div";
      case 1: return std::to_string(pick(30)) + " sqrt";
      case 2: return literal() + " " + literal() + " atan";
      case 3: return std::to_string(pick(91) - 45) + " sin";
      case 4: return std::to_string(pick(91) - 45) + " cos";
      default: return std::to_string(1 + pick(8) / 4.0).substr(0, 4) + " " + std::to_string(pick(5) - 2) + " exp";
    }
  };
  std::string p = "{";
  int n = 1 + pick(12);
  for (int k = 0; k < 2 + pick(2); ++k) p += " " + operand();
  for (int k = 0; k < n; ++k) {
    int r = pick(opCount + 5);
    if (r < opCount) {
      p += std::string(" ") + ops[r];
    } else if (r == opCount) {
      p += " " + std::to_string(1 + pick(3)) + " copy";
    } else if (r == opCount + 1) {
      p += " " + std::to_string(pick(3)) + " index";
    } else if (r == opCount + 2) {
      p += " " + std::to_string(1 + pick(3)) + " " + std::to_string(pick(7) - 3) + " roll";
    } else if (r == opCount + 3) {
      p += " " + literal() + " " + literal() + " lt { " + operand() + " } { " + operand() + (lossy ? " neg" : " add") + " } ifelse";
    } else {
      p += " " + std::to_string(pick(6)) + " " + std::to_string(pick(7) - 3) + " bitshift";
    }
    if (pick(3) == 0) p += " " + operand();
  }
  return p + " }";
}

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> t;
  std::string w;
  while (in >> w) t.push_back(w);
  return t;
}

TEST(PSCalculatorOracle, RandomProgramsMatchTheInterpreter) {
  if (storetest::runCommand("gs --version").status != 0) GTEST_SKIP() << "ghostscript is not installed";
  std::mt19937 rng(26);
  std::vector<std::string> programs;
  for (int i = 0; i < 2000; ++i) programs.push_back(randomProgram(rng));

  std::string dir = ::testing::TempDir() + "/calc_XXXXXX";
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  std::string script;
  for (const std::string& p : programs)
    script += "clear " + p +
              " stopped { (E) = clear } { count array astore { dup type /realtype eq { 65536 mul round cvi "
              "(r) print =only } { dup type /integertype eq { (i) print =only } { (b) print { 1 } { 0 } ifelse =only } ifelse } "
              "ifelse ( ) print } forall () = } ifelse\n";
  storetest::writeFile(dir + "/p.ps", script);
  std::string theirs = storetest::commandOutput("gs -q -dNODISPLAY -dBATCH -dNOPAUSE '" + dir + "/p.ps' 2>&1");
  storetest::runCommand("rm -rf '" + dir + "'");
  std::vector<std::string> lines;
  std::istringstream in(theirs);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), programs.size()) << theirs.substr(0, 2000);

  int compared = 0, errors = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    std::vector<std::string> want = tokens(lines[i]);
    std::string result = contenttest::calculatorStack(programs[i]);
    std::vector<std::string> got = tokens(result);
    const std::string& p = programs[i];
    if (!want.empty() && want[0] == "E") {
      ++errors;
      EXPECT_TRUE(!got.empty() && got[0][0] == 'E') << p << " gives " << result;
      continue;
    }
    // Results beyond 1000 may saturate in 16.16 or leave the interpreter's
    // integers; those programs are not compared.
    bool large = false;
    for (const std::string& w : want)
      if (w[0] != 'b' && std::fabs(std::stod(w.substr(1)) / (w[0] == 'r' ? 65536.0 : 1.0)) > 1000) large = true;
    if (large) continue;
    ++compared;
    ASSERT_EQ(got.size(), want.size()) << p << " gives " << result << " expected " << lines[i];
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(got[k][0], want[k][0]) << p << " gives " << result << " expected " << lines[i];
      if (want[k][0] == 'r')
        EXPECT_NEAR(std::stod(got[k].substr(1)), std::stod(want[k].substr(1)), 64) << p << " expected " << lines[i];
      else
        EXPECT_EQ(got[k], want[k]) << p << " expected " << lines[i];
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(errors, 50);
}

}  // namespace
