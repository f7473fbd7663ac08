/*
 * Answers the maker-signature check from a public flag, false until set.
 */
#pragma once
#include "platform/CodeIdentity.h"

namespace platform {

class FakeCodeIdentity : public CodeIdentity {
public:
    bool signedByMaker() const override { return signedOn; }
    bool signedOn = false;
};

} // namespace platform
