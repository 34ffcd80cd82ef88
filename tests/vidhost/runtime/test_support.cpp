/*
 * Reads and writes whole files in binary mode; a file that cannot be opened reads as an empty
 * string.
 */
#include "test_support.h"

#include <fstream>
#include <sstream>

namespace TlxTlTest {

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace TlxTlTest
