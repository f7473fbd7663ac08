#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The PNG files of the prompt writer: ordinary 8-bit RGB or RGBA PNGs with unfiltered rows
// in one zlib stream, compressed and read back with libdeflate, several times faster than
// Qt's PNG path. Images and files outside that form go through Qt's reader and writer.
namespace SenderPng {

// How hard the deflate step works: 1 (fastest) to 12 (smallest).
using Level = int;
// Raw screenshots: written once, read once by the program itself.
inline constexpr Level kShotLevel = 4;
// The pictures handed to an agent.
inline constexpr Level kPictureLevel = 4;

// The image encoded as a PNG file's bytes; empty for a null image.
QByteArray encode(const QImage& image, Level level);
// The same for an image the caller is done with, which is left null. When nothing else
// shares its pixels, an opaque 32-bit image is packed into PNG rows within its own buffer
// instead of a second one as large.
QByteArray encode(QImage&& image, Level level);

// Encodes the image and writes it to the file (owner-only), replacing it. False when the
// image is null or the file can't be written; then `error`, when given, holds the errno and
// no partly written file is left.
bool write(const QImage& image, const QString& path, Level level, int* error = nullptr);
// The same for an image the caller is done with (see encode), which is left null.
bool write(QImage&& image, const QString& path, Level level, int* error = nullptr);

// Decodes a PNG file's bytes. An 8-bit RGB PNG gives Format_RGB32, RGBA Format_ARGB32, as
// Qt's reader does; other PNGs are decoded by Qt. A null image when the bytes are no image.
QImage decode(const QByteArray& bytes);

// The same, but an 8-bit RGB PNG of this writer's form is read as Format_RGB888 whose rows
// lie in the buffer as the PNG has them, a filter byte before each: drawn on in place and
// handed to encode, its buffer is compressed as it is, with nothing widened or packed.
QImage decodeRows(const QByteArray& bytes);

// While one of these is alive, the large buffers of decoding and encoding (decoded pixels,
// scratch rows, compressed bytes) are kept when freed and reused by the next picture that
// fits, instead of being mapped and faulted in afresh each time. The last one to end gives
// every kept buffer back to the system. Nest and share them freely, from any thread.
class BufferReuse {
public:
    BufferReuse();
    ~BufferReuse();
    BufferReuse(const BufferReuse&) = delete;
    BufferReuse& operator=(const BufferReuse&) = delete;
};

// The buffers' memory now: mapped in all (in use and kept), kept unused, and how many
// mappings were ever made afresh.
struct BufferUse {
    qint64 mapped = 0;
    qint64 kept = 0;
    qint64 fresh = 0;
};
BufferUse bufferUse();

// The pixel size in a PNG file's header, or an invalid size.
QSize size(const QByteArray& bytes);

} // namespace SenderPng
