// qbio: file streams, folder listings, MIME types and the partition file
// operations (open, create unique, write, remove).
#define _FILE_OFFSET_BITS 64
#include "base/platform/file_ops.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/platform/coding.h"
#include "base/platform/confined_path.h"
#include "base/value/dict.h"

namespace qbio {

namespace {

std::string textOf(const qb::String& s) {
    return s.isEmpty() ? std::string() : std::string(s.bytes(), s.length());
}

qb::String fromText(const std::string& s) { return qb::String(s.data(), s.size()); }

// stat follows links, so a link to a folder counts as a folder here, unlike in the listing below.
bool isFolderPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string listFolderPath(const std::string& path) {
    std::string listing;
    DIR* dir = opendir(path.c_str());
    if (!dir) return listing;
    while (struct dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strncmp(name, "..", 2) == 0) continue;
        std::string full = path;
        if (full.empty() || full.back() != '/') full += '/';
        full += name;
        struct stat st;
        // lstat does not follow links, so a link is listed under the type its own name suggests.
        // An entry that vanished after readdir is left out.
        if (lstat(full.c_str(), &st) != 0) continue;
        listing += name;
        listing += ' ';
        if (S_ISDIR(st.st_mode)) {
            listing += "application/x-folder";
        } else {
            // Only the bare name is passed, so a dot in the folder's path cannot be taken for the
            // start of an extension.
            ovl::String type = mimeTypeForPath(name);
            listing.append(type.data(), type.length());
        }
        listing += '\n';
    }
    closedir(dir);
    return listing;
}

void report(StreamListener* listener, const char* text) {
    if (listener) listener->reportError(qb::String(text));
}

// Mode a file made with fopen "wb" would get: 0666 less the creation mask.
mode_t newFileMode() {
    // The mask can only be read by setting it, so the old value is put back at once. A mask of 022
    // gives mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// ---- module functions ----

qb::String urlToPath(const qb::String& url) {
    static const char kScheme[] = "file://";
    if (url.length() < 7 || std::memcmp(url.data(), kScheme, 7) != 0) return qb::String();
    return qb::urlDecode(qb::String(url.bytes() + 7, url.length() - 7));
}

bool isFolder(const qb::String& url) {
    qb::String path = urlToPath(url);
    return !path.isEmpty() && isFolderPath(textOf(path));
}

ovl::String mimeTypeForPath(const char* path) {
    // Built by the first call and never deleted, so the table stays valid until the process ends.
    static const ovl::Dict* table = [] {
        static const char* const kPairs[][2] = {
            {"xhtml", "application/xhtml+xml"}, {"epub", "application/epub+zip"},
            {"pdf", "application/pdf"},         {"html", "text/html"},
            {"svg", "image/svg+xml"},           {"jpeg", "image/jpeg"},
            {"jpg", "image/jpeg"},              {"png", "image/png"},
            {"gif", "image/gif"},
        };
        ovl::Dict* d = new ovl::Dict(20);
        for (const auto& p : kPairs) d->set(ovl::String::intern(p[0]), ovl::String(p[1]));
        return d;
    }();
    static const char kDefault[] = "application/octet-stream";
    // The last dot of the whole path is taken. For "/a.b/c" the extension becomes "b/c", which is
    // not in the table, so the default type is returned.
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) return ovl::String(kDefault);
    std::string ext(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ovl::Value type = table->get(ovl::String::intern(ext.data(), ext.size()));
    return type.isNull() ? ovl::String(kDefault) : ovl::String(type);
}

qb::String listFolder(const qb::String& url) {
    qb::String path = urlToPath(url);
    if (path.isEmpty()) return qb::String();
    return fromText(listFolderPath(textOf(path)));
}

// For "/a/b/c.txt" this makes "/a" and then "/a/b"; the text after the last '/' is never created.
// Existing folders are left alone.
void ensureFolderFor(const char* path) {
    std::string p(path ? path : "");
    size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return;
    // Each ancestor in turn, outermost first (no recursion on deep paths).
    for (size_t k = p.find('/', 1); k != std::string::npos && k <= last; k = p.find('/', k + 1)) {
        std::string folder = p.substr(0, k);
        struct stat st;
        // The result of mkdir is not checked here; a folder that could not be made shows up when
        // the caller opens a file in it.
        if (stat(folder.c_str(), &st) != 0) mkdir(folder.c_str(), 0777);
    }
}

// ---- FileStream ----

FileStream* FileStream::open(const char* path, StreamReceiver* receiver) {
    FileStream* s = new FileStream(path, receiver);
    // The constructor cannot return a failure, so a null file_ is the sign of one. It has already
    // told the receiver why.
    if (!s->file_) {
        s->release();
        return nullptr;
    }
    return s;
}

FileStream::FileStream(const char* path, StreamReceiver* receiver)
    : contentType_(mimeTypeForPath(path)) {
    // Set before the checks below, because tell() reports through it.
    receiver_ = receiver;
    // Only regular files: a pipe or device would block or never end.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        tell("E_IO_CANNOT_OPEN");
        return;
    }
    file_ = std::fopen(path, "rb");
    if (!file_) {
        tell("E_IO_CANNOT_OPEN");
        return;
    }
    if (fseeko(file_, 0, SEEK_END) != 0) {
        tell("E_IO_CANNOT_SEEK");
        close();
        return;
    }
    off_t end = ftello(file_);
    // Sizes and offsets in this class are 32 bits wide, so a file longer than 4294967295 bytes is
    // refused.
    if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) {
        tell("E_IO_CANNOT_GET_FILE_SIZE");
        close();
        return;
    }
    size_ = static_cast<uint32_t>(end);
}

