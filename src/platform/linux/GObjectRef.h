#pragma once
#include <glib-object.h>

namespace platform {

// Holds one reference to a GLib object and gives it back when it goes; an empty holder
// (the call that made the object failed) gives back nothing.
template <class T> struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* object) : p(object) {}
    ~GObjectRef() {
        if (p)
            g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace platform
