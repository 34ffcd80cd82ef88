// Shared fixtures of the platform base tests.
#include "support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/platform/file_ops.h"
#include "base/platform/partition.h"
#include "base/platform/platform.h"

namespace qbtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qbtest.XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    // Resolving symbolic links makes path_ the real location, which matters when /tmp is itself a
    // link. The result is allocated by realpath and has to be freed.
    char* real = realpath(buf.data(), nullptr);
    path_ = real;
    std::free(real);
}

TempDir::~TempDir() {
    // rm cannot empty a folder that lacks write or search permission, so the permissions are given
    // back first. The status is that of rm alone.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // An existing file is replaced, and the bytes are on file once the stream is closed at the
    // return.
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    // A missing file gives "" just like an empty one; use exists to tell them apart.
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string text(const qb::Ref& r) {
    // The empty case is split off because its data pointer is null, which std::string must not be
    // given.
    return r.isEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(r.data()), r.length());
}

void Recorder::propertyReady(const qb::String& name, const qb::String& value) {
    if (name.equals("Content-Type")) contentType = text(value);
}

void Recorder::bytesReady(uint32_t offset, const qb::Data& data, bool end) {
    // The bytes are copied at once, since a receiver cannot count on the data after the callback
    // returns.
    deliveries.push_back({offset, text(data), end});
    if (releaseOnDelivery) {
        qbio::Stream* s = releaseOnDelivery;
        // The field is cleared before the release, so that neither a further delivery nor a
        // callback during the release can give up the claim twice.
        releaseOnDelivery = nullptr;
        s->release();
    }
}

void Recorder::reportError(const qb::String& t) { errors.push_back(text(t)); }

void Recorder::done(void* token) {
    doneTokens.push_back(token);
    // The token carries no type. The flag is the test's promise that it is a NewFileRecord;
    // setting it for a stream with other tokens would make the cast invalid.
    if (recordIsNewFile && token) {
        const char* u = static_cast<qbio::NewFileRecord*>(token)->query("URL");
        doneURL = u ? u : "";
    }
}

std::string Recorder::joined() const {
    std::string all;
    // Pieces are joined in order of arrival and their offsets are ignored, so overlapping or
    // unordered requests do not rebuild the content.
    for (const Delivery& d : deliveries) all += d.bytes;
    return all;
}

namespace {

// Both stay null until SetUp has run, and the accessors below dereference them unchecked, so they
// are for use inside tests only.
std::string* homeFolder = nullptr;
ChildPartition* childRuns = nullptr;

// Builds the file-system device in a child process after `prepare` changed
// the environment, and reports partition 0's two URLs.
ChildPartition partitionInChild(void (*prepare)(const std::string& home)) {
    ChildPartition result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        // Each side closes the pipe end it does not use.
        close(fds[0]);
        prepare(*homeFolder);
        qbio::registerPartitions();
        qbio::Partition* p = qbio::FileSystemDevice::instance().getPartition(0);
        std::string out = text(p->getRootURL()) + "\n" + text(p->getDocumentFolderURL()) + "\n";
        // Which of a few URLs find partition 0: one letter each.
        for (const char* rel : {"/r", "/r/", "/r/a.pdf", "/rx/a.pdf", ""})
            out += qbio::findPartition(qs("file://" + *homeFolder + rel)) == p ? '0' : '-';
        out += "\n";
        ssize_t w = write(fds[1], out.data(), out.size());
        // _exit leaves without running the exit handlers or flushing the output buffers inherited
        // from the parent, which would otherwise act twice.
        _exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // As long as the parent held a write end, the read loop below would never see the end of the
    // data.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // The pipe is drained before the wait, so the child cannot be stuck on a full pipe while the
    // parent waits for it.
    waitpid(pid, &status, 0);
    size_t nl = got.find('\n');
    size_t nl2 = nl == std::string::npos ? nl : got.find('\n', nl + 1);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && nl2 != std::string::npos) {
        result.ok = true;
        result.rootURL = got.substr(0, nl);
        result.documentFolderURL = got.substr(nl + 1, nl2 - nl - 1);
        // Takes the third line without its newline. For "a\nb\n000--\n" nl2 is 3 and the size 10,
        // so 10 - 3 - 2 = 5 characters are taken from position 4.
        result.matches = got.substr(nl2 + 1, got.size() - nl2 - 2);
    }
    return result;
}

// Points HOME at a temporary folder and clears the folder variables before
// anything builds the file-system device; restores them at the end.
class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        save("HOME", home_);
        save("VANTREL_SB_DOC_FOLDER", doc_);
        save("VANTREL_SB_ROOT_FOLDER", root_);
        dir_ = new TempDir;
        // Set before the children are forked, because they read the folder from their copy of this
        // memory.
        homeFolder = new std::string(dir_->path());
        setenv("HOME", homeFolder->c_str(), 1);
        unsetenv("VANTREL_SB_DOC_FOLDER");
        unsetenv("VANTREL_SB_ROOT_FOLDER");
        childRuns = new ChildPartition[2];
        // The children must run before registerPartitions below: a child forked later would
        // inherit a device that is already built and ignore its changed environment.
        childRuns[0] = partitionInChild([](const std::string& home) {
            setenv("VANTREL_SB_ROOT_FOLDER", (home + "/r").c_str(), 1);
            // setenv does not expand the tilde, so it reaches the code under test as written.
            setenv("VANTREL_SB_DOC_FOLDER", "~/my docs", 1);
        });
        childRuns[1] = partitionInChild([](const std::string&) { unsetenv("HOME"); });
        // Demands the first call in this process, which returns 0; the settings test relies on it
        // having been made.
        ASSERT_EQ(qb::platformInit(-1), 0);
        qbio::registerPartitions();
    }
    void TearDown() override {
        restore("HOME", home_);
        restore("VANTREL_SB_DOC_FOLDER", doc_);
        restore("VANTREL_SB_ROOT_FOLDER", root_);
        delete dir_;
        delete[] childRuns;
        childRuns = nullptr;
    }

private:
    struct Saved {
        // Tells a variable that was unset from one that was set to "", so that restore can put
        // back either state.
        bool set = false;
        std::string value;
    };
    static void save(const char* name, Saved& s) {
        const char* v = std::getenv(name);
        s.set = v != nullptr;
        // The text is copied because the pointer from getenv may not survive a later setenv.
        if (v) s.value = v;
    }
    static void restore(const char* name, const Saved& s) {
        if (s.set)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved home_, doc_, root_;
    TempDir* dir_ = nullptr;
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace

const std::string& testHome() { return *homeFolder; }
// The slots follow the order of the runs in SetUp: 0 has both folder variables, 1 has no HOME.
const ChildPartition& partitionWithFolderVariables() { return childRuns[0]; }
const ChildPartition& partitionWithoutHome() { return childRuns[1]; }

}  // namespace qbtest
