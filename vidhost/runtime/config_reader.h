// Readers of key=value configuration files, and a reloading configuration
// that looks in two places and falls back to a value provider.
#pragma once

#include <cstdint>

#include "runtime/byte_string.h"

namespace TlxTl {

class File;

// Source of configuration values; keys are case-insensitive.
class ConfigFileReaderBase {
 public:
  virtual ~ConfigFileReaderBase() = default;
  // The lower-case value of key; false (out unchanged) when absent.
  virtual bool GetValue(const char* key, ByteString& out) = 0;
  // The value as a decimal integer (1-9 characters, or longer with a leading
  // "-"); false when absent or not an integer.
  virtual bool GetInt(const char* key, int32_t& out);
};

// ConfigFileReader: the key=value lines of one file. Lines without "=" are
// reported and skipped; a repeated key keeps the later value.
class ConfigFileReader : public ConfigFileReaderBase {
 public:
  explicit ConfigFileReader(File& file);
  // Parses text directly (the file reader's core).
  explicit ConfigFileReader(const ByteString& text);
  bool GetValue(const char* key, ByteString& out) override;
  uint32_t size() const { return values_.size(); }

 private:
  void parse(const ByteString& text);
  StringMap values_;
};

// Told after the configuration was reloaded.
class ConfigListener {
 public:
  virtual ~ConfigListener() = default;
  virtual void onConfigReloaded() = 0;
};

// DualConfigReader: the primary file, else the fallback file; remembers the
// file's change date so values are applied only after a change.
class DualConfigReader {
 public:
  DualConfigReader(const char* primaryPath, const char* fallbackPath,
                   ConfigFileReaderBase* provider = nullptr);
  virtual ~DualConfigReader();
  DualConfigReader(const DualConfigReader&) = delete;
  DualConfigReader& operator=(const DualConfigReader&) = delete;

  // A reader over the file in use (caller deletes it), or null.
  ConfigFileReader* openConfigFile();
  // Adds a listener (not owned).
  void addListener(ConfigListener* l);
  const ByteString& pathInUse() const { return pathInUse_; }
  bool needsReload() const { return needsReload_; }

 protected:
  // Where the concrete configuration reads its values; reader may be null.
  virtual void applyValues(ConfigFileReaderBase* reader) {}
  void notifyListeners();

  ByteString primaryPath_;
  ByteString fallbackPath_;
  bool needsReload_ = true;
  uint64_t lastChangeDate_ = 0;
  ConfigFileReaderBase* configValueProvider_;
  ConfigListener** listeners_ = nullptr;
  int32_t listenerCount_ = 0;
  ByteString pathInUse_;
};

// VoiceEngineConfig: the reloading configuration.
class VoiceEngineConfig : public DualConfigReader {
 public:
  using DualConfigReader::DualConfigReader;
  // Reads the file (or the provider) and, after a change, applies the values
  // and tells the listeners.
  void ReloadValues();
};

}  // namespace TlxTl
