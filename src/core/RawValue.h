#pragma once
#include <QString>
#include <array>
#include <optional>

// Enumerations stored and exchanged as their raw value texts. Each such enumeration
// specialises CaseList with its cases in declaration order and provides a free
// `QString rawValue(E)` beside its declaration.
template <class E> struct CaseList;

// Every case of E in declaration order.
template <class E> constexpr const auto& allCases() {
    return CaseList<E>::cases;
}

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <class E> std::optional<E> fromRawValue(const QString& raw) {
    for (E e : CaseList<E>::cases)
        if (rawValue(e) == raw)
            return e;
    return std::nullopt;
}
