// libFuzzer target: the channel's line reader against a plain split, the input cut into
// reads of the sizes its first bytes choose.
#include "delivery/LineReader.h"

#include <QList>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const qsizetype limit = data[0] % 64;
    const int step = 1 + data[1] % 16;
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    Channel::LineReader reader(limit);
    QList<QByteArray> lines;
    bool refused = false;
    for (qsizetype at = 0; at < stream.size() && !refused; at += step) {
        const qsizetype n = std::min<qsizetype>(step, stream.size() - at);
        refused = !reader.append(stream.constData() + at, n, [&](const QByteArray& l) { lines << l; });
        if (refused != (limit > 0 && reader.pending().size() > limit))
            std::abort();
        if (reader.pending().contains('\n'))
            std::abort();
    }
    if (refused)
        return 0;
    QList<QByteArray> expected = stream.split('\n');
    const QByteArray rest = expected.takeLast();
    if (lines != expected || reader.pending() != rest)
        std::abort();
    return 0;
}
