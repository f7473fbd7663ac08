#include "core/SenderPng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SenderPng {

namespace {

constexpr uchar kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr qsizetype kDataChunk = 1 << 20; // image data is split into chunks of 1 MiB
constexpr quint32 kMaxSide = 1u << 16;

quint32 read32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void put32(QByteArray& out, quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void putChunk(QByteArray& out, const char* type, const void* data, size_t size) {
    put32(out, quint32(size));
    out.append(type, 4);
    quint32 crc = libdeflate_crc32(0, type, 4);
    if (size > 0) { // libdeflate starts afresh on a null buffer
        out.append(static_cast<const char*>(data), qsizetype(size));
        crc = libdeflate_crc32(crc, data, size);
    }
    put32(out, crc);
}

// Memory for large pixel buffers, mapped for the purpose with huge pages where the system
// offers them, and unmapped when freed. Fresh heap memory costs a page fault every 4 kB,
// which for a 5120 × 2880 screenshot takes about as long as inflating it, and freed heap
// memory of this size tends to stay with the thread's allocator arena.
//
// While a prepare runs (a BufferReuse is open), freed buffers are kept instead and handed to
// the next picture that fits in one: every comment decodes and encodes pictures of about the
// same sizes, so after the first few comments nothing is faulted in again. The last reuse to
// close unmaps what was kept.
constexpr size_t kHuge = size_t(2) << 20;
// Most that is kept unused at any time; buffers freed beyond it are unmapped at once.
constexpr size_t kMostKept = size_t(96) << 20;

struct Mapping {
    void* map = MAP_FAILED;
    size_t mapped = 0;
    size_t capacity = 0; // usable bytes from data
    uchar* data = nullptr;
    bool filled = false; // mapped (or since taken) for a buffer written whole: see hugePart
};

struct Pool {
    std::mutex lock;
    int open = 0;
    std::vector<Mapping> kept;
    size_t keptBytes = 0;
    size_t mappedBytes = 0; // in use and kept
    qint64 fresh = 0;
};

Pool& pool() {
    static Pool p;
    return p;
}

// `filled`: the buffer will be written whole (decoded pixels, scratch rows), so huge pages
// serve the 2 MB parts it fills; a buffer that is only a bound (compressed bytes) or smaller
// than one huge page would have each of them faulted and zeroed whole for a few bytes.
// A filled buffer's last part takes a huge page too when it fills at least half of one:
// a 1920 × 1080 picture's rows end 97 % into their fourth 2 MB, and faulting those 2 MB in
// 4 kB pages costs about three times what one zeroed huge page does.
size_t hugePart(size_t size, bool filled) {
    if (!filled || size < kHuge)
        return 0;
    const size_t whole = size / kHuge * kHuge;
    return size - whole >= kHuge / 2 ? whole + kHuge : whole;
}

Mapping freshMapping(size_t size, bool filled) {
    Mapping m;
    m.capacity = (size + kHuge - 1) / kHuge * kHuge;
    m.mapped = m.capacity + kHuge; // room to start on a huge page boundary
    m.map = ::mmap(nullptr, m.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m.map == MAP_FAILED)
        return m;
    m.data = reinterpret_cast<uchar*>((reinterpret_cast<quintptr>(m.map) + kHuge - 1) / kHuge * kHuge);
    m.filled = filled;
#ifdef MADV_HUGEPAGE
    if (const size_t huge = hugePart(size, filled); huge > 0)
        ::madvise(m.data, huge, MADV_HUGEPAGE);
#endif
    return m;
}

Mapping mapFor(size_t size, bool filled = true) {
    Pool& p = pool();
    Mapping dropped;
    {
        std::lock_guard hold(p.lock);
        // The smallest kept buffer that holds `size`, of those kept from the same use where
        // there are any: its pages are already there. A bound for compressed bytes has only
        // its first part touched, in small pages; a filled buffer that took it over would
        // fault the rest in 4 kB at a time, while the comment's own bound takes the filled
        // buffer it left, whose pages all are there.
        auto best = p.kept.end();
        const auto better = [&](auto it) {
            if (best == p.kept.end())
                return true;
            if ((it->filled == filled) != (best->filled == filled))
                return it->filled == filled;
            return it->capacity < best->capacity;
        };
        for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
            if (it->capacity >= size && better(it))
                best = it;
        if (best != p.kept.end()) {
            Mapping m = *best;
            p.kept.erase(best);
            p.keptBytes -= m.mapped;
            // What it never touched is faulted in as for a fresh buffer.
            if (filled && !m.filled) {
#ifdef MADV_HUGEPAGE
                if (const size_t huge = hugePart(size, true); huge > 0)
                    ::madvise(m.data, huge, MADV_HUGEPAGE);
#endif
                m.filled = true;
            }
            return m;
        }
        // None is large enough: a fresh one is mapped in place of the largest kept one, so
        // that buffers of the wrong size do not pile up beside those in use.
        auto largest = p.kept.end();
        for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
            if (largest == p.kept.end() || it->mapped > largest->mapped)
                largest = it;
        if (largest != p.kept.end()) {
            dropped = *largest;
            p.kept.erase(largest);
            p.keptBytes -= dropped.mapped;
            p.mappedBytes -= dropped.mapped;
        }
    }
    if (dropped.map != MAP_FAILED)
        ::munmap(dropped.map, dropped.mapped);
    const Mapping m = freshMapping(size, filled);
    if (m.data) {
        std::lock_guard hold(p.lock);
        p.mappedBytes += m.mapped;
        ++p.fresh;
    }
    return m;
}

void unmap(const Mapping& m) {
    if (m.map == MAP_FAILED)
        return;
    Pool& p = pool();
    {
        std::lock_guard hold(p.lock);
        if (p.open > 0 && p.keptBytes + m.mapped <= kMostKept) {
            p.kept.push_back(m);
            p.keptBytes += m.mapped;
            return;
        }
        p.mappedBytes -= m.mapped;
    }
    ::munmap(m.map, m.mapped);
}

class Scratch {
public:
    explicit Scratch(size_t size, bool filled = true) : m_(mapFor(size, filled)) {}
    ~Scratch() { unmap(m_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uchar* get() const { return m_.data; }
    explicit operator bool() const { return m_.data != nullptr; }

private:
    Mapping m_;
};

// Pictures decoded as PNG rows (see decodeRows), by the address of their mapping.
std::vector<const uchar*>& rowMappings() {
    static std::vector<const uchar*> starts; // under pool().lock
    return starts;
}

void unmapRows(void* info) {
    auto* m = static_cast<Mapping*>(info);
    {
        std::lock_guard hold(pool().lock);
        auto& starts = rowMappings();
        starts.erase(std::remove(starts.begin(), starts.end(), m->data), starts.end());
    }
    unmap(*m);
    delete m;
}

// Whether the pixels at `bits` are those of a picture decoded as rows, that is, whether the
// byte before them is the first row's filter byte.
bool decodedAsRows(const uchar* bits) {
    std::lock_guard hold(pool().lock);
    const auto& starts = rowMappings();
    return std::any_of(starts.begin(), starts.end(),
                       [&](const uchar* start) { return quintptr(start) + 1 == quintptr(bits); });
}

// ---- Writing

enum class Source { Unsupported, Argb, Bytes4, Bytes3 }; // 0xAARRGGBB words; R G B A bytes; R G B bytes

Source sourceOf(QImage::Format f) {
    switch (f) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return Source::Argb;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return Source::Bytes4;
    case QImage::Format_RGB888:
        return Source::Bytes3;
    default:
        return Source::Unsupported;
    }
}

bool opaque(const QImage& image, Source source) {
    if (!image.hasAlphaChannel())
        return true;
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        if (source == Source::Argb) {
            const auto* px = reinterpret_cast<const quint32*>(row);
            quint32 all = 0xff000000u;
            for (int x = 0; x < w; ++x)
                all &= px[x];
            if (all < 0xff000000u)
                return false;
        } else {
            uchar all = 0xff;
            for (int x = 0; x < w; ++x)
                all &= row[4 * x + 3];
            if (all != 0xff)
                return false;
        }
    }
    return true;
}

// Qt's own writer, for the images this path does not cover.
QByteArray encodeWithQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

// 0xAARRGGBB words to R G B bytes. Each word is read before its bytes are written, so the
// bytes may be written over the words themselves, from the row's start on (see encodeImage).
void packRgb(const quint32* px, uchar* d, int w) {
    for (int x = 0; x < w; ++x, d += 3) {
        const quint32 v = px[x];
        d[0] = uchar(v >> 16);
        d[1] = uchar(v >> 8);
        d[2] = uchar(v);
    }
}

// `owned`, when given, is `input` itself, which the caller is done with.
QByteArray encodeImage(const QImage& input, QImage* owned, Level level) {
    if (input.isNull())
        return {};
    Source source = sourceOf(input.format());
    const QColorSpace space = input.colorSpace();
    if (source == Source::Unsupported || (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) ||
        !input.textKeys().isEmpty() || input.width() > int(kMaxSide) || input.height() > int(kMaxSide))
        return encodeWithQt(input);

    QImage straight; // translucent premultiplied pixels are stored unpremultiplied, as PNG has them
    const bool rgb = opaque(input, source);
    if (!rgb && input.format() == QImage::Format_ARGB32_Premultiplied)
        straight = input.convertToFormat(QImage::Format_ARGB32);
    else if (!rgb && input.format() == QImage::Format_RGBA8888_Premultiplied)
        straight = input.convertToFormat(QImage::Format_RGBA8888);
    const QImage& image = straight.isNull() ? input : straight;

    const int w = image.width();
    const int h = image.height();
    const int dpmX = image.dotsPerMeterX();
    const int dpmY = image.dotsPerMeterY();
    const int channels = rgb ? 3 : 4;
    const size_t rowBytes = size_t(w) * size_t(channels) + 1;
    const size_t rawSize = rowBytes * size_t(h);
    // Opaque words pack into rows three quarters their size plus a filter byte: row y's
    // bytes start no later than its words, and each word is read before its bytes land, so
    // an image nobody else holds is packed where it is, front to back.
    const bool inPlace = owned && straight.isNull() && source == Source::Argb && rgb && owned->isDetached() &&
                         size_t(owned->sizeInBytes()) >= rawSize;
    // A picture decoded as rows and drawn on in place is already what the encoder takes.
    const bool asRead = owned && source == Source::Bytes3 && owned->isDetached() &&
                        size_t(owned->bytesPerLine()) == rowBytes && decodedAsRows(owned->constBits());
    std::optional<Scratch> raw;
    uchar* rows = nullptr;
    if (asRead) {
        rows = const_cast<uchar*>(owned->constBits()) - 1; // the pixels are the caller's to give
    } else if (inPlace) {
        rows = owned->bits();
    } else {
        raw.emplace(rawSize);
        rows = raw->get();
    }
    if (!rows)
        return {};
    const qsizetype stride = image.bytesPerLine();
    const uchar* pixels = image.constBits();
    for (int y = 0; y < (asRead ? 0 : h); ++y) {
        uchar* d = rows + size_t(y) * rowBytes;
        const uchar* s = pixels + qsizetype(y) * stride;
        if (source == Source::Argb && rgb) {
            const auto* px = reinterpret_cast<const quint32*>(s);
            const quint32 first = px[0]; // the filter byte may land on the row's first word
            *d++ = 0;                    // no filter: screen pictures compress best unfiltered
            d[0] = uchar(first >> 16);
            d[1] = uchar(first >> 8);
            d[2] = uchar(first);
            packRgb(px + 1, d + 3, w - 1);
            continue;
        }
        *d++ = 0;
        if (source == Source::Argb) {
            const auto* px = reinterpret_cast<const quint32*>(s);
            for (int x = 0; x < w; ++x, d += 4) {
                d[0] = uchar(px[x] >> 16);
                d[1] = uchar(px[x] >> 8);
                d[2] = uchar(px[x]);
                d[3] = uchar(px[x] >> 24);
            }
        } else if (source == Source::Bytes4 && rgb) {
            for (int x = 0; x < w; ++x, d += 3, s += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        } else {
            std::memcpy(d, s, size_t(w) * size_t(channels));
        }
    }

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(std::clamp(level, 1, 12));
    if (!compressor)
        return {};
    const size_t bound = libdeflate_zlib_compress_bound(compressor, rawSize);
    const Scratch packed(bound, false);
    const size_t packedSize =
        packed ? libdeflate_zlib_compress(compressor, rows, rawSize, packed.get(), bound) : 0;
    libdeflate_free_compressor(compressor);
    raw.reset();
    if (owned)
        *owned = QImage(); // its pixels are no more (and their memory is free for the next picture)
    if (packedSize == 0)
        return {};

    QByteArray out;
    out.reserve(qsizetype(packedSize) + qsizetype(packedSize / kDataChunk + 1) * 12 + 96);
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    uchar header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = uchar(quint32(w) >> (24 - 8 * i));
        header[4 + i] = uchar(quint32(h) >> (24 - 8 * i));
    }
    header[8] = 8;           // bits per channel
    header[9] = rgb ? 2 : 6; // RGB or RGBA
    putChunk(out, "IHDR", header, sizeof header);
    if (space.isValid()) {
        const uchar intent = 0; // perceptual
        putChunk(out, "sRGB", &intent, 1);
    }
    if (dpmX > 0 && dpmY > 0) {
        uchar phys[9] = {};
        for (int i = 0; i < 4; ++i) {
            phys[i] = uchar(quint32(dpmX) >> (24 - 8 * i));
            phys[4 + i] = uchar(quint32(dpmY) >> (24 - 8 * i));
        }
        phys[8] = 1; // per metre
        putChunk(out, "pHYs", phys, sizeof phys);
    }
    for (size_t at = 0; at < packedSize; at += size_t(kDataChunk))
        putChunk(out, "IDAT", packed.get() + at, std::min(packedSize - at, size_t(kDataChunk)));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

bool writeBytes(const QByteArray& bytes, const QString& path, int* error);

} // namespace

QByteArray encode(const QImage& image, Level level) {
    return encodeImage(image, nullptr, level);
}

QByteArray encode(QImage&& image, Level level) {
    QByteArray bytes = encodeImage(image, &image, level);
    image = QImage(); // also when it went through Qt's writer
    return bytes;
}

bool write(const QImage& image, const QString& path, Level level, int* error) {
    return writeBytes(encode(image, level), path, error);
}

bool write(QImage&& image, const QString& path, Level level, int* error) {
    return writeBytes(encode(std::move(image), level), path, error);
}

namespace {

bool writeBytes(const QByteArray& bytes, const QString& path, int* error) {
    const auto fail = [error](int err) {
        if (error)
            *error = err;
        return false;
    };
    if (bytes.isEmpty())
        return fail(EINVAL);
    const QByteArray native = QFile::encodeName(path);
    // Screenshots show whatever was on screen: only their owner may read them.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        ::fchmod(fd, 0600); // a file written before keeps its mode through O_TRUNC
    qsizetype done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        return true;
    // A cut-off PNG is no picture, and on a full disk it holds the space that is missing.
    if (regular)
        ::unlink(native.constData());
    return fail(err);
}

// ---- Reading

struct Header {
    quint32 width = 0;
    quint32 height = 0;
    int channels = 0; // 3 or 4; 0: not a form this reader takes
};

std::optional<Header> header(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 33 || std::memcmp(p, kSignature, 8) != 0 || read32(p + 8) != 13 ||
        std::memcmp(p + 12, "IHDR", 4) != 0)
        return std::nullopt;
    Header h;
    h.width = read32(p + 16);
    h.height = read32(p + 20);
    const uchar* f = p + 24;
    if (f[0] == 8 && (f[1] == 2 || f[1] == 6) && f[2] == 0 && f[3] == 0 && f[4] == 0)
        h.channels = f[1] == 2 ? 3 : 4;
    return h;
}

uchar paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter in place; `up` is the row above, unfiltered (zeros for the first).
bool unfilter(int type, uchar* row, const uchar* up, size_t n, int bpp) {
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = size_t(bpp); i < n; ++i)
            row[i] = uchar(row[i] + row[i - size_t(bpp)]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uchar(row[i] + up[i]);
        return true;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            const int left = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0;
            row[i] = uchar(row[i] + ((left + up[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            const bool first = i < size_t(bpp);
            row[i] = uchar(row[i] +
                           paeth(first ? 0 : row[i - size_t(bpp)], up[i], first ? 0 : up[i - size_t(bpp)]));
        }
        return true;
    default:
        return false;
    }
}

// Nothing: the bytes are not in the form this reader takes (Qt decodes them); a null image:
// they are, but damaged.
void unmapImage(void* info) {
    auto* m = static_cast<Mapping*>(info);
    unmap(*m);
    delete m;
}

// A 32-bit image in mapped memory (on the heap when mapping fails).
QImage mappedImage(int w, int h, QImage::Format format) {
    const size_t bytesPerLine = size_t(w) * 4;
    const Mapping m = mapFor(bytesPerLine * size_t(h));
    if (!m.data)
        return QImage(w, h, format);
    return QImage(m.data, w, h, qsizetype(bytesPerLine), format, unmapImage, new Mapping(m));
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time with byte shuffles: every sixteen are read (and four bytes of
// the next pixels, so it stops two pixels short of the row's end) before any is written.
// Returns how many pixels it did.
__attribute__((target("ssse3"))) int expandRgbShuffled(const uchar* s, quint32* out, int w) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 18 <= w; x += 16, s += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 36));
        auto* o = reinterpret_cast<__m128i*>(out + x);
        _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_shuffle_epi8(b, order), alpha));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(c, order), alpha));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_shuffle_epi8(d, order), alpha));
    }
    return x;
}