FileStream::~FileStream() { close(); }

// May run more than once, for example from setReceiver(nullptr) and then the destructor; the null
// file_ makes the later call do nothing.
void FileStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void FileStream::tell(const char* text) {
    if (receiver_) receiver_->reportError(qb::String(text));
}

// Ends a request that cannot go on: a receiver waiting for the end flag, as FileWriter does, would
// otherwise never finish.
void FileStream::finalEmpty(uint32_t offset) {
    if (receiver_) receiver_->bytesReady(offset, qb::Data(), true);
}

// Dropping the receiver also closes the file for good. requestBytes tests both after each block,
// so a receiver may do this from inside its own callback.
void FileStream::setReceiver(StreamReceiver* receiver) {
    receiver_ = receiver;
    if (!receiver) close();
}

void FileStream::requestInfo() {
    Busy busy(this);
    if (receiver_) receiver_->totalLengthReady(size_);
    // The receiver is tested again before each call, since the previous one may have dropped it.
    if (receiver_) receiver_->propertyReady(qb::String("Content-Type"), contentType_);
    if (receiver_) receiver_->propertiesReady();
}

void FileStream::requestBytes(uint32_t offset, uint32_t length) {
    Busy busy(this);
    if (!receiver_) return;
    if (!file_) {
        finalEmpty(offset);
        return;
    }
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        tell("E_IO_CANNOT_SEEK");
        finalEmpty(offset);
        return;
    }
    // A request for no bytes gets no callback at all, not even an end.
    if (length == 0) return;
    unsigned char block[4096];
    // Kept in 64 bits so that adding a block near the 4 GiB limit cannot wrap to a small offset.
    uint64_t at = offset;
    uint32_t remaining = length;
    for (;;) {
        // A request for 10000 bytes of a longer file is read as 4096, 4096 and 1808.
        uint32_t chunk = remaining < sizeof block ? remaining : static_cast<uint32_t>(sizeof block);
        size_t got = std::fread(block, 1, chunk, file_);
        // Nothing read before the known size means a read error or a file that has shrunk. At or
        // past that size it is the normal end.
        if (got == 0 && at < size_) {
            tell("E_IO_READ");
            finalEmpty(static_cast<uint32_t>(at));
            return;
        }
        // Only a short read marks the end. Asking for exactly 4096 bytes of a 4096-byte file gives
        // one block without the end flag; the next request, at 4096, gives an empty block with it.
        bool end = got < chunk;
        {
            qb::TransientData view(block, static_cast<uint32_t>(got));
            receiver_->bytesReady(static_cast<uint32_t>(at), view, end);
        }
        if (end || got == remaining || !receiver_ || !file_) return;
        at += got;
        remaining -= static_cast<uint32_t>(got);
    }
}

// Measures the open file afresh, so a change since opening is seen and size_ follows it. Once the
// file is closed, the last known size is the answer.
uint32_t FileStream::getLength() {
    Busy busy(this);
    if (!file_) return size_;
    if (fseeko(file_, 0, SEEK_END) != 0) {
        tell("F_IO_CANNOT_SEEK");
        return size_;
    }
    off_t end = ftello(file_);
    if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) {
        tell("F_IO_CANNOT_GET_FILE_SIZE");
        return UINT32_MAX;
    }
    size_ = static_cast<uint32_t>(end);
    return size_;
}

