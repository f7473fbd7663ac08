#pragma once
#include <functional>
#include <memory>

// A read-write view of a value that lives with the caller: the controls read it on every
// paint and write it when the user acts. `constant` reads one fixed value and ignores
// writes (galleries, previews); `stored` keeps its own value (tests, standalone use).
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T operator()() const { return get ? get() : T{}; }
    void write(const T& value) const {
        if (set)
            set(value);
    }

    static Binding constant(T value) {
        return Binding{[value] { return value; }, [](const T&) {}};
    }
    static Binding stored(T initial) {
        auto box = std::make_shared<T>(std::move(initial));
        return Binding{[box] { return *box; }, [box](const T& v) { *box = v; }};
    }
};
