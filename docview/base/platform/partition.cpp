// qbio: partitions, the file-system device, the primary provider and the
// partition registry.
#include "base/platform/partition.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platform/coding.h"
#include "base/platform/platform.h"
#include "base/value/string.h"

namespace qbio {

namespace {

bool startsWith(const qb::String& text, const qb::String& prefix) {
    uint32_t n = prefix.length();
    return text.length() >= n && (n == 0 || std::memcmp(text.data(), prefix.data(), n) == 0);
}

bool sameText(const qb::String& a, const qb::String& b) {
    return a.length() == b.length() && startsWith(a, b);
}

// A "file://" URL for a folder named by an environment variable or a default.
qb::String folderURL(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    ovl::String path = expandHome(ovl::String(v ? v : fallback));
    qb::String encoded = qb::urlEncode(qb::String(path));
    ovl::String text = encoded.toOvl();
    std::string url = "file://";
    if (!text.isNull()) url.append(text.data(), text.length());
    return qb::String(url.data(), url.size());
}

}  // namespace

// ---- Partition ----

Partition::Partition(Device* device, uint32_t index, const qb::String& name,
                     const qb::String& type, const qb::String& rootURL,
                     const qb::String& documentFolderURL)
    : device_(device),
      index_(index),
      name_(name),
      type_(type),
      rootURL_(rootURL),
      documentFolderURL_(documentFolderURL) {}

Partition* Partition::query(const char* interfaceName) {
    return interfaceName && std::strcmp(interfaceName, "qbio::Partition") == 0 ? this : nullptr;
}

// ---- Device ----

void Device::notifyChanged() { PartitionRegistry::instance().deviceChanged(0, 0); }

qb::String Device::getSetting(const qb::String& key) { return qb::Settings::get(key); }

// ---- FileSystemDevice ----

FileSystemDevice& FileSystemDevice::instance() {
    static FileSystemDevice device;
    return device;
}

FileSystemDevice::FileSystemDevice() {
    qb::String documents = folderURL("VANTREL_SB_DOC_FOLDER", "~/Documents/Shelfbook");
    qb::String root = folderURL("VANTREL_SB_ROOT_FOLDER", "/");
    partitions_.append(new Partition(this, 0, qb::String("", 0), qb::String("Fixed"), root, documents));
}

FileSystemDevice::~FileSystemDevice() {
    for (uint32_t i = 0; i < partitions_.count(); ++i) delete static_cast<Partition*>(partitions_.at(i));
}

PartitionProvider* FileSystemDevice::getProvider() { return &PrimaryPartitionProvider::instance(); }

void FileSystemDevice::addPartition(const qb::String& rootURL, const qb::String& name,
                                    const qb::String& type) {
    if (partitions_.count() && sameText(rootURL, getPartition(0)->getRootURL())) return;
    ovl::String root = rootURL.toOvl();
    std::string doc;
    if (!root.isNull()) doc.assign(root.data(), root.length());
    doc += "/Shelfbook";
    uint32_t index = partitions_.count();
    Partition* p = new Partition(this, index, name, type, rootURL, qb::String(doc.data(), doc.size()));
    try {
        partitions_.append(p);
    } catch (...) {
        delete p;
        throw;
    }
    PartitionRegistry::instance().partitionAdded(getProvider()->getIndex(), getIndex(), index, p);
}

int FileSystemDevice::removePartition(const qb::String& rootURL) {
    for (uint32_t i = 1; i < partitions_.count(); ++i) {
        Partition* p = getPartition(i);
        if (!sameText(p->getRootURL(), rootURL)) continue;
        partitions_.removeAt(i);
        for (uint32_t j = i; j < partitions_.count(); ++j) getPartition(j)->setIndex(j);
        PartitionRegistry::instance().partitionRemoved(getProvider()->getIndex(), getIndex(), i, p);
        delete p;
        return 1;
    }
    return 0;
}

// ---- PrimaryPartitionProvider ----

PrimaryPartitionProvider& PrimaryPartitionProvider::instance() {
    static PrimaryPartitionProvider provider;
    return provider;
}

Device* PrimaryPartitionProvider::getDevice(uint32_t index) {
    return index == 0 ? &FileSystemDevice::instance() : nullptr;
}

int PrimaryPartitionProvider::mount(const qb::String& rootURL, const qb::String& name,
                                    const qb::String& type) {
    if (!startsWith(rootURL, qb::String("file://"))) return 0;
    FileSystemDevice::instance().addPartition(rootURL, name, type);
    return 1;
}

int PrimaryPartitionProvider::unmount(const qb::String& rootURL) {
    return FileSystemDevice::instance().removePartition(rootURL);
}

// ---- PartitionRegistry ----

PartitionRegistry& PartitionRegistry::instance() {
    static PartitionRegistry registry;
    return registry;
}

PartitionProvider* PartitionRegistry::getProvider(uint32_t index) {
    return static_cast<PartitionProvider*>(instance().providers_.at(index));
}

uint32_t PartitionRegistry::addProvider(PartitionProvider* provider) {
    PartitionRegistry& r = instance();
    uint32_t index = r.providers_.count();
    r.providers_.append(provider);
    return index;
}

void PartitionRegistry::addListener(PartitionListener* listener) { instance().listeners_.append(listener); }

void PartitionRegistry::removeListener(PartitionListener* listener) { instance().listeners_.remove(listener); }

int PartitionRegistry::mount(const qb::String& rootURL, const qb::String& name, const qb::String& type) {
    PartitionRegistry& r = instance();
    for (uint32_t i = r.providers_.count(); i-- > 0;)
        if (getProvider(i)->mount(rootURL, name, type)) return 1;
    return 0;
}

int PartitionRegistry::unmount(const qb::String& rootURL) {
    PartitionRegistry& r = instance();
    for (uint32_t i = r.providers_.count(); i-- > 0;)
        if (getProvider(i)->unmount(rootURL)) return 1;
    return 0;
}

#define QBIO_RELAY(call)                                                         \
    int result = 0;                                                              \
    for (uint32_t k = 0; k < listeners_.count(); ++k)                            \
        result = static_cast<PartitionListener*>(listeners_.at(k))->call;        \
    return result

int PartitionRegistry::providerChanged(uint32_t a, uint32_t b, uint32_t c) { QBIO_RELAY(providerChanged(a, b, c)); }
int PartitionRegistry::deviceChanged(uint32_t p, uint32_t d) { QBIO_RELAY(deviceChanged(p, d)); }
int PartitionRegistry::deviceAdded(uint32_t a, uint32_t b, uint32_t c) { QBIO_RELAY(deviceAdded(a, b, c)); }
int PartitionRegistry::deviceRemoved(uint32_t a, uint32_t b, uint32_t c) { QBIO_RELAY(deviceRemoved(a, b, c)); }
int PartitionRegistry::partitionAdded(uint32_t p, uint32_t d, uint32_t i, Partition* x) {
    QBIO_RELAY(partitionAdded(p, d, i, x));
}
int PartitionRegistry::partitionRemoved(uint32_t p, uint32_t d, uint32_t i, Partition* x) {
    QBIO_RELAY(partitionRemoved(p, d, i, x));
}

#undef QBIO_RELAY

// ---- module functions ----

void registerPartitions() {
    static bool done = false;
    if (done) return;
    done = true;
    qb::Settings::get(qb::String("", 0));  // builds the settings table
    qb::BufferDataManager::instance();
    qb::StringManager::instance();
    qb::UTF16StringManager::instance();
    PartitionRegistry::addProvider(&PrimaryPartitionProvider::instance());
}

namespace {

Partition* searchProvider(PartitionProvider* provider, const qb::String& url) {
    for (uint32_t d = 0;; ++d) {
        Device* device = provider->getDevice(d);
        if (!device) return nullptr;
        for (uint32_t i = 0;; ++i) {
            Partition* p = device->getPartition(i);
            if (!p) break;
            qb::String root = p->getRootURL();
            uint32_t n = root.length();
            if (!startsWith(url, root)) continue;
            // Whole path segments only: "file:///a/b" does not own "file:///a/bc".
            if (n == 0 || url.length() == n || root.data()[n - 1] == '/' || url.data()[n] == '/')
                return p;
        }
    }
}

}  // namespace

Partition* findPartition(const qb::String& url) {
    for (uint32_t i = 1;; ++i) {
        PartitionProvider* provider = PartitionRegistry::getProvider(i);
        if (!provider) break;
        if (Partition* p = searchProvider(provider, url)) return p;
    }
    PartitionProvider* primary = PartitionRegistry::getProvider(0);
    return primary ? searchProvider(primary, url) : nullptr;
}

ovl::String expandHome(const ovl::String& path) {
    if (path.isNull() || !path.startsWith("~/")) return path;
    const char* home = std::getenv("HOME");
    std::string result = home ? home : ".";
    if (result.empty() || result.back() != '/') result += '/';
    result.append(path.data() + 2, path.length() - 2);
    return ovl::String(result.data(), result.size());
}

}  // namespace qbio