// ---- NewFileRecord ----

const char* NewFileRecord::query(const char* name) {
    if (!name || std::strcmp(name, "URL") != 0 || url.isEmpty()) return nullptr;
    // The pointer leads into the record's own text, so a listener that wants to keep the URL after
    // done() needs its own copy.
    return url.bytes();
}

// ---- FileWriter ----

namespace {

// Copies a stream into a temporary file beside the target and renames it
// over the target once the stream has ended: a failed copy leaves the old
// file as it was. Deletes itself when finished.
class FileWriter final : public StreamReceiver {
public:
    // The writer takes over the caller's reference to the stream and releases it exactly once,
    // either in the destructor or just before a successful done().
    FileWriter(Stream* stream, void* token, StreamListener* listener)
        : stream_(stream), token_(token), listener_(listener) {}
    ~FileWriter() override {
        discard();
        if (stream_) stream_->release();
    }

    // Reports a failure of the whole operation and ends it.
    void fail(const char* text) {
        // The temporary file is gone before the listener hears of the failure. The object no
        // longer exists on return, so callers must leave at once without touching a member.
        if (stream_) stream_->reportError(qb::String(text));
        discard();
        report(listener_, text);
        if (listener_) listener_->done(token_);
        delete this;
    }

    // On false the caller must call fail(), which removes whatever was left half made.
    bool begin(const std::string& target) {
        if (target.empty() || target.back() == '/') return false;
        target_ = target;
        size_t slash = target.rfind('/');
        // "/r/a.txt" gives "/r/.a.txt.partXXXXXX", whose X's mkstemp replaces in place. Staying in
        // the target's folder matters because rename cannot cross file systems.
        temp_ = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".partXXXXXX";
        int fd = mkstemp(&temp_[0]);
        if (fd < 0) {
            // No file was made, so the name is cleared to keep discard() from unlinking it.
            temp_.clear();
            return false;
        }
        struct stat st;
        // mkstemp makes the file private to its owner, so the mode is set explicitly: the old
        // target's if there is one, otherwise that of a newly created file.
        mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
        (void)fchmod(fd, mode);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            return false;
        }
        return true;
    }

    void propertyReady(const qb::String&, const qb::String&) override {}
    void totalLengthReady(uint32_t) override {}
    void propertiesReady() override {}
    // A failing source must not replace the target: its error is kept and
    // passed on when the stream ends.
    void reportError(const qb::String& text) override {
        // Only texts starting with "E_" or "F_" count as failures; other reports do not stop the
        // file from being replaced. A later error overwrites an earlier one.
        if (text.length() >= 2 && (text.bytes()[0] == 'E' || text.bytes()[0] == 'F') &&
            text.bytes()[1] == '_')
            sourceError_ = text;
    }

    void bytesReady(uint32_t, const qb::Data& data, bool end) override {
        // The offset is ignored and blocks are appended as they come, so the source must deliver
        // them in order and without gaps.
        uint32_t n = data.length();
        if (n && (!file_ || std::fwrite(data.data(), 1, n, file_) != n)) {
            fail("E_IO_WRITE");
            return;
        }
        if (!end) return;
        if (!sourceError_.isEmpty()) {
            if (listener_) listener_->reportError(sourceError_);
            if (listener_) listener_->done(token_);
            delete this;
            return;
        }
        // The data is forced to disk before the rename, so that the target's name does not come to
        // stand for contents that were never written.
        bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        // fclose stands first so that it runs even after a failed flush; its own failure counts
        // too.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok || std::rename(temp_.c_str(), target_.c_str()) != 0) {
            fail("E_IO_WRITE");
            return;
        }
        // The temporary name no longer exists after the rename, and clearing it stops the
        // destructor from unlinking it.
        temp_.clear();
        Stream* s = stream_;
        // Cleared before the release so that the destructor does not release the stream a second
        // time. The source is let go before the listener is told.
        stream_ = nullptr;
        s->release();
        if (listener_) listener_->done(token_);
        delete this;
    }

private:
    // Runs from fail() and again from the destructor, so each field is reset once it has been
    // dealt with.
    void discard() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty()) unlink(temp_.c_str());
        temp_.clear();
    }

    Stream* stream_;
    void* token_;
    StreamListener* listener_;
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    qb::String sourceError_;
};

}  // namespace

// ---- Partition file operations ----

