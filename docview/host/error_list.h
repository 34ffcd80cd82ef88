// The document's error list: a counted set of error texts with counts of
// fatal, error and warning entries. Reading entries in rising index order
// costs one step each.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/platform/host_interfaces.h"

namespace pdfhost {

class ErrorList final : public qb::ErrorList {
public:
    ErrorList() = default;
    void addRef() override { ++refCount_; }
    // Deletes the list when the count returns to 0.
    void release() override;
    uint32_t getCount() override { return static_cast<uint32_t>(entries_.size()); }
    // Entry index in the list's order (by text); empty when out of range.
    qb::String getError(uint32_t index) override;
    bool hasFatalErrors() override { return fatal_ != 0; }
    bool hasErrors() override { return errors_ != 0; }
    bool hasWarnings() override { return warnings_ != 0; }
    void clear() override;
    // True when the text was not in the list yet.
    bool addError(const qb::String& text);

private:
    ~ErrorList() override = default;

    uint32_t warnings_ = 0;
    uint32_t errors_ = 0;
    uint32_t fatal_ = 0;
    std::set<std::string> entries_;
    int32_t refCount_ = 0;
    uint32_t cachedIndex_ = 0;
    std::set<std::string>::const_iterator cachedAt_;
    bool changed_ = true;
};

}  // namespace pdfhost
