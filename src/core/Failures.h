#pragma once
#include "platform/Errors.h"

// A failed step of a destination or of its command-line tool.
class DestinationError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

namespace Kestrel {
// A failure reading Kestrel Code.
class CLIError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};
} // namespace Kestrel

namespace Sender {
// The prompt writer's failures: "There are no comments yet." and "Can't write <path>."
class Failure : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};
} // namespace Sender

namespace ScreenCapturer {
class Failure : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};
} // namespace ScreenCapturer
