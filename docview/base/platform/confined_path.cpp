// qbio: lexical and physical confinement of paths to a partition root.
#define _FILE_OFFSET_BITS 64
#include "base/platform/confined_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/platform/file_ops.h"

namespace qbio {

namespace {

// Works on the text alone, apart from getcwd for a relative path. Segments go onto a stack that
// ".." pops, so "/a/./b//../c/" becomes "/a/c/". A ".." on an empty stack fails instead of staying
// at "/". A NUL is refused because the C calls made with the result would stop at it.
bool normalise(const std::string& in, std::string& out) {
    if (in.find('\0') != std::string::npos) return false;
    std::string abs;
    if (in.empty() || in[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (!getcwd(cwd.data(), cwd.size())) return false;
        abs = cwd.data();
        abs += '/';
    }
    abs += in;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string seg = abs.substr(i, j - i);
        if (seg == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    out.clear();
    for (const std::string& p : parts) out += "/" + p;
    // A trailing '/' still names a folder (opening it as a file fails).
    if (!parts.empty() && abs.back() == '/') out += '/';
    if (out.empty()) out = "/";
    return true;
}

// The character after the prefix must be '/' or the end: root "/a/b" accepts "/a/b" and "/a/b/c"
// but not "/a/bc".
bool within(const std::string& path, std::string root) {
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::string bare(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/a/b/" gives "/a" and "/a" gives "/". "/" gives itself, so a loop that climbs with this must
// test for "/".
std::string parentOf(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t k = path.rfind('/');
    return k == 0 || k == std::string::npos ? std::string("/") : path.substr(0, k);
}

bool realPath(const std::string& path, std::string& out) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return false;
    out = r;
    std::free(r);
    return true;
}

std::string textOf(const qb::String& s) {
    return s.isEmpty() ? std::string() : std::string(s.bytes(), s.length());
}

}  // namespace

bool confinePath(const qb::String& rootURL, const qb::String& path, FollowFinal follow,
                 std::string& out) {
    qb::String rootPath = urlToPath(rootURL);
    std::string root;
    if (rootPath.isEmpty() || !normalise(textOf(rootPath), root)) return false;
    // The text check comes first, but `out` may already be filled when it fails, so callers may
    // use it only after true.
    if (!normalise(textOf(path), out) || !within(out, root)) return false;

    std::string rootReal;
    if (!realPath(root, rootReal)) rootReal = root;
    // Resolve the deepest existing ancestor (or the path itself): symbolic
    // links on the way must not lead out of the root.
    std::string probe = (follow == FollowFinal::Yes || bare(out) == bare(root)) ? out : parentOf(out);
    struct stat st;
    // lstat sees a dangling link as existing, so the climb stops there and realPath then refuses
    // it. For "/r/new/x" with only "/r" present, the probes are "/r/new/x", "/r/new" and "/r".
    while (lstat(probe.c_str(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || probe == "/") return false;
        probe = parentOf(probe);
    }
    std::string real;
    if (!realPath(probe, real)) return false;  // a dangling link, or unreadable
    return within(real, rootReal);
}

}  // namespace qbio
