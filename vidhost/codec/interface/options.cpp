#include "codec/interface/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TLXVC {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool KeysMatch(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  if (la != lb) return false;
  for (size_t i = 0; i < la; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x == y) continue;
    if ((x == '-' && y == '_') || (x == '_' && y == '-')) continue;
    return false;
  }
  return true;
}

void WriteError(char* errorText, int32_t errorSize, const char* format, ...) {
  if (!errorText || errorSize <= 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(errorText, static_cast<size_t>(errorSize), format, args);
  va_end(args);
}

}  // namespace

Options::Options() : text_(nullptr), textCapacity_(0) {
  memset(entries_, 0, sizeof(entries_));
  memset(changed_, 0, sizeof(changed_));
}

Options::~Options() {
  for (int32_t id = 0; id < kMaxEntries; ++id) ClearEntry(id);
  free(text_);
}

int32_t Options::IsValid(int32_t id) const {
  return (id >= 0 && id < kMaxEntries && entries_[id].name[0] != 0) ? 1 : 0;
}

int32_t Options::GetBool(int32_t id) const {
  if (!IsValid(id)) return 0;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptBool) return e.value.b;
  if (e.type == kOptBoolBound) return *e.value.boundBool;
  return 0;
}

int32_t Options::SetBool(int32_t id, int32_t value) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  uint8_t v = static_cast<uint8_t>(value);
  uint8_t* slot = e.type == kOptBool ? &e.value.b : e.type == kOptBoolBound ? e.value.boundBool : nullptr;
  if (slot && *slot != v) {
    *slot = v;
    changed_[id] = 1;
  }
  return 1;
}

int32_t Options::GetInt(int32_t id) const {
  if (!IsValid(id)) return -1;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptInt) return e.value.i;
  if (e.type == kOptIntBound) return *e.value.boundInt;
  return -1;
}

int32_t Options::SetInt(int32_t id, int32_t value) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  int32_t* slot = e.type == kOptInt ? &e.value.i : e.type == kOptIntBound ? e.value.boundInt : nullptr;
  if (slot && *slot != value) {
    *slot = value;
    changed_[id] = 1;
  }
  return 1;
}

float Options::GetFloat(int32_t id) const {
  if (!IsValid(id)) return -1.0f;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptFloat) return e.value.f;
  if (e.type == kOptFloatBound) return *e.value.boundFloat;
  return -1.0f;
}

int32_t Options::SetFloat(int32_t id, float value) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  float* slot = e.type == kOptFloat ? &e.value.f : e.type == kOptFloatBound ? e.value.boundFloat : nullptr;
  if (slot && *slot != value) {
    *slot = value;
    changed_[id] = 1;
  }
  return 1;
}

const char* Options::GetString(int32_t id) const {
  if (!IsValid(id)) return nullptr;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptString || e.type == kOptStringBound) return e.value.text->data;
  return nullptr;
}

int32_t Options::SetString(int32_t id, const char* text) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  if ((e.type == kOptString || e.type == kOptStringBound) && text) {
    size_t len = strlen(text);
    OptionText* t = e.value.text;
    if (len + 1 >= static_cast<size_t>(t->capacity)) return 1;  // too long: refused
    changed_[id] = 1;
    t->length = static_cast<int32_t>(len);
    memcpy(t->data, text, len + 1);
  }
  return 1;
}

int32_t Options::GetArraySize(int32_t id) const {
  if (!IsValid(id)) return 0;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptIntArray || e.type == kOptIntArrayBound) return e.value.array->length;
  return 0;
}

int32_t Options::SetArraySize(int32_t id, int32_t size) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  if (e.type == kOptIntArray || e.type == kOptIntArrayBound) {
    OptionArray* a = e.value.array;
    // A size outside 0..capacity would break the length invariant: clamp it.
    if (size < 0) size = 0;
    if (size > a->capacity) size = a->capacity;
    if (a->length != size) {
      a->length = size;
      changed_[id] = 1;
    }
  }
  return 1;
}

int32_t Options::GetArrayElement(int32_t id, int32_t index) const {
  if (!IsValid(id)) return -1;
  const OptionEntry& e = entries_[id];
  if (e.type == kOptIntArray || e.type == kOptIntArrayBound) {
    const OptionArray* a = e.value.array;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(a->length)) return a->data[index];
  }
  return -1;
}

int32_t Options::SetArrayElement(int32_t id, int32_t index, int32_t value) {
  if (!IsValid(id)) return 0;
  OptionEntry& e = entries_[id];
  if (e.type == kOptIntArray || e.type == kOptIntArrayBound) {
    OptionArray* a = e.value.array;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(a->length) && a->data[index] != value) {
      a->data[index] = value;
      changed_[id] = 1;
    }
  }
  return 1;
}

