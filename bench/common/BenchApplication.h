#pragma once

#include "core/util/Application.h"

#include <cstdio>

namespace lumo::bench {

// The application object the notification centre delivers for, as the program's shell is: a
// failure handed to it is printed.
class BenchApplication final : public core::Application {
public:
    BenchApplication() { core::InstallApp(this); }
    ~BenchApplication() override { core::InstallApp(nullptr); }
    void HandleException(const core::RuntimeException& failure, bool) override
    {
        std::fprintf(stderr, "failure: %s\n", qPrintable(failure.Message()));
    }
    bool ShutdownStarted() const override { return false; }
    void QuitTheApp() override {}
};

}  // namespace lumo::bench
