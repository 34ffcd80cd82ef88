// qb: platform initialisation and settings.
#include "base/platform/platform.h"

#include "base/value/dict.h"
#include "base/value/string.h"

namespace qb {

namespace {

bool initialised = false;
int32_t platformArgument = 0;

ovl::Dict& settingsTable() {
    static ovl::Dict* d = new ovl::Dict(1);  // kept to exit: others may read late
    return *d;
}

ovl::String keyAtom(const String& key) {
    ovl::String k = key.toOvl();
    if (k.isNull()) k = ovl::String("", 0);
    return ovl::String::intern(k);
}

}  // namespace

int platformInit(int32_t argument) {
    if (initialised) return 1;
    platformArgument = argument;
    (void)platformArgument;
    initialised = true;
    settingsTable();
    BufferDataManager::instance();
    StringManager::instance();
    UTF16StringManager::instance();
    return 0;
}

void Settings::set(const String& key, const String& value) {
    ovl::String atom = keyAtom(key);
    ovl::Value* slot = ovl::DictStruct::lookup(settingsTable().payloadRef(), atom, ovl::DictStruct::kInsert);
    *slot = value.toOvl();
}

String Settings::get(const String& key) {
    ovl::String atom = keyAtom(key);
    ovl::Value* slot = ovl::DictStruct::lookup(settingsTable().payloadRef(), atom, ovl::DictStruct::kFind);
    if (!slot || slot->isNull()) return String();
    return String(slot->toStringOrNull());
}

}  // namespace qb