bool Options::SetName(int32_t id, const char* key) {
  if (id < 0 || id >= kMaxEntries || !key) return false;
  ClearEntry(id);
  OptionEntry& e = entries_[id];
  size_t n = strlen(key);
  if (n > sizeof(e.name) - 1) n = sizeof(e.name) - 1;
  for (size_t i = 0; i < n; ++i) e.name[i] = Lower(key[i]);
  e.name[n] = 0;
  return true;
}

void Options::RegisterBool(int32_t id, const char* key, uint8_t* bound, int32_t def) {
  if (!SetName(id, key)) return;
  OptionEntry& e = entries_[id];
  if (bound) {
    e.type = kOptBoolBound;
    e.value.boundBool = bound;
    *bound = static_cast<uint8_t>(def);
  } else {
    e.type = kOptBool;
    e.value.b = static_cast<uint8_t>(def);
  }
}

void Options::RegisterInt(int32_t id, const char* key, int32_t* bound, int32_t def) {
  if (!SetName(id, key)) return;
  OptionEntry& e = entries_[id];
  if (bound) {
    e.type = kOptIntBound;
    e.value.boundInt = bound;
    *bound = def;
  } else {
    e.type = kOptInt;
    e.value.i = def;
  }
}

void Options::RegisterFloat(int32_t id, const char* key, float* bound, float def) {
  if (!SetName(id, key)) return;
  OptionEntry& e = entries_[id];
  if (bound) {
    e.type = kOptFloatBound;
    e.value.boundFloat = bound;
    *bound = def;
  } else {
    e.type = kOptFloat;
    e.value.f = def;
  }
}

void Options::RegisterString(int32_t id, const char* key, int32_t capacity, char* bound, const char* def) {
  if (capacity < 1 || !SetName(id, key)) return;
  OptionEntry& e = entries_[id];
  OptionText* t = static_cast<OptionText*>(calloc(1, sizeof(OptionText)));
  char* data = bound ? bound : static_cast<char*>(calloc(1, static_cast<size_t>(capacity)));
  if (!t || !data) {
    free(t);
    if (!bound) free(data);
    e.name[0] = 0;
    return;
  }
  t->capacity = capacity;
  t->data = data;
  e.type = bound ? kOptStringBound : kOptString;
  e.value.text = t;
  if (def) {
    size_t n = strlen(def);
    if (n > static_cast<size_t>(capacity) - 1) n = static_cast<size_t>(capacity) - 1;
    memcpy(data, def, n);
    data[n] = 0;
    t->length = static_cast<int32_t>(n);
  } else {
    data[0] = 0;
  }
}

void Options::RegisterIntArray(int32_t id, const char* key, int32_t capacity, int32_t* bound) {
  if (capacity < 0 || !SetName(id, key)) return;
  OptionEntry& e = entries_[id];
  OptionArray* a = static_cast<OptionArray*>(calloc(1, sizeof(OptionArray)));
  int32_t* data = bound ? bound : static_cast<int32_t*>(calloc(static_cast<size_t>(capacity) + 1, sizeof(int32_t)));
  if (!a || !data) {
    free(a);
    if (!bound) free(data);
    e.name[0] = 0;
    return;
  }
  a->capacity = capacity;
  a->data = data;
  e.type = bound ? kOptIntArrayBound : kOptIntArray;
  e.value.array = a;
}

void Options::ClearEntry(int32_t id) {
  if (id < 0 || id >= kMaxEntries) return;
  OptionEntry& e = entries_[id];
  switch (e.type) {
    case kOptString:
      free(e.value.text->data);
      free(e.value.text);
      break;
    case kOptStringBound:
      free(e.value.text);
      break;
    case kOptIntArray:
      free(e.value.array->data);
      free(e.value.array);
      break;
    case kOptIntArrayBound:
      free(e.value.array);
      break;
    default:
      break;
  }
  memset(&e, 0, sizeof(e));
}

int32_t Options::AnyChanged() const {
  for (int32_t i = 0; i < kMaxEntries; ++i)
    if (changed_[i]) return 1;
  return 0;
}

void Options::ClearChanged() { memset(changed_, 0, sizeof(changed_)); }

bool Options::EnsureText(int32_t size) {
  if (textCapacity_ >= size && text_) return true;
  char* grown = static_cast<char*>(realloc(text_, static_cast<size_t>(size)));
  if (!grown) return false;
  text_ = grown;
  textCapacity_ = size;
  return true;
}

const char* Options::ToString() { return Dump(false); }
const char* Options::ToStringChanged() { return Dump(true); }

