#pragma once
#include <QByteArray>
#include <functional>

namespace Channel {

// Splits a byte stream into lines at line feeds. Every byte is looked at once, however
// many reads a line spans; with a limit, a line that grows past it is refused.
class LineReader {
public:
    explicit LineReader(qsizetype maxLine = 0) : maxLine_(maxLine) {}
    // Takes what was read and hands each completed line, without its line feed, to
    // `line`. False when the unfinished line is longer than the limit.
    bool append(const char* data, qsizetype size, const std::function<void(const QByteArray&)>& line);
    // The bytes of the unfinished line.
    const QByteArray& pending() const { return buffer_; }

private:
    QByteArray buffer_;
    qsizetype maxLine_;
};

} // namespace Channel
