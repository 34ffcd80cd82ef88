// TLXVC::Options: the codec's typed option table of 67 entries, addressed by
// id (0..66) or by case-insensitive key ('-' matches '_'). Entries either own
// their value or are bound to a variable of the owner, which then sees every
// change directly. Used from its owner's thread only.
#pragma once

#include <cstdint>

#include "codec/interface/codec.h"

namespace TLXVC {

enum OptionType : int32_t {
  kOptFree = 0,
  kOptBool = 1,
  kOptInt = 2,
  kOptFloat = 3,
  kOptString = 4,
  kOptIntArray = 5,
  kOptBoolBound = 6,
  kOptIntBound = 7,
  kOptFloatBound = 8,
  kOptStringBound = 9,
  kOptIntArrayBound = 10,
};

struct OptionText {
  int32_t capacity;
  int32_t length;
  char* data;
};

struct OptionArray {
  int32_t capacity;
  int32_t length;
  int32_t* data;
};

struct OptionEntry {
  char name[32];
  int32_t type;
  union {
    uint8_t b;
    int32_t i;
    float f;
    uint8_t* boundBool;
    int32_t* boundInt;
    float* boundFloat;
    OptionText* text;
    OptionArray* array;
  } value;
};

class Options : public IOptions {
 public:
  static constexpr int32_t kMaxEntries = 67;
  static constexpr int32_t kMaxTokens = 256;

  Options();
  ~Options() override;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  int32_t IsValid(int32_t id) const override;
  int32_t GetBool(int32_t id) const override;
  int32_t SetBool(int32_t id, int32_t value) override;
  int32_t GetInt(int32_t id) const override;
  int32_t SetInt(int32_t id, int32_t value) override;
  float GetFloat(int32_t id) const override;
  int32_t SetFloat(int32_t id, float value) override;
  const char* GetString(int32_t id) const override;
  int32_t SetString(int32_t id, const char* text) override;
  int32_t GetArraySize(int32_t id) const override;
  int32_t SetArraySize(int32_t id, int32_t size) override;
  int32_t GetArrayElement(int32_t id, int32_t index) const override;
  int32_t SetArrayElement(int32_t id, int32_t index, int32_t value) override;
  // Dump of all named entries; valid until the next dump or parse.
  const char* ToString() override;
  int32_t ParseString(const char* text, char* errorText, int32_t errorSize) override;
  // Applies key/value pairs in order: 0, or -9 for an unknown key or kind
  // (pairs before the failing one stay applied).
  int32_t SetFromTokens(char** tokens, int32_t count, char* errorText, int32_t errorSize) override;

  // Registration (owner's constructor). A bound pointer makes the entry read
  // and write the owner's variable; the default is stored either way.
  void RegisterBool(int32_t id, const char* key, uint8_t* bound, int32_t def);
  void RegisterInt(int32_t id, const char* key, int32_t* bound, int32_t def);
  void RegisterFloat(int32_t id, const char* key, float* bound, float def);
  void RegisterString(int32_t id, const char* key, int32_t capacity, char* bound, const char* def);
  void RegisterIntArray(int32_t id, const char* key, int32_t capacity, int32_t* bound);
  void ClearEntry(int32_t id);

  int32_t AnyChanged() const;
  void ClearChanged();
  const char* ToStringChanged();
  const OptionEntry& Entry(int32_t id) const { return entries_[id]; }

  // Splits text in place: quoted tokens, runs of delimiter/CR/LF end a token.
  static int32_t Tokenize(char* text, char** tokens, int32_t maxTokens, char delimiter);

 private:
  bool SetName(int32_t id, const char* key);
  bool EnsureText(int32_t size);
  const char* Dump(bool changedOnly);
  int32_t FindKey(const char* key) const;

  OptionEntry entries_[kMaxEntries];
  uint8_t changed_[kMaxEntries];
  char* text_;
  int32_t textCapacity_;
};

}  // namespace TLXVC