bool canShuffle() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}
#endif

// Three bytes a pixel to 0xffRRGGBB words, eight pixels at a time: every eight are read
// before any is written, so the words may overwrite the bytes just read (see decodeOwn).
void expandRgb(const uchar* s, quint32* out, int w) {
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (canShuffle()) {
        x = expandRgbShuffled(s, out, w);
        s += 3 * size_t(x);
    }
#endif
    for (; x + 8 <= w; x += 8, s += 24) {
        quint32 px[8];
        for (int i = 0; i < 8; ++i)
            px[i] = 0xff000000u | quint32(s[3 * i]) << 16 | quint32(s[3 * i + 1]) << 8 | s[3 * i + 2];
        std::memcpy(out + x, px, sizeof px);
    }
    for (; x < w; ++x, s += 3)
        out[x] = 0xff000000u | quint32(s[0]) << 16 | quint32(s[1]) << 8 | s[2];
}

// The stream of RGB rows inflated into `raw`, unfiltered in place, their filter bytes made
// "none", as a Format_RGB888 image over the pixels between them.
QImage rowsImage(const Mapping& m, int w, int rows) {
    const size_t n = size_t(w) * 3;
    const size_t rowBytes = n + 1;
    uchar* raw = m.data;
    const std::vector<uchar> zeros(n, 0);
    for (int y = 0; y < rows; ++y) {
        uchar* row = raw + size_t(y) * rowBytes;
        const uchar* up = y > 0 ? row - rowBytes + 1 : zeros.data();
        if (!unfilter(row[0], row + 1, up, n, 3)) {
            unmap(m);
            return QImage();
        }
        row[0] = 0;
    }
    {
        std::lock_guard hold(pool().lock);
        rowMappings().push_back(m.data);
    }
    return QImage(raw + 1, w, rows, qsizetype(rowBytes), QImage::Format_RGB888, unmapRows, new Mapping(m));
}

