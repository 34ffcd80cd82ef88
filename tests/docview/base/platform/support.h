// Shared fixtures of the platform base tests: a temporary folder tree, a
// recording receiver and listener, and the process set-up that points HOME
// at a temporary folder before the file-system device is first built.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform/ref.h"
#include "base/platform/stream.h"

namespace qbtest {

// A fresh folder under TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string url(const std::string& rel = "") const { return "file://" + path_ + (rel.empty() ? "" : "/" + rel); }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);  // "" when missing
bool exists(const std::string& path);

// One delivery seen by a receiver.
struct Delivery {
    uint32_t offset;
    std::string bytes;
    bool end;
};

// Records everything a stream tells it; can release the stream from inside
// its first delivery.
class Recorder : public qbio::StreamReceiver, public qbio::StreamListener {
public:
    void propertyReady(const qb::String& name, const qb::String& value) override;
    void totalLengthReady(uint32_t length) override { totalLength = length; ++totalLengthCalls; }
    void propertiesReady() override { propertiesEnded = true; }
    void bytesReady(uint32_t offset, const qb::Data& data, bool end) override;
    void reportError(const qb::String& text) override;
    void done(void* token) override;

    std::string joined() const;

    uint32_t totalLength = 0;
    int totalLengthCalls = 0;
    std::string contentType;
    bool propertiesEnded = false;
    std::vector<Delivery> deliveries;
    std::vector<std::string> errors;
    std::vector<void*> doneTokens;
    std::string doneURL;  // NewFileRecord's URL seen during done()
    qbio::Stream* releaseOnDelivery = nullptr;
    bool recordIsNewFile = false;
};

std::string text(const qb::Ref& r);
inline qb::String qs(const std::string& s) { return qb::String(s.data(), s.size()); }

// HOME of the test process (a temporary folder) and the results of the
// environment checks made in child processes before the device was built.
const std::string& testHome();
struct ChildPartition {
    bool ok = false;
    std::string rootURL;
    std::string documentFolderURL;
    std::string matches;  // findPartition of HOME/r, HOME/r/, HOME/r/a.pdf, HOME/rx/a.pdf, HOME
};
// VANTREL_SB_ROOT_FOLDER = HOME/r and VANTREL_SB_DOC_FOLDER = "~/my docs".
const ChildPartition& partitionWithFolderVariables();
// HOME unset, no folder variables.
const ChildPartition& partitionWithoutHome();

}  // namespace qbtest
