// Shared pieces of the host tests: the engine entered on the process-wide
// context, a client that records every callback as one line, temporary
// folders and outside tools.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/file_ops.h"
#include "base/platform/host_interfaces.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"

namespace hosttest {

inline std::string str(const qb::String& s) {
    // A std::string must not be built from a null pointer, so null bytes are replaced by "", which
    // requires the length to be 0.
    return std::string(s.bytes() != nullptr ? s.bytes() : "", s.length());
}

// status is the exit code, or -1 if the command could not be started or did not exit normally. out
// mixes standard output and standard error.
struct CommandResult {
    int status;
    std::string out;
};

inline CommandResult run(const std::string& command) {
    CommandResult r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The pipe has been read to its end by now, so the command cannot be stuck writing to a full
    // pipe while pclose waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Makes one shell word. The text must not contain a single quote itself, as that would end the
// word early.
inline std::string quote(const std::string& s) { return "'" + s + "'"; }

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes the buffer, so a write that fails late is noticed too.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own under the test temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so it needs this writable copy. If it fails,
        // path_ stays empty and the destructor removes nothing.
        std::string t = ::testing::TempDir() + "/host_XXXXXX";
        if (mkdtemp(&t[0]) != nullptr) path_ = t;
    }
    ~TempDir() {
        if (!path_.empty()) run("rm -rf " + quote(path_));
    }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The engine thread context the viewer holds around every host call.
struct EngineScope {
    lumora::EngineLockScope scope{&lumora::AppContext::instance(), 0, 16384, 4096};
};

// Records callbacks; answers password requests from a list, then cancels
// (or, with alwaysWrong, forever with a wrong password).
class RecordingClient final : public qb::DocumentClient {
public:
    std::vector<std::string> lines;
    std::vector<std::string> passwords;
    bool alwaysWrong = false;
    // Set by OpenedDocument once the document exists. requestPassword uses it unchecked, and the
    // client holds no reference through it.
    qb::Document* doc = nullptr;
    int passwordRequests = 0;

    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int mode) override {
        lines.push_back("openStream " + std::to_string(mode));
        std::string u = str(url);
        if (u.compare(0, 7, "file://") != 0) return nullptr;
        return qbio::FileStream::open(u.c_str() + 7, nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override { return true; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int status, int flag) override {
        lines.push_back("status " + std::to_string(status) + " " + std::to_string(flag));
    }
    void reportError(const qb::String& t) override { lines.push_back("error " + str(t)); }
    void documentErrorListChanged() override { lines.push_back("listChanged"); }
    void forwardDocumentQuery(int, int) override {}
    // The answer is handed over through setDocumentPassword before this returns. Listed passwords
    // are used up from the front, and the empty string after them is the cancel.
    int requestPassword() override {
        ++passwordRequests;
        lines.push_back("password");
        if (alwaysWrong) {
            doc->setDocumentPassword(qb::String("wrong"));
        } else if (!passwords.empty()) {
            std::string next = passwords.front();
            passwords.erase(passwords.begin());
            doc->setDocumentPassword(qb::String(next.c_str()));
        } else {
            doc->setDocumentPassword(qb::String());
        }
        return 0;
    }
    std::string joined() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
};

// A document from the provider, released at the end.
class OpenedDocument {
public:
    // The client must not be null, since its doc pointer is set here. Tests without a client call
    // PDFDocument::create directly.
    explicit OpenedDocument(RecordingClient* client) : client_(client) {
        pdfhost::registerPDFDocumentProvider();
        // The cast relies on the provider registered above creating a PDFDocument for this type.
        doc_ = static_cast<pdfhost::PDFDocument*>(
            qb::DocumentProviders::createDocument(client, qb::String("application/pdf")));
        client->doc = doc_;
    }
    ~OpenedDocument() {
        if (doc_ != nullptr) doc_->release();
    }
    pdfhost::PDFDocument* operator->() const { return doc_; }
    pdfhost::PDFDocument* get() const { return doc_; }
    void open(const std::string& path) { doc_->setURL(qb::String(("file://" + path).c_str())); }

private:
    RecordingClient* client_;
    pdfhost::PDFDocument* doc_ = nullptr;
};

inline std::string hostdrive() { return std::string(HN_BIN_DIR) + "/hostdrive"; }
// The probe is a whole command line, and the tool counts as present when it exits with 0.
inline bool haveTool(const std::string& probe) { return run(probe).status == 0; }
inline const char* kPython = "/usr/bin/python3";

}  // namespace hosttest