const char* Options::Dump(bool changedOnly) {
  if (!EnsureText(4096)) return "";
  text_[0] = 0;
  size_t used = 0;
  size_t cap = static_cast<size_t>(textCapacity_);
  for (int32_t id = 0; id < kMaxEntries; ++id) {
    const OptionEntry& e = entries_[id];
    if (e.type == kOptFree || e.name[0] == 0) continue;
    if (changedOnly && !changed_[id]) continue;
    size_t left = cap - used;
    char* p = text_ + used;
    int n = 0;
    switch (e.type) {
      case kOptBool:
      case kOptBoolBound:
        n = snprintf(p, left, "%s %d ", e.name, GetBool(id));
        break;
      case kOptInt:
      case kOptIntBound:
        n = snprintf(p, left, "%s %d ", e.name, GetInt(id));
        break;
      case kOptFloat:
      case kOptFloatBound:
        n = snprintf(p, left, "%s %.3f ", e.name, static_cast<double>(GetFloat(id)));
        break;
      case kOptString:
      case kOptStringBound:
        n = snprintf(p, left, "%s \"%s\" ", e.name, e.value.text->data);
        break;
      case kOptIntArray:
      case kOptIntArrayBound: {
        const OptionArray* a = e.value.array;
        if (a->length == 0) {
          n = snprintf(p, left, "%s %c ", e.name, ';');
          break;
        }
        if (left <= static_cast<size_t>(11) * static_cast<size_t>(a->length) + 34) {
          text_[used] = 0;
          return text_;
        }
        n = snprintf(p, left, "%s ", e.name);
        for (int32_t k = 0; k < a->length && n >= 0 && static_cast<size_t>(n) < left; ++k)
          n += snprintf(p + n, left - static_cast<size_t>(n), k + 1 < a->length ? "%d;" : "%d ", a->data[k]);
        break;
      }
      default:
        continue;
    }
    if (n < 0 || static_cast<size_t>(n) >= left) {
      text_[used] = 0;  // this entry does not fit: the dump ends before it
      return text_;
    }
    used += static_cast<size_t>(n);
  }
  return text_;
}

int32_t Options::Tokenize(char* text, char** tokens, int32_t maxTokens, char delimiter) {
  int32_t count = 0;
  char* p = text;
  while (count < maxTokens) {
    if (*p == '"') {
      ++p;
      tokens[count++] = p;
      while (*p && *p != '"') ++p;
      if (*p == '"') *p++ = 0;
    } else {
      tokens[count++] = p;
      while (*p && *p != delimiter && *p != '\n' && *p != '\r') ++p;
    }
    while (*p && (*p == delimiter || *p == '\n' || *p == '\r')) *p++ = 0;
    if (!*p) return count;
  }
  return maxTokens;
}

int32_t Options::ParseString(const char* text, char* errorText, int32_t errorSize) {
  if (!text) return kErrArgument;
  size_t len = strlen(text);
  if (len + 1 > 0x7fffffff || !EnsureText(static_cast<int32_t>(len + 1))) return kErrNoMemory;
  memcpy(text_, text, len + 1);
  char* tokens[kMaxTokens];
  int32_t count = Tokenize(text_, tokens, kMaxTokens, ' ');
  return SetFromTokens(tokens, count, errorText, errorSize);
}

int32_t Options::FindKey(const char* key) const {
  for (int32_t id = 0; id < kMaxEntries; ++id)
    if (KeysMatch(entries_[id].name, key)) return id;
  return -1;
}

int32_t Options::SetFromTokens(char** tokens, int32_t count, char* errorText, int32_t errorSize) {
  if (!tokens) return count > 0 ? kErrArgument : kOk;
  // A last key without a value is ignored.
  for (int32_t k = 0; k + 1 < count; k += 2) {
    const char* key = tokens[k];
    char* value = tokens[k + 1];
    if (!key || !value) return kErrArgument;
    int32_t id = FindKey(key);
    if (id < 0) {
      WriteError(errorText, errorSize, "Unknown option key %s", key);
      return kErrUnknownOption;
    }
    switch (entries_[id].type) {
      case kOptInt:
      case kOptIntBound:
        SetInt(id, atoi(value));
        break;
      case kOptFloat:
      case kOptFloatBound:
        SetFloat(id, static_cast<float>(strtod(value, nullptr)));
        break;
      case kOptString:
      case kOptStringBound:
        SetString(id, value);
        break;
      case kOptBool:
      case kOptBoolBound:
        SetBool(id, (KeysMatch(value, "true") || KeysMatch(value, "1")) ? 1 : 0);
        break;
      case kOptIntArray:
      case kOptIntArrayBound: {
        OptionArray* a = entries_[id].value.array;
        if (strcmp(value, ";") == 0) {
          SetArraySize(id, 0);
          break;
        }
        if (a->capacity <= 0) {
          SetArraySize(id, 0);
          break;
        }
        char* parts[kMaxTokens];
        int32_t maxParts = a->capacity < kMaxTokens ? a->capacity : kMaxTokens;
        int32_t n = Tokenize(value, parts, maxParts, ';');
        SetArraySize(id, n);
        for (int32_t i = 0; i < n; ++i) SetArrayElement(id, i, atoi(parts[i]));
        break;
      }
      default:
        WriteError(errorText, errorSize, "Unknown parameter type %d", entries_[id].type);
        return kErrUnknownOption;
    }
  }
  return kOk;
}

}  // namespace TLXVC
