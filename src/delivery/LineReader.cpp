#include "delivery/LineReader.h"

namespace Channel {

bool LineReader::append(const char* data, qsizetype size,
                        const std::function<void(const QByteArray&)>& line) {
    // Only the new bytes can hold the line feed that ends the pending line.
    qsizetype from = buffer_.size();
    buffer_.append(data, size);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', from);
        if (end < 0)
            break;
        line(buffer_.mid(start, end - start));
        start = from = end + 1;
    }
    if (start > 0)
        buffer_.remove(0, start);
    return maxLine_ <= 0 || buffer_.size() <= maxLine_;
}

} // namespace Channel