std::optional<QImage> decodeOwn(const QByteArray& bytes, bool asRows) {
    const auto h = header(bytes);
    if (!h || h->channels == 0 || h->width == 0 || h->height == 0 || h->width > kMaxSide ||
        h->height > kMaxSide)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    size_t at = 8;
    const uchar* data = nullptr; // the zlib stream, in place when it is in one chunk
    size_t dataSize = 0;
    std::vector<uchar> joined;
    bool srgb = false;
    int dpmX = 0;
    int dpmY = 0;
    bool ended = false;
    while (!ended) {
        if (size - at < 12)
            return std::nullopt;
        const quint32 length = read32(p + at);
        if (length > size - at - 12)
            return std::nullopt;
        const uchar* type = p + at + 4;
        const uchar* body = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != read32(body + length))
            return std::nullopt;
        const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IDAT")) {
            if (!data) {
                data = body;
                dataSize = length;
            } else {
                if (joined.empty())
                    joined.assign(data, data + dataSize);
                joined.insert(joined.end(), body, body + length);
            }
        } else if (is("IEND")) {
            ended = true;
        } else if (is("sRGB")) {
            srgb = true;
        } else if (is("pHYs")) {
            if (length == 9 && body[8] == 1) {
                dpmX = int(read32(body));
                dpmY = int(read32(body + 4));
            }
        } else if (!is("IHDR") && !is("tEXt") && !is("zTXt") && !is("iTXt") && !is("tIME")) {
            return std::nullopt; // colour, transparency or anything else: Qt's business
        }
        at += size_t(length) + 12;
    }
    if (!data)
        return std::nullopt;
    if (!joined.empty()) {
        data = joined.data();
        dataSize = joined.size();
    }

    const int w = int(h->width);
    const int rows = int(h->height);
    const int bpp = h->channels;
    const size_t n = size_t(w) * size_t(bpp);
    const size_t rowBytes = n + 1;
    const size_t rawSize = rowBytes * size_t(rows);
    const auto withChunks = [&](QImage image) {
        if (srgb)
            image.setColorSpace(QColorSpace::SRgb);
        if (dpmX > 0 && dpmY > 0) {
            image.setDotsPerMeterX(dpmX);
            image.setDotsPerMeterY(dpmY);
        }
        return image;
    };
    if (asRows && bpp == 3) {
        const Mapping m = mapFor(rawSize);
        if (!m.data)
            return std::nullopt;
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        const bool inflated = inflater && libdeflate_zlib_decompress(inflater, data, dataSize, m.data,
                                                                     rawSize, nullptr) == LIBDEFLATE_SUCCESS;
        if (inflater)
            libdeflate_free_decompressor(inflater);
        if (!inflated) {
            unmap(m);
            return QImage();
        }
        return withChunks(rowsImage(m, w, rows));
    }
    QImage image = mappedImage(w, rows, bpp == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater)
        return QImage();
    // Three bytes a pixel inflate into the tail of the image's own four: row y, expanded
    // front to back into place, never reaches row y + 1's bytes. Four stay apart.
    std::optional<Scratch> apart;
    uchar* raw = nullptr;
    if (bpp == 3) {
        raw = image.bits() + (size_t(image.sizeInBytes()) - rawSize);
    } else {
        apart.emplace(rawSize);
        raw = apart->get();
    }
    const bool inflated = raw && libdeflate_zlib_decompress(inflater, data, dataSize, raw, rawSize,
                                                            nullptr) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(inflater);
    if (!inflated)
        return QImage();

    std::vector<uchar> zeros(n, 0);
    std::vector<uchar> above(n); // the row above, kept once its bytes are expanded over
    const uchar* up = zeros.data();
    for (int y = 0; y < rows; ++y) {
        uchar* row = raw + size_t(y) * rowBytes;
        if (!unfilter(row[0], row + 1, up, n, bpp))
            return QImage();
        const uchar* s = row + 1;
        const bool nextLooksUp = y + 1 < rows && row[rowBytes] >= 2;
        if (bpp == 3 && nextLooksUp) {
            std::memcpy(above.data(), s, n);
            up = above.data();
        } else if (bpp == 4) {
            up = s;
        }
        auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
        if (bpp == 3) {
            expandRgb(s, out, w);
        } else {
            for (int x = 0; x < w; ++x, s += 4)
                out[x] = quint32(s[3]) << 24 | quint32(s[0]) << 16 | quint32(s[1]) << 8 | s[2];
        }
    }
    return withChunks(std::move(image));
}

