// qbio: storage partitions. Providers own devices, devices own partitions;
// a partition is a root URL under which files are opened, written, created
// and removed (file operations in file_ops.h). One provider ("primary") with
// one device over the local file system exists; its partition 0 is built from
// VANTREL_SB_ROOT_FOLDER (default "/") and VANTREL_SB_DOC_FOLDER (default
// "~/Documents/Shelfbook"). No locks: the app's threads use these in turn;
// the singletons' one-time constructions are thread-safe.
#pragma once

#include <cstdint>

#include "base/platform/pointer_list.h"
#include "base/platform/ref.h"

namespace qbio {

class Device;
class Partition;
class PartitionProvider;
class Stream;
class StreamListener;
class StreamReceiver;

// Receives partition events. The registry relays every notification to its
// listeners; nothing in the library raises the three-argument ones.
class PartitionListener {
public:
    virtual ~PartitionListener() = default;
    virtual int providerChanged(uint32_t, uint32_t, uint32_t) { return 0; }
    virtual int deviceChanged(uint32_t providerIndex, uint32_t deviceIndex) = 0;
    virtual int deviceAdded(uint32_t, uint32_t, uint32_t) { return 0; }
    virtual int deviceRemoved(uint32_t, uint32_t, uint32_t) { return 0; }
    virtual int partitionAdded(uint32_t providerIndex, uint32_t deviceIndex,
                               uint32_t partitionIndex, Partition* partition) = 0;
    virtual int partitionRemoved(uint32_t providerIndex, uint32_t deviceIndex,
                                 uint32_t partitionIndex, Partition* partition) = 0;
};

// One storage root. Owned by its device. File operations refuse any path
// that, once decoded and normalised, lies outside the root folder (also
// through symbolic links).
class Partition {
public:
    Partition(Device* device, uint32_t index, const qb::String& name, const qb::String& type,
              const qb::String& rootURL, const qb::String& documentFolderURL);
    virtual ~Partition() = default;
    // This partition for "qbio::Partition", else null.
    virtual Partition* query(const char* interfaceName);
    virtual Device* getDevice() const { return device_; }
    virtual uint32_t getIndex() const { return index_; }
    virtual qb::String getName() const { return name_; }
    virtual qb::String getType() const { return type_; }
    virtual qb::String getRootURL() const { return rootURL_; }
    virtual qb::String getDocumentFolderURL() const { return documentFolderURL_; }

    // Opens a file (or a folder listing) for reading; null on failure, after
    // the receiver (may be null) heard why. Caller releases the stream.
    virtual Stream* openStream(const qb::String& url, StreamReceiver* receiver, uint32_t flags);
    // Creates an empty file with a name not yet taken (url, url-1, url-2 ...,
    // then suffix); the listener's done() gets a NewFileRecord.
    virtual void createUniqueFile(const qb::String& url, const qb::String& suffix,
                                  StreamListener* listener);
    // Copies the stream into the file, replacing it only once the copy is
    // complete; takes over the stream (releases it). done() gets this partition.
    virtual void writeFile(const qb::String& url, Stream* source, StreamListener* listener);
    // Removes a file or an empty folder; done() gets this partition.
    virtual void removeFile(const qb::String& url, StreamListener* listener);

    void setIndex(uint32_t index) { index_ = index; }

private:
    Device* device_;
    uint32_t index_;
    qb::String name_;
    qb::String type_;
    qb::String rootURL_;
    qb::String documentFolderURL_;
};

class Device {
public:
    virtual ~Device() = default;
    virtual void notifyChanged();
    virtual PartitionProvider* getProvider() = 0;
    virtual uint32_t getIndex() const = 0;
    virtual Partition* getPartition(uint32_t index) = 0;  // null past the end
    virtual qb::String getSetting(const qb::String& key);  // qb::Settings::get
};

// The local file system. Process-wide; owns its partitions.
class FileSystemDevice final : public Device {
public:
    static FileSystemDevice& instance();
    ~FileSystemDevice() override;
    PartitionProvider* getProvider() override;
    uint32_t getIndex() const override { return 0; }
    Partition* getPartition(uint32_t index) override {
        return static_cast<Partition*>(partitions_.at(index));
    }
    uint32_t partitionCount() const { return partitions_.count(); }
    // Adds a partition for a root URL (not again for partition 0's root) and
    // raises partitionAdded.
    void addPartition(const qb::String& rootURL, const qb::String& name, const qb::String& type);
    // Removes the partition (never 0) with that root URL; 1 when removed.
    int removePartition(const qb::String& rootURL);

private:
    FileSystemDevice();
    qb::PointerList partitions_;
};

class PartitionProvider {
public:
    virtual ~PartitionProvider() = default;
    virtual qb::String getIdentifier() = 0;
    virtual uint32_t getIndex() = 0;
    virtual Device* getDevice(uint32_t index) = 0;
    virtual int mount(const qb::String& rootURL, const qb::String& name, const qb::String& type) = 0;
    virtual int unmount(const qb::String& rootURL) = 0;
};

// "primary": device 0 is the file-system device; mounts "file://" URLs only.
class PrimaryPartitionProvider final : public PartitionProvider {
public:
    static PrimaryPartitionProvider& instance();
    qb::String getIdentifier() override { return qb::String("primary"); }
    uint32_t getIndex() override { return 0; }
    Device* getDevice(uint32_t index) override;
    int mount(const qb::String& rootURL, const qb::String& name, const qb::String& type) override;
    int unmount(const qb::String& rootURL) override;
};

// Process-wide list of providers and listeners (neither owned).
class PartitionRegistry final : public PartitionListener {
public:
    static PartitionRegistry& instance();
    static PartitionProvider* getProvider(uint32_t index);
    static uint32_t addProvider(PartitionProvider* provider);
    static void addListener(PartitionListener* listener);
    static void removeListener(PartitionListener* listener);
    // Asks providers from the last registered to the first; 1 when one took it.
    static int mount(const qb::String& rootURL, const qb::String& name, const qb::String& type);
    static int unmount(const qb::String& rootURL);

    int providerChanged(uint32_t a, uint32_t b, uint32_t c) override;
    int deviceChanged(uint32_t providerIndex, uint32_t deviceIndex) override;
    int deviceAdded(uint32_t a, uint32_t b, uint32_t c) override;
    int deviceRemoved(uint32_t a, uint32_t b, uint32_t c) override;
    int partitionAdded(uint32_t providerIndex, uint32_t deviceIndex, uint32_t partitionIndex,
                       Partition* partition) override;
    int partitionRemoved(uint32_t providerIndex, uint32_t deviceIndex, uint32_t partitionIndex,
                         Partition* partition) override;

private:
    PartitionRegistry() = default;
    qb::PointerList providers_;
    qb::PointerList listeners_;
};

// Once per process: creates the platform singletons and registers the
// primary provider (index 0).
void registerPartitions();
// The partition whose root URL begins the URL at a whole path segment; later
// providers are searched before the primary one. Null when none.
Partition* findPartition(const qb::String& url);
// A leading "~/" replaced by $HOME (or "."); other paths unchanged.
ovl::String expandHome(const ovl::String& path);

}  // namespace qbio
