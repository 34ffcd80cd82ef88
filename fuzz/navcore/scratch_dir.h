// A directory of its own under /tmp for one fuzzing or replaying process,
// removed with the files in it when the process exits, so that runs leave
// nothing behind.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace fuzzscratch {

inline std::string& made_dir() {
  static std::string d;
  return d;
}

inline void remove_made_dir() {
  const std::string& d = made_dir();
  if (d.empty()) return;
  if (DIR* dir = opendir(d.c_str())) {
    // readdir64: a 32-bit build's readdir fails on a file system with
    // 64-bit inode numbers.
    while (const dirent64* e = readdir64(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") unlink((d + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(d.c_str());
}

// The directory made from the template ("/tmp/nameXXXXXX"), with a slash
// at its end; "/tmp/" when none could be made.
inline const std::string& scratch_dir(const char* pattern) {
  static const std::string path = [pattern] {
    std::string t = pattern;
    if (mkdtemp(&t[0]) == nullptr) return std::string("/tmp/");
    made_dir() = t;
    atexit(remove_made_dir);
    return t + "/";
  }();
  return path;
}

}  // namespace fuzzscratch
