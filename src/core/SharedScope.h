#pragma once

// Resets a shared instance (T::resetShared()) on entry and on exit, so a test neither sees
// the instance an earlier test made nor leaves its own behind.
template <typename T> class SharedInstanceScope {
public:
    SharedInstanceScope() { T::resetShared(); }
    ~SharedInstanceScope() { T::resetShared(); }
    SharedInstanceScope(const SharedInstanceScope&) = delete;
    SharedInstanceScope& operator=(const SharedInstanceScope&) = delete;
};
