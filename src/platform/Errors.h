#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

// A failure whose message is shown to the user unchanged.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A failure reported by the system with an error domain and code. The usage statistics
// classify these by domain and code.
class SystemError : public UserFacingError {
public:
    enum class Domain { posix, other };
    SystemError(Domain domain, long long code, QString message)
        : UserFacingError(std::move(message)), domain_(domain), code_(code) {}
    Domain domain() const { return domain_; }
    long long code() const { return code_; }
    // A POSIX error from errno, described as the system describes it.
    static SystemError posix(int err, const QString& context = {});

private:
    Domain domain_;
    long long code_;
};

// The text a user sees for a caught failure: a UserFacingError's message unchanged, any
// other exception's own description, `fallback` for anything else or no failure at all.
QString describeError(const std::exception_ptr& error, const QString& fallback);

// A task that was cancelled before it finished.
class CancelledError : public UserFacingError {
public:
    CancelledError() : UserFacingError(QStringLiteral("The operation was cancelled.")) {}
};
