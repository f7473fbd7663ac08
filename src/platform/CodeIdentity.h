/*
 * Lets callers ask one yes-or-no question that an implementing class answers.
 */
#pragma once

namespace platform {

class CodeIdentity {
public:
    virtual ~CodeIdentity() = default;
    virtual bool signedByMaker() const = 0;
};

} // namespace platform
