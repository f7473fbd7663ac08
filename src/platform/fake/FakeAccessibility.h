#pragma once
#include "platform/Accessibility.h"

namespace platform {

class FakeAccessibility : public Accessibility {
public:
    bool isTrusted() const override { return trusted; }
    bool isTrustedPrompting() override {
        ++prompts;
        return trusted;
    }
    void setGlobalTimeout(double seconds) override { globalTimeout = seconds; }

    bool trusted = true;
    int prompts = 0;
    double globalTimeout = 0;
};

} // namespace platform
