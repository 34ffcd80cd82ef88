#include "host/kel_factory.h"

#include <pthread.h>
#include <string.h>

#include "host/kel_tables.h"

namespace Kel {

// Both list heads and their lock are constant-initialised, so entries made
// during static initialisation in any order find them ready.
struct Registry {
  static pthread_mutex_t lock;
  static ClassDescription* classes;
  static ProtocolFactory* factories;

  template <typename T>
  static void Unlink(T** head, T* entry) {
    for (T** p = head; *p; p = &(*p)->next_) {
      if (*p == entry) {
        *p = entry->next_;
        return;
      }
    }
  }
  template <typename T>
  static T* Find(T* head, const char* name) {
    for (T* e = head; e; e = e->next_)
      if (name && e->name_.Equals(name)) return e;
    return nullptr;
  }
};

pthread_mutex_t Registry::lock = PTHREAD_MUTEX_INITIALIZER;
ClassDescription* Registry::classes = nullptr;
ProtocolFactory* Registry::factories = nullptr;

namespace {

class RegistryLock {
 public:
  RegistryLock() { pthread_mutex_lock(&Registry::lock); }
  ~RegistryLock() { pthread_mutex_unlock(&Registry::lock); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

std::unique_ptr<Protocol> MakeBinary(const ClassDescription&, TransportInterface& transport) {
  return std::unique_ptr<Protocol>(new Protocol(transport, ServerTable()));
}

const ProtocolFactory g_binary("bin", &MakeBinary);

const char kSubscribed[] = "TallixKit/SubscribedProperties=";

// One unsigned decimal number; false when there is none or it overflows.
bool ParseNumber(const char** p, uint32_t* v) {
  if (**p < '0' || **p > '9') return false;
  uint64_t n = 0;
  while (**p >= '0' && **p <= '9') {
    n = n * 10 + static_cast<uint64_t>(**p - '0');
    if (n > 0xFFFFFFFFu) return false;
    ++*p;
  }
  *v = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

ClassDescription::ClassDescription(const char* name, const ClassProperty* properties, uint32_t count)
    : properties_(properties), count_(properties ? count : 0), name_(name) {
  RegistryLock l;
  next_ = Registry::classes;
  Registry::classes = this;
}

ClassDescription::~ClassDescription() {
  RegistryLock l;
  Registry::Unlink(&Registry::classes, this);
}

const ClassProperty* ClassDescription::FindProperty(uint32_t id) const {
  uint32_t lo = 0, hi = count_;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (properties_[mid].id == id) return &properties_[mid];
    if (properties_[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

const ClassDescription* ClassDescription::Find(const char* name) {
  RegistryLock l;
  return Registry::Find(Registry::classes, name);
}

ProtocolFactory::ProtocolFactory(const char* name, Make make) : make_(make), name_(name) {
  RegistryLock l;
  next_ = Registry::factories;
  Registry::factories = this;
}

ProtocolFactory::~ProtocolFactory() {
  RegistryLock l;
  Registry::Unlink(&Registry::factories, this);
}

const ProtocolFactory* ProtocolFactory::Find(const char* name) {
  RegistryLock l;
  return Registry::Find(Registry::factories, name);
}

int CountSubscribedProperties(const ClassDescription& cls, const char* options) {
  const char* p = options ? strstr(options, kSubscribed) : nullptr;
  if (!p) return 0;
  p += sizeof kSubscribed - 1;
  int found = 0;
  for (;;) {
    uint32_t property, flags;
    if (!ParseNumber(&p, &property) || *p++ != ':' || !ParseNumber(&p, &flags)) break;
    if (cls.FindProperty(property)) ++found;
    if (*p != ',') break;
    ++p;
  }
  return found;
}

std::unique_ptr<Protocol> CreateProtocol(const char* protocol, const char* className,
                                         TransportInterface& transport, const char* options) {
  const ClassDescription* cls = ClassDescription::Find(className);
  const ProtocolFactory* factory = ProtocolFactory::Find(protocol);
  if (!cls || !factory) return nullptr;
  CountSubscribedProperties(*cls, options);
  return factory->Create(*cls, transport);
}

}  // namespace Kel
