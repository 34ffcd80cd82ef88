/*
 * Decides whether optional content is painted by looking groups up in a table of on/off states
 * keyed by name bytes. isVisible has the table filled from the catalog's OCProperties, then
 * evaluates the dictionary: a group directly, a membership dictionary by combining its groups
 * under a policy. The table owns heap copies of the names. A group without an entry counts as on,
 * so without a configuration every group is on.
 */
#include "engine/content/optional_content.h"

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

// Entry is a plain struct with no destructor, so each name copy has to be freed here.
OptionalContent::~OptionalContent() {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) context_->heap.free((*it).name);
}

OptionalContent::Entry* OptionalContent::find(const uint8_t* name, int32_t length) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    Entry& e = *it;
    // The length test comes first so that memcmp stays within both names; among equal names the
    // first entry wins.
    if (e.length == length && std::memcmp(e.name, name, static_cast<size_t>(length)) == 0) return &e;
  }
  return nullptr;
}

void OptionalContent::load(pdf::Document* document) {
  if (loaded_) return;
  loaded_ = 1;
  pdf::DictionaryHandle catalog = document->getCatalog();
  pdf::Optional<pdf::DictionaryHandle> props = pdf::Dictionary::getOptionalDictionary(catalog, "OCProperties");
  if (!props.engaged()) return;
  pdf::ArrayHandle groups = pdf::Dictionary::getRequiredArray(*props, "OCGs");
  pdf::Optional<pdf::DictionaryHandle> d = pdf::Dictionary::getOptionalDictionary(*props, "D");
  // Without D the table stays empty, and groupState then reports each group as on.
  if (!d.engaged()) return;
  uint32_t n = pdf::Array::count(groups);
  for (uint32_t i = 0; i < n; ++i) {
    pdf::DictionaryHandle g = pdf::Array::getDictionary(groups, i);
    pdf::StringHandle name = pdf::Dictionary::getRequiredString(g, "Name");
    Entry e{1, 0, 0, nullptr};
    pdf::Optional<pdf::DictionaryHandle> usage = pdf::Dictionary::getOptionalDictionary(g, "Usage");
    if (usage.engaged()) {
      pdf::Optional<pdf::DictionaryHandle> view = pdf::Dictionary::getOptionalDictionary(*usage, "View");
      if (view.engaged()) {
        // Called only for its check; the value is dropped.
        pdf::Dictionary::getRequiredName(*view, "ViewState");
        e.viewControlled = 1;  // stays on whatever the ViewState says
      }
    }
    int32_t len = name.bytes()->length < 0 ? 0 : name.bytes()->length;
    e.length = len;
    e.name = static_cast<uint8_t*>(context_->heap.allocate(static_cast<size_t>(len) + 1));
    std::memcpy(e.name, name.bytes()->bytes, static_cast<size_t>(len));
    e.name[len] = 0;
    // Until push succeeds the destructor can't reach the name, so a throw has to free it here.
    try {
      entries_.push(e);
    } catch (...) {
      context_->heap.free(e.name);
      throw;
    }
  }
  // ON is applied before OFF, so a group in both lists ends up off; names not in the table are
  // skipped.
  for (int pass = 0; pass < 2; ++pass) {
    pdf::Optional<pdf::ArrayHandle> list = pdf::Dictionary::getOptionalArray(*d, pass == 0 ? "ON" : "OFF");
    if (!list.engaged()) continue;
    uint32_t m = pdf::Array::count(*list);
    for (uint32_t i = 0; i < m; ++i) {
      pdf::DictionaryHandle g = pdf::Array::getDictionary(*list, i);
      pdf::StringHandle name = pdf::Dictionary::getRequiredString(g, "Name");
      Entry* e = find(name.bytes()->bytes, name.bytes()->length);
      if (e != nullptr && !e->viewControlled) e->on = pass == 0 ? 1 : 0;
    }
  }
}

bool OptionalContent::groupState(const pdf::ObjectHandle& group) {
  pdf::StringHandle name = pdf::Dictionary::getRequiredString(group, "Name");
  Entry* e = find(name.bytes()->bytes, name.bytes()->length);
  return e == nullptr || e->on != 0;
}

bool OptionalContent::isVisible(const pdf::ObjectHandle& dict) {
  if (dict.document != nullptr) load(dict.document);
  pdf::NameHandle type = pdf::Dictionary::getRequiredName(dict, "Type");
  if (type.nameEquals("OCG")) return groupState(dict);
  if (!type.nameEquals("OCMD")) return true;
  enum { kAnyOn, kAllOn, kAnyOff, kAllOff } policy = kAnyOn;
  pdf::ObjectHandle p = pdf::Dictionary::get(dict, "P");
  if (p.nameEquals("AllOn")) policy = kAllOn;
  else if (p.nameEquals("AnyOff")) policy = kAnyOff;
  else if (p.nameEquals("AllOff")) policy = kAllOff;
  pdf::ObjectHandle groups = pdf::Dictionary::get(dict, "OCGs");
  // With one group, any and all coincide: AnyOff and AllOff both show the content when it is off.
  if (groups.type() == pdf::kDictionary) {
    bool on = groupState(groups);
    return (policy == kAnyOn || policy == kAllOn) ? on : !on;
  }
  if (groups.type() != pdf::kArray) return true;
  uint32_t n = pdf::Array::count(groups);
  // The result if no group settles it early. For groups on, off: AnyOn returns true and AllOff
  // false at the first; AnyOff returns true and AllOn false at the second.
  bool visible = policy == kAllOn || policy == kAllOff;
  for (uint32_t i = 0; i < n; ++i) {
    pdf::DictionaryHandle g = pdf::Array::getDictionary(groups, i);
    bool on = groupState(g);
    switch (policy) {
      case kAnyOn: if (on) return true; break;
      case kAnyOff: if (!on) return true; break;
      case kAllOn: if (!on) return false; break;
      case kAllOff: if (on) return false; break;
    }
  }
  return visible;
}

}  // namespace content
}  // namespace lumora
