#include "runtime/config_reader.h"

#include "runtime/file.h"
#include "runtime/global_stats.h"
#include "runtime/logging.h"

namespace TlxTl {

static bool isIntText(const char* s, int32_t* value) {
  size_t n = std::strlen(s);
  bool negative = n > 0 && s[0] == '-';
  if (n == 0 || (n > 9 && !negative)) return false;
  for (size_t i = negative ? 1 : 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  if (negative && n == 1) return true;  // a lone "-": accepted, value unchanged
  uint32_t v = 0;  // long negative numbers wrap, as before
  for (size_t i = negative ? 1 : 0; i < n; ++i) v = v * 10u + uint32_t(s[i] - '0');
  *value = static_cast<int32_t>(negative ? 0u - v : v);
  return true;
}

bool ConfigFileReaderBase::GetInt(const char* key, int32_t& out) {
  ByteString value;
  if (!GetValue(key, value)) return false;
  if (isIntText(value.c_str(), &out)) return true;
  TLX_LOG_WARN("ConfigFileReaderBase::GetInt() - Invalid value '%s' (should be int) for key '%s'",
               value.c_str(), key ? key : "");
  return false;
}

ConfigFileReader::ConfigFileReader(File& file) {
  LogScope scope("ConfigFileReader::ConfigFileReader");
  parse(readWholeFile(file));
}

ConfigFileReader::ConfigFileReader(const ByteString& text) {
  LogScope scope("ConfigFileReader::ConfigFileReader");
  parse(text);
}

void ConfigFileReader::parse(const ByteString& text) {
  SpanList lines = text.split('\n');
  for (int32_t i = 0; i < lines.count; ++i) {
    ByteString line = text.substring(lines.items[i].offset, lines.items[i].length).trimmed();
    if (line.empty() || line.c_str()[0] == '#') continue;
    const char* eq = std::strchr(line.c_str(), '=');
    if (!eq) {
      TLX_LOG_ERROR("Line with text '%s' has no equals separator as expected!", line.c_str());
      continue;
    }
    int32_t at = static_cast<int32_t>(eq - line.c_str());
    ByteString key = line.substring(0, at).trimmed().toLower();
    ByteString value = line.substring(at + 1, INT32_MAX).trimmed();
    if (values_.find(key))
      TLX_LOG_ERROR("Config file contains the key '%s' twice!", key.c_str());
    values_.insertOrGet(key)->value = value;
    TLX_LOG_INFO("Key '%s' read as '%s'", key.c_str(), value.c_str());
  }
}

bool ConfigFileReader::GetValue(const char* key, ByteString& out) {
  auto* n = values_.find(ByteString(key).toLower());
  if (!n) return false;
  out = n->value.toLower();
  TLX_LOG_INFO("ConfigReaderFromFile - Value for key '%s' read as '%s'", key ? key : "",
               out.c_str());
  return true;
}

DualConfigReader::DualConfigReader(const char* primaryPath, const char* fallbackPath,
                                   ConfigFileReaderBase* provider)
    : primaryPath_(primaryPath), fallbackPath_(fallbackPath), configValueProvider_(provider) {}

DualConfigReader::~DualConfigReader() { delete[] listeners_; }

void DualConfigReader::addListener(ConfigListener* l) {
  ConfigListener** fresh = new ConfigListener*[listenerCount_ + 1];
  for (int32_t i = 0; i < listenerCount_; ++i) fresh[i] = listeners_[i];
  fresh[listenerCount_++] = l;
  delete[] listeners_;
  listeners_ = fresh;
}

void DualConfigReader::notifyListeners() {
  for (int32_t i = 0; i < listenerCount_; ++i)
    if (listeners_[i]) listeners_[i]->onConfigReloaded();
}

ConfigFileReader* DualConfigReader::openConfigFile() {
  ByteString path = primaryPath_;
  if ((path.empty() || !File::exists(path.c_str())) && !fallbackPath_.empty()) path = fallbackPath_;
  if (path.empty() || !File::exists(path.c_str())) return nullptr;
  uint64_t date = File::FileChangeDate(path.c_str());
  if (date != lastChangeDate_) {
    lastChangeDate_ = date;
    needsReload_ = true;
    TLX_LOG_INFO("Config file %s found, and needs reading", path.c_str());
  }
  File file;
  if (file.openForReading(path.c_str())) {
    pathInUse_ = path;
    return new ConfigFileReader(file);
  }
  if (Logging::isEnabled()) {
    static Stopwatch* limiter = nullptr;
    bool first = limiter == nullptr;
    if (first) limiter = new Stopwatch();
    if (first || limiter->checkAndRestart(5000)) TLX_LOG_ERROR("Error opening file %s", path.c_str());
  }
  return nullptr;
}

void VoiceEngineConfig::ReloadValues() {
  LogScope scope("VoiceEngineConfig::ReloadValues");
  ConfigFileReader* fromFile = openConfigFile();
  ConfigFileReaderBase* reader = fromFile;
  if (!reader) reader = configValueProvider_;
  if (!reader)
    TLX_LOG_WARN("Config file not found in working folder, and no configValueProvider passed - "
                 "using default config values!");
  if (needsReload_) {
    needsReload_ = false;
    TLX_LOG_INFO("DualConfigReader::(re)-loading values!");
    applyValues(reader);
    notifyListeners();
  }
  delete fromFile;
}

}  // namespace TlxTl
