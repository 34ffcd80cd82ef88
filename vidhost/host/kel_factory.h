// Process-wide registries of the remote-call framework: class descriptions
// (named property tables) and protocol factories (named coder makers). Each
// entry links itself at the head of its list when constructed and unlinks
// itself when destroyed. The factory "bin", making the coder of this
// framework, is registered at library load; no class is. Thread-safe.
#pragma once

#include <stdint.h>

#include <memory>

#include "host/kel_protocol.h"
#include "host/kel_string.h"
#include "host/transport.h"

namespace Kel {

struct ClassProperty {
  uint32_t id;
  char type;  // wire type letter of the property's value
};

class ClassDescription {
 public:
  // properties: sorted by id, not owned, must outlive the description.
  ClassDescription(const char* name, const ClassProperty* properties, uint32_t count);
  ~ClassDescription();
  ClassDescription(const ClassDescription&) = delete;
  ClassDescription& operator=(const ClassDescription&) = delete;

  const String& Name() const { return name_; }
  // The property with the id (search by halving), or null.
  const ClassProperty* FindProperty(uint32_t id) const;
  // The registered description of that name, or null.
  static const ClassDescription* Find(const char* name);

 private:
  ClassDescription* next_ = nullptr;
  const ClassProperty* properties_;
  uint32_t count_;
  String name_;
  friend struct Registry;
};

class ProtocolFactory {
 public:
  // Makes a coder for the class over the transport (not owned; it must
  // outlive the coder); null on failure.
  using Make = std::unique_ptr<Protocol> (*)(const ClassDescription& cls, TransportInterface& transport);

  ProtocolFactory(const char* name, Make make);
  ~ProtocolFactory();
  ProtocolFactory(const ProtocolFactory&) = delete;
  ProtocolFactory& operator=(const ProtocolFactory&) = delete;

  const String& Name() const { return name_; }
  std::unique_ptr<Protocol> Create(const ClassDescription& cls, TransportInterface& transport) const {
    return make_(cls, transport);
  }
  static const ProtocolFactory* Find(const char* name);

 private:
  ProtocolFactory* next_ = nullptr;
  Make make_;
  String name_;
  friend struct Registry;
};

// Finds the class and the protocol by name and, when both exist, makes a
// coder for them; null otherwise. `options` (may be null) may carry
// "TallixKit/SubscribedProperties=" and "%u:%u" pairs separated by ','; the
// first number of each pair is looked up in the class's property table,
// which does not change what is made.
std::unique_ptr<Protocol> CreateProtocol(const char* protocol, const char* className,
                                         TransportInterface& transport, const char* options);

// How many subscribed properties of `options` the class has; the pairs are
// read up to the first malformed one.
int CountSubscribedProperties(const ClassDescription& cls, const char* options);

}  // namespace Kel
