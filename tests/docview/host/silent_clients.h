// A renderer client that answers every question with its neutral value and
// ignores every notice: for the tests, fuzz targets and benchmarks of the
// host renderer, used as it is or with the notices they watch overridden.
#pragma once

#include "base/platform/host_interfaces.h"

namespace hosttest {

class SilentRendererClient : public qb::RendererClient {
public:
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    double getResolution() override { return 72; }
    void invalidateDeviceRect(int, int, int, int) override {}
    void handleURL(const qb::String&, const qb::String&, int) override {}
    void eventProcessed(const qb::InputEvent*) override {}
    void screenChanged(int) override {}
    void viewChanged() override {}
    void selectionChanged() override {}
    void reportError(const qb::String&) override {}
    void reservedRendererNotice() override {}
};

}  // namespace hosttest
