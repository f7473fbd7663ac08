#pragma once
#include <QString>
#include <optional>

namespace platform {

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<QString> value(const QString& name) const = 0;
    virtual QString home() const = 0;           // the user's home folder, no trailing "/"
    virtual QString executablePath() const = 0; // absolute path of the running program
    virtual QString appVersion() const = 0;     // e.g. "1.0.0"
    virtual QString appBuild() const = 0;       // build number text
    virtual qint64 pid() const = 0;
};

} // namespace platform
