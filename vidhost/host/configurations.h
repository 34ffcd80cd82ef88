// The video host's process-wide table of named settings: 16 keys defined at
// start-up, each with a title, a description, a default and a current value
// (text, converted when read). Safe from any thread: every read returns a
// copy made under the table's mutex, so a concurrent SetValue never frees
// text a reader still holds.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ConfigurationEntry {
  std::string title;
  std::string description;
  std::string defaultValue;
  std::string value;
};

class Configurations {
 public:
  // The one instance, built with its 16 entries on first use.
  static Configurations& GetInstance();

  // False (and nothing changed) for a key that is not defined.
  bool SetValue(const char* key, const char* value);
  bool TryGetStringValue(const char* key, std::string* out) const;
  // The value, or false with a log line for a key that is not defined.
  bool GetStringValue(const char* key, std::string* out) const;
  // True for a value of exactly "true" or "false".
  bool TryGetBooleanValue(const char* key, bool* out) const;
  bool GetBooleanValue(const char* key) const;  // false with a log line
  bool TryGetDoubleValue(const char* key, double* out) const;
  double GetDoubleValue(const char* key) const;  // -1.0 with a log line
  bool TryGetIntegerValue(const char* key, int* out) const;
  int GetIntegerValue(const char* key) const;  // -1 with a log line
  // A copy of the key's entry; false when not defined.
  bool DescribeKey(const char* key, ConfigurationEntry* out) const;
  // Every key in byte-wise ascending order.
  void ListKeys(std::vector<std::string>* out) const;

 private:
  Configurations();
  void Define(const char* key, const char* title, const char* description, const char* defaultValue);

  mutable std::mutex mutex_;
  std::map<std::string, ConfigurationEntry> entries_;
};
