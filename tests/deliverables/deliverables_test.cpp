#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int run(const std::string& cmd) {
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Deliverables, SharedLibrariesLoad) {
  for (const char* name : {"libdocview.so", "libvidhost.so"}) {
    std::string path = std::string(HN_LIB_DIR) + "/" + name;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << path << ": " << dlerror();
    EXPECT_EQ(dlclose(h), 0);
  }
}

TEST(Deliverables, ProgramsRejectBadArgumentsWithUsage) {
  // navcore takes no usage line: started without (or with unusable) pipe
  // arguments it runs on its signal pair alone (tests/navcore/shell/host).
  const std::string bin = HN_BIN_DIR;
  EXPECT_EQ(run(bin + "/assistd --bogus >/dev/null 2>&1"), 2);
}

// The code is written for a 32-bit ARM target and tested on a 64-bit host;
// both must hold the facts the code relies on.
TEST(Deliverables, TargetWordSizeAndCharSignedness) {
#if defined(__arm__)
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(CHAR_MIN, 0) << "char is unsigned on the ARM target";
#else
  EXPECT_EQ(sizeof(void*), sizeof(std::uintptr_t));
#endif
  EXPECT_EQ(sizeof(std::int32_t), 4u);
  EXPECT_EQ(sizeof(std::int64_t), 8u);
}

}  // namespace