QImage decodeWithQt(const QByteArray& bytes) {
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image))
        return QImage(); // a reader that fails may have filled part of an image
    return image;
}

} // namespace

QImage decode(const QByteArray& bytes) {
    if (auto own = decodeOwn(bytes, false))
        return *own;
    return decodeWithQt(bytes);
}

QImage decodeRows(const QByteArray& bytes) {
    if (auto own = decodeOwn(bytes, true))
        return *own;
    return decodeWithQt(bytes);
}

BufferReuse::BufferReuse() {
    std::lock_guard hold(pool().lock);
    ++pool().open;
}

BufferReuse::~BufferReuse() {
    std::vector<Mapping> kept;
    {
        Pool& p = pool();
        std::lock_guard hold(p.lock);
        if (--p.open > 0)
            return;
        kept.swap(p.kept);
        p.keptBytes = 0;
        for (const Mapping& m : kept)
            p.mappedBytes -= m.mapped;
    }
    for (const Mapping& m : kept)
        ::munmap(m.map, m.mapped);
}

BufferUse bufferUse() {
    Pool& p = pool();
    std::lock_guard hold(p.lock);
    return BufferUse{qint64(p.mappedBytes), qint64(p.keptBytes), p.fresh};
}

QSize size(const QByteArray& bytes) {
    if (const auto h = header(bytes); h && h->width <= kMaxSide && h->height <= kMaxSide)
        return QSize(int(h->width), int(h->height));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

} // namespace SenderPng