Stream* Partition::openStream(const qb::String& url, StreamReceiver* receiver, uint32_t) {
    qb::String path = urlToPath(url);
    if (path.isEmpty()) {
        if (receiver) receiver->reportError(qb::String("E_IO_UNSUPPORTED_URL"));
        return nullptr;
    }
    std::string local;
    // Opening follows a link in the last place, so the link's target must lie inside the root as
    // well.
    if (!confinePath(rootURL_, path, FollowFinal::Yes, local)) {
        if (receiver) receiver->reportError(qb::String("E_IO_CANNOT_OPEN"));
        return nullptr;
    }
    if (isFolderPath(local)) {
        std::string listing = listFolderPath(local);
        return MemoryStream::create(qb::String("application/x-folder"),
                                    qb::Data(listing.data(), static_cast<uint32_t>(listing.size())),
                                    receiver, nullptr);
    }
    return FileStream::open(local.c_str(), receiver);
}

void Partition::writeFile(const qb::String& url, Stream* source, StreamListener* listener) {
    // Made before any check so that each failure below goes through fail(), which releases the
    // source and still calls done().
    FileWriter* writer = new FileWriter(source, this, listener);
    qb::String path = urlToPath(url);
    if (path.isEmpty()) {
        writer->fail("E_IO_UNSUPPORTED_URL");
        return;
    }
    std::string local;
    // The final rename replaces a link itself and not its target, hence FollowFinal::No. A folder,
    // or a link to one, is refused.
    if (!source || !confinePath(rootURL_, path, FollowFinal::No, local) || isFolderPath(local)) {
        writer->fail("E_IO_CANNOT_OPEN");
        return;
    }
    ensureFolderFor(local.c_str());
    if (!writer->begin(local)) {
        writer->fail("E_IO_CANNOT_OPEN");
        return;
    }
    source->setReceiver(writer);
    // The source may deliver everything during this call, as FileStream does, so the writer may
    // already be deleted on return and must not be used after it.
    source->requestBytes(0, 0x7FFFFFFF);
}

// Tries the plain name first and then numbers it: "a" with suffix ".txt" gives "a.txt", "a-1.txt",
// "a-2.txt" until one is free. The same decoration goes onto the path and the URL text.
void Partition::createUniqueFile(const qb::String& url, const qb::String& suffix,
                                 StreamListener* listener) {
    NewFileRecord record;
    qb::String path = urlToPath(url);
    std::string suffixText = textOf(suffix);
    std::string local;
    if (path.isEmpty()) {
        report(listener, "E_IO_UNSUPPORTED_URL");
    } else if (suffixText.find('/') != std::string::npos ||
               suffixText.find('\0') != std::string::npos ||
               !confinePath(rootURL_, path, FollowFinal::No, local)) {
        // A suffix is part of the file name and may not reach another folder.
        report(listener, "E_IO_CANNOT_OPEN");
    } else {
        ensureFolderFor(local.c_str());
        std::string urlText = textOf(url);
        for (uint32_t i = 0;; ++i) {
            std::string decoration = i ? "-" + std::to_string(i) : std::string();
            decoration += suffixText;
            std::string candidate = local + decoration;
            // O_EXCL makes the test and the creation one step, so two callers cannot both get the
            // same name. A link already at that name counts as taken and is not followed.
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::close(fd);
                record.url = fromText(urlText + decoration);
                break;
            }
            // Only a taken name leads to another try. The test for the largest number ends the
            // loop before the counter could wrap to 0 and start again.
            if (errno != EEXIST || i == UINT32_MAX) {
                report(listener, "E_IO_CANNOT_OPEN");
                break;
            }
        }
    }
    // Called after a failure too; the record's URL is then empty and query("URL") answers null.
    // The record lives on this stack frame.
    if (listener) listener->done(&record);
}

void Partition::removeFile(const qb::String& url, StreamListener* listener) {
    qb::String path = urlToPath(url);
    std::string local;
    if (path.isEmpty()) {
        report(listener, "E_IO_UNSUPPORTED_URL");
    } else {
        int err = 0;
        // A refused path is reported like a system error, with EACCES as its number. remove()
        // deletes a link itself, and a folder only when it is empty.
        if (!confinePath(rootURL_, path, FollowFinal::No, local))
            err = EACCES;
        else if (std::remove(local.c_str()) != 0)
            err = errno;
        if (err) report(listener, ("E_IO_CANNOT_REMOVE " + std::to_string(err)).c_str());
    }
    if (listener) listener->done(this);
}

}  // namespace qbio
