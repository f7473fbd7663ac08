#pragma once
#include <QString>

namespace platform {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setPlainText(const QString& text) = 0;
    virtual QString plainText() const = 0;
};

} // namespace platform
