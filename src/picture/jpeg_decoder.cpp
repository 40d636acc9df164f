#include "picture/jpeg_decoder.h"

#include "picture/page_faulter.h"
#include "picture/planar.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <jpeglib.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jerror.h>

namespace quivel {
namespace {

std::atomic<int> forcedBands{0};

// Everything libjpeg's callbacks reach. The functions that call into libjpeg hold no C++ object
// with a destructor, so that a longjmp out of the library skips nothing.
// A piece of a band's stream: bytes held elsewhere (its header, a marker), or a range of the file.
struct Piece {
    QByteArrayView held;
    qint64 offset = 0; // of the range, when nothing is held
    qint64 length = 0;
};

// A stream read piece after piece; the file's ranges through a buffer, a large part at a time.
struct PiecesSource {
    jpeg_source_mgr manager{};
    const std::vector<Piece>* pieces = nullptr;
    std::size_t next = 0;
    qint64 readInPiece = 0; // of the current range, when it is one
    int fd = -1;
    JOCTET* buffer = nullptr; // JpegPiece bytes
};

struct Session {
    jpeg_decompress_struct cinfo{};
    PiecesSource source{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    const std::atomic<bool>* cancel = nullptr;
    const DecodeProgress* told = nullptr;
    bool cancelled = false;
    bool changed = false; // a band's header no longer matches the file's header read at open
};

Session& sessionOf(j_common_ptr cinfo) {
    return *static_cast<Session*>(cinfo->client_data);
}

void stopOnError(j_common_ptr cinfo) {
    Session& session = sessionOf(cinfo);
    (*cinfo->err->format_message)(cinfo, session.message);
    std::longjmp(session.jump, 1);
}

// Warnings that say nothing about the pixels: the picture is whole.
bool isHarmless(int code) {
    return code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR
#ifdef JWRN_BOGUS_ICC
           || code == JWRN_BOGUS_ICC
#endif
        ;
}

// libjpeg goes on after corrupt or missing data and fills the gap with grey; a picture put
// together that way is not the file's picture.
void stopOnWarning(j_common_ptr cinfo, int level) {
    if (level < 0 && !isHarmless(cinfo->err->msg_code))
        stopOnError(cinfo);
}

void stopWhenCancelled(j_common_ptr cinfo) {
    Session& session = sessionOf(cinfo);
    if (session.told && *session.told) {
        // Raw data goes a whole row of MCUs at a time, past the picture's last row.
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
        (*session.told)(int(std::min(decompress->output_scanline, decompress->output_height)));
    }
    if (session.cancel && session.cancel->load(std::memory_order_relaxed)) {
        session.cancelled = true;
        std::longjmp(session.jump, 1);
    }
}

void connect(Session& session) {
    session.cinfo.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = stopOnError;
    session.errors.emit_message = stopOnWarning;
    session.cinfo.client_data = &session;
    session.progress.progress_monitor = stopWhenCancelled;
}

// What libjpeg-turbo refuses for the kind of JPEG it is, not for damage: named for the user.
std::optional<QString> unsupportedKind(const jpeg_error_mgr& errors) {
    switch (errors.msg_code) {
    case JERR_BAD_PRECISION:
        return QStringLiteral("JPEG %1 bits").arg(errors.msg_parm.i[0]);
    case JERR_SOF_UNSUPPORTED: {
        // Frame markers C3, C7, CB and CF are the lossless processes; the others left are
        // hierarchical ones.
        const bool lossless = (errors.msg_parm.i[0] & 0x03) == 0x03;
        return lossless ? QStringLiteral("JPEG sans perte") : QStringLiteral("JPEG hiérarchique");
    }
    case JERR_ARITH_NOTIMPL:
        return QStringLiteral("JPEG à codage arithmétique");
    default:
        return std::nullopt;
    }
}

[[noreturn]] void failFrom(const Session& session) {
    if (session.cancelled)
        failCancelled();
    if (session.changed)
        failChanged();
    if (const std::optional<QString> kind = unsupportedKind(session.errors))
        failUnsupported(*kind);
    failDamaged(QString::fromLocal8Bit(session.message));
}

// The file from its start, through the descriptor, in large pieces: libjpeg-turbo decodes an MCU
// on its fast path only while the bytes in hand cover the worst case of its codes, so a small
// buffer sends most MCUs down the slow one. The first piece is small: a header is often all that
// is read.
struct FileSource {
    jpeg_source_mgr manager{};
    int fd = -1;
    qint64 offset = 0; // of the next piece
    bool started = false;
    std::unique_ptr<JOCTET[]> buffer;
};

// Past the end, as libjpeg's own sources do: a warning (fatal here), then an end marker.
boolean endPieces(j_decompress_ptr cinfo) {
    static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = endOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Ends as libjpeg's own file source does: an empty file is an error, a file that ends before its
// end marker a warning (fatal here), after which the decoder is given an end marker.
boolean nextFilePiece(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<FileSource*>(cinfo->src);
    const qint64 got = readFileAt(source->fd, reinterpret_cast<char*>(source->buffer.get()),
                                  source->offset, source->started ? JpegPiece : JpegFirstPiece);
    if (got <= 0) {
        if (!source->started)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        return endPieces(cinfo);
    }
    source->started = true;
    source->offset += got;
    source->manager.next_input_byte = source->buffer.get();
    source->manager.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

// Past the bytes in hand, the skipped ones are not read at all: a skip beyond the end of the file
// is found by the next read.
void skipFileBytes(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<FileSource*>(cinfo->src);
    jpeg_source_mgr& manager = source->manager;
    if (std::size_t(count) <= manager.bytes_in_buffer) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= std::size_t(count);
        return;
    }
    source->offset += qint64(count) - qint64(manager.bytes_in_buffer);
    manager.bytes_in_buffer = 0;
}

void noSourceWork(j_decompress_ptr) {}

// The decompressor reads through manager from now on, starting with nothing in hand.
void useSource(Session& session, jpeg_source_mgr& manager, boolean (*fill)(j_decompress_ptr),
               void (*skip)(j_decompress_ptr, long)) {
    manager.init_source = noSourceWork;
    manager.fill_input_buffer = fill;
    manager.skip_input_data = skip;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = noSourceWork;
    manager.bytes_in_buffer = 0;
    manager.next_input_byte = nullptr;
    session.cinfo.src = &manager;
}

void readFile(Session& session, FileSource& source) {
    source.offset = 0;
    source.started = false;
    useSource(session, source.manager, nextFilePiece, skipFileBytes);
}

bool readHeader(Session& session, FileSource& source) {
    if (setjmp(session.jump))
        return false;
    jpeg_create_decompress(&session.cinfo);
    readFile(session, source);
    jpeg_read_header(&session.cinfo, TRUE);
    return true;
}

// Adobe's inverted CMYK, converted as Qt's own reader does.
void cmykToRgb32(const JSAMPLE* in, QRgb* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        const int k = in[3];
        out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

constexpr int BatchRows = 16;

// How a decode of the file's rows ended. Stopped: the rows above `until` are done, the rest left.
enum class RowsEnd { Failed, Stopped, Finished };

// Whether the decode gives up at row `first`: once it reaches `until`, goOn() is asked, only once.
bool stoppedAt(jpeg_decompress_struct& cinfo, JDIMENSION first, int until,
               const std::function<bool()>& goOn, bool& asked) {
    if (asked || first < JDIMENSION(until))
        return false;
    asked = true;
    if (goOn())
        return false;
    jpeg_abort_decompress(&cinfo);
    return true;
}

// The file's rows from the top into the picture (through cmykRows when the file is CMYK). At row
// `until`, goOn() says whether to decode the rest too.
RowsEnd decodeRows(Session& session, uchar* bits, qsizetype bytesPerLine, JSAMPLE* cmykRows,
                   int until = INT_MAX, const std::function<bool()>& goOn = {}) {
    if (setjmp(session.jump))
        return RowsEnd::Failed;
    jpeg_decompress_struct& cinfo = session.cinfo;
    // A progressive file may leave coefficients out of its scans and still be whole: one cut
    // short has no end marker, and the source's warning about it fails the decode.
    jpeg_start_decompress(&cinfo);
    JSAMPROW rows[BatchRows];
    bool asked = false;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        if (stoppedAt(cinfo, first, until, goOn, asked))
            return RowsEnd::Stopped;
        JDIMENSION count = std::min<JDIMENSION>(BatchRows, cinfo.output_height - first);
        if (!asked)
            count = std::min<JDIMENSION>(count, JDIMENSION(until) - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = cmykRows ? cmykRows + std::size_t(i) * cinfo.output_width * 4
                               : bits + qsizetype(first + i) * bytesPerLine;
        const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows, count);
        if (read == 0)
            ERREXIT(&cinfo, JWRN_JPEG_EOF);
        if (cmykRows)
            for (JDIMENSION i = 0; i < read; ++i)
                cmykToRgb32(rows[i],
                            reinterpret_cast<QRgb*>(bits + qsizetype(first + i) * bytesPerLine),
                            cinfo.output_width);
        stopWhenCancelled(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    return RowsEnd::Finished;
}

// Where jpeg_read_raw_data puts a row of MCUs: the rows of each plane from a picture row on.
struct PlaneRows {
    JSAMPROW luma[2 * DCTSIZE];
    JSAMPROW cb[DCTSIZE];
    JSAMPROW cr[DCTSIZE];
    JSAMPARRAY all[3] = {luma, cb, cr};

    PlaneRows(const PlanarYCbCr& planes, int pictureRow) {
        for (int i = 0; i < (DCTSIZE << planes.chromaShiftY); ++i)
            luma[i] = planes.luma + (pictureRow + i) * planes.lumaStride;
        const int chromaRow = pictureRow >> planes.chromaShiftY;
        for (int i = 0; i < DCTSIZE; ++i) {
            cb[i] = planes.cb + (chromaRow + i) * planes.chromaStride;
            cr[i] = planes.cr + (chromaRow + i) * planes.chromaStride;
        }
    }
};

// Colour files whose planes the viewer converts itself: chroma at full or half resolution on
// each axis, but never halved down and not across (libjpeg-turbo has its own filter for that).
std::optional<std::array<int, 2>> chromaShifts(const jpeg_decompress_struct& cinfo) {
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3 ||
        cinfo.data_precision != 8)
        return std::nullopt;
    const jpeg_component_info* components = cinfo.comp_info;
    for (int c = 1; c < 3; ++c)
        if (components[c].h_samp_factor != 1 || components[c].v_samp_factor != 1)
            return std::nullopt;
    const int h = components[0].h_samp_factor;
    const int v = components[0].v_samp_factor;
    if (h < 1 || h > 2 || v < 1 || v > h)
        return std::nullopt;
    return std::array<int, 2>{h - 1, v - 1};
}

// The file's rows from the top into its planes, as decodeRows does into a raster.
RowsEnd decodePlaneRows(Session& session, const PlanarYCbCr& planes, int until = INT_MAX,
                        const std::function<bool()>& goOn = {}) {
    if (setjmp(session.jump))
        return RowsEnd::Failed;
    jpeg_decompress_struct& cinfo = session.cinfo;
    cinfo.raw_data_out = TRUE;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION rowsPerCall = JDIMENSION(cinfo.max_v_samp_factor) * DCTSIZE;
    bool asked = false;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        if (stoppedAt(cinfo, first, until, goOn, asked))
            return RowsEnd::Stopped;
        PlaneRows rows(planes, int(first));
        if (jpeg_read_raw_data(&cinfo, rows.all, rowsPerCall) == 0)
            ERREXIT(&cinfo, JWRN_JPEG_EOF);
        stopWhenCancelled(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    return RowsEnd::Finished;
}

qint64 roundUp(qint64 value, qint64 multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// A baseline file whose restart markers fall at the start of MCU rows can be cut into bands that
// decode on their own: each restart resets the DC predictions. Each band becomes a small JPEG of
// its own (the file's headers with the band's height, its intervals with the markers numbered
// from 0 again), decoded on a core of its own into the band's rows of the picture.
struct IntervalLayout {
    qint64 heightAt = 0;        // the frame header's 16-bit height
    qint64 scanStart = 0;       // the first byte of coded data
    std::vector<qint64> starts; // first byte of each restart interval
    std::vector<qint64> ends;   // the marker that ends it
    quint8 endMarker = 0;       // the code of the marker after the last interval
};

// A window of the file, moved along as it is read, so that the file is never held whole.
class FileWindow {
  public:
    FileWindow(int fd, qint64 size) : fd_(fd), size_(size), bytes_(std::size_t(JpegPiece)) {}

    // The bytes from offset on, count of them at least (count <= JpegPiece), nullptr when the
    // file ends before or cannot be read; available() says how many there are.
    const quint8* at(qint64 offset, qint64 count) {
        if (offset < first_ || offset + count > first_ + held_) {
            first_ = offset;
            held_ = std::max<qint64>(
                readFileAt(fd_, bytes_.data(), offset, std::min(JpegPiece, size_ - offset)), 0);
        }
        if (offset + count > first_ + held_)
            return nullptr;
        return reinterpret_cast<const quint8*>(bytes_.data()) + (offset - first_);
    }
    qint64 available(qint64 offset) const { return first_ + held_ - offset; }

  private:
    int fd_;
    qint64 size_;
    std::vector<char> bytes_;
    qint64 first_ = 0;
    qint64 held_ = 0;
};

// nullopt when the file is not laid out as expected; the serial decode then says what is wrong.
std::optional<IntervalLayout> findIntervals(int fd, qint64 size) {
    FileWindow file(fd, size);
    IntervalLayout layout;
    qint64 at = 2;
    for (;;) {
        const quint8* bytes = file.at(at, 4);
        if (!bytes || bytes[0] != 0xFF)
            return std::nullopt;
        const quint8 marker = bytes[1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const qint64 length = (bytes[2] << 8) | bytes[3];
        if (marker == 0xC0 || marker == 0xC1)
            layout.heightAt = at + 5;
        if (marker == 0xDA) {
            layout.scanStart = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (layout.heightAt == 0)
        return std::nullopt;
    layout.starts.push_back(layout.scanStart);
    // Coded data holds a 0xFF byte only before a marker, a stuffed zero or a fill byte.
    for (qint64 i = layout.scanStart; i + 1 < size;) {
        const quint8* bytes = file.at(i, 2);
        if (!bytes)
            return std::nullopt;
        // A 0xFF byte is looked at with the byte after it, in the same window.
        const auto* found = static_cast<const quint8*>(
            std::memchr(bytes, 0xFF, std::size_t(file.available(i) - 1)));
        if (!found) {
            i += file.available(i) - 1;
            continue;
        }
        i += found - bytes;
        const quint8 next = found[1];
        if (next == 0x00 || next == 0xFF) {
            ++i;
            continue;
        }
        layout.ends.push_back(i);
        if (next < 0xD0 || next > 0xD7) {
            layout.endMarker = next;
            return layout;
        }
        // Each band numbers its markers afresh: a marker out of the file's own sequence would
        // pass unseen there, though a whole decode refuses it.
        if (next != 0xD0 + (layout.starts.size() - 1) % 8)
            return std::nullopt;
        layout.starts.push_back(i + 2);
        i += 2;
    }
    return std::nullopt;
}

// What a band's own header must repeat of the header the picture was allocated for: the file is
// read again for the bands, and another program may have written over it since.
struct Frame {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int precision = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    unsigned restartInterval = 0;
    bool progressive = false;
    bool arithmetic = false;
    std::array<int, MAX_COMPONENTS> sampling{}; // h * 16 + v for each component

    explicit Frame(const jpeg_decompress_struct& cinfo)
        : width(cinfo.image_width), height(cinfo.image_height), precision(cinfo.data_precision),
          components(cinfo.num_components), space(cinfo.jpeg_color_space),
          restartInterval(cinfo.restart_interval), progressive(cinfo.progressive_mode),
          arithmetic(cinfo.arith_code) {
        for (int c = 0; c < std::min(cinfo.num_components, MAX_COMPONENTS); ++c)
            sampling[std::size_t(c)] =
                cinfo.comp_info[c].h_samp_factor * 16 + cinfo.comp_info[c].v_samp_factor;
    }
    bool operator==(const Frame&) const = default;
};

struct Band {
    int fd = -1;
    QByteArray header;         // the file's, with the band's height
    std::vector<Piece> pieces; // the band's stream: its header and ranges of the file
    int firstRow = 0;          // the picture row the stream's first row is
    int ownFirst = 0;          // the rows this band writes into the picture
    int ownEnd = 0;
    long memoryLimit = 0;
    std::optional<Frame> frame; // the file's, with the band's height
};

// Intervals [first, end) as a JPEG of their own, the coded data read from the file as it decodes.
// From an interval whose number is a multiple of 8 on, the file's own markers are numbered as the
// band's are: the intervals are then one range of the file.
void bandStream(Band& band, const IntervalLayout& layout, int first, int end) {
    static const char markers[8][2] = {{'\xFF', '\xD0'}, {'\xFF', '\xD1'}, {'\xFF', '\xD2'},
                                       {'\xFF', '\xD3'}, {'\xFF', '\xD4'}, {'\xFF', '\xD5'},
                                       {'\xFF', '\xD6'}, {'\xFF', '\xD7'}};
    static const char endOfImage[2] = {'\xFF', '\xD9'};
    band.pieces.push_back({band.header});
    const auto range = [&](int from, int to) {
        const qint64 offset = layout.starts[std::size_t(from)];
        band.pieces.push_back({{}, offset, layout.ends[std::size_t(to - 1)] - offset});
    };
    if (first % 8 == 0) {
        range(first, end);
    } else {
        for (int i = first; i < end; ++i) {
            if (i > first)
                band.pieces.push_back({QByteArrayView(markers[(i - first - 1) % 8], 2)});
            range(i, i + 1);
        }
    }
    band.pieces.push_back({QByteArrayView(endOfImage, 2)});
}

boolean nextPiece(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<PiecesSource*>(cinfo->src);
    if (source->next >= source->pieces->size())
        return endPieces(cinfo);
    const Piece& piece = (*source->pieces)[source->next];
    if (!piece.held.isNull()) {
        ++source->next;
        source->manager.next_input_byte = reinterpret_cast<const JOCTET*>(piece.held.data());
        source->manager.bytes_in_buffer = std::size_t(piece.held.size());
        return TRUE;
    }
    const qint64 wanted = std::min(JpegPiece, piece.length - source->readInPiece);
    const qint64 got = readFileAt(source->fd, reinterpret_cast<char*>(source->buffer),
                                  piece.offset + source->readInPiece, wanted);
    // A file cut short since its intervals were found.
    if (got <= 0)
        return endPieces(cinfo);
    source->readInPiece += got;
    if (source->readInPiece == piece.length) {
        ++source->next;
        source->readInPiece = 0;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skipBytes(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr& source = *cinfo->src;
    while (count > long(source.bytes_in_buffer)) {
        count -= long(source.bytes_in_buffer);
        nextPiece(cinfo);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= std::size_t(count);
}

void readPieces(Session& session, const Band& band, JOCTET* buffer) {
    PiecesSource& source = session.source;
    source.pieces = &band.pieces;
    source.next = 0;
    source.readInPiece = 0;
    source.fd = band.fd;
    source.buffer = buffer;
    useSource(session, source.manager, nextPiece, skipBytes);
}

// A fresh decompressor on the band's pieces, up to its header; false when the file no longer holds
// the frame the bands were cut from. Its errors jump to the caller's setjmp, which must be set.
bool readBandHeader(Session& session, const Band& band, JOCTET* buffer) {
    jpeg_decompress_struct& cinfo = session.cinfo;
    jpeg_create_decompress(&cinfo);
    readPieces(session, band, buffer);
    jpeg_read_header(&cinfo, TRUE);
    if (Frame(cinfo) != *band.frame) {
        session.changed = true;
        return false;
    }
    cinfo.mem->max_memory_to_use = band.memoryLimit;
    cinfo.progress = &session.progress;
    return true;
}

bool decodeBand(Session& session, const Band& band, J_COLOR_SPACE space, uchar* bits,
                qsizetype bytesPerLine, uchar* scratch, JOCTET* buffer) {
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct& cinfo = session.cinfo;
    if (!readBandHeader(session, band, buffer))
        return false;
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    // Rows of any other width would run past the picture's.
    if (cinfo.output_width != band.frame->width || cinfo.output_height != band.frame->height ||
        qsizetype(cinfo.output_width) * cinfo.output_components > bytesPerLine) {
        session.changed = true;
        return false;
    }
    JSAMPROW rows[BatchRows];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = band.firstRow + int(cinfo.output_scanline);
        const int count =
            int(std::min<JDIMENSION>(BatchRows, cinfo.output_height - cinfo.output_scanline));
        // The rows a band decodes only to give its neighbour's edge rows their context go to
        // the scratch rows.
        for (int i = 0; i < count; ++i)
            rows[i] = first + i >= band.ownFirst && first + i < band.ownEnd
                          ? bits + qsizetype(first + i) * bytesPerLine
                          : scratch + qsizetype(i) * bytesPerLine;
        if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count)) == 0)
            ERREXIT(&cinfo, JWRN_JPEG_EOF);
        stopWhenCancelled(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// A band's rows into the planes: each band decodes only its own rows, since no upsampling reaches
// across its edges.
bool decodePlaneBand(Session& session, const Band& band, const PlanarYCbCr& planes,
                     JOCTET* buffer) {
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct& cinfo = session.cinfo;
    if (!readBandHeader(session, band, buffer))
        return false;
    cinfo.raw_data_out = TRUE;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION rowsPerCall = JDIMENSION(cinfo.max_v_samp_factor) * DCTSIZE;
    while (cinfo.output_scanline < cinfo.output_height) {
        PlaneRows rows(planes, band.firstRow + int(cinfo.output_scanline));
        if (jpeg_read_raw_data(&cinfo, rows.all, rowsPerCall) == 0)
            ERREXIT(&cinfo, JWRN_JPEG_EOF);
        stopWhenCancelled(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// The rows final from the top while bands decode side by side: the top band's, then those of each
// band below for as long as every band above it is whole. Told from the bands' threads, it tells
// on one at a time, and only rows it has not told yet.
class BandProgress {
  public:
    explicit BandProgress(const DecodeProgress& told) : told_(told) {}

    void topDecoded(int rows) {
        const std::lock_guard lock(mutex_);
        top_ = rows;
        tell();
    }
    // Once the bands are planned: the top band stops at topEnd.
    void split(const std::vector<Band>& bands, int topEnd) {
        const std::lock_guard lock(mutex_);
        topEnd_ = topEnd;
        bands_.clear();
        for (const Band& band : bands)
            bands_.push_back({band.firstRow, band.ownFirst, band.ownEnd, 0});
    }
    // What telling threw, once every band has ended.
    void rethrow() {
        if (failure_)
            std::rethrow_exception(failure_);
    }
    // Rows of band k's own stream.
    void bandDecoded(std::size_t k, int rows) {
        const std::lock_guard lock(mutex_);
        Rows& band = bands_[k];
        band.done = std::clamp(band.firstRow + rows, band.ownFirst, band.ownEnd) - band.ownFirst;
        tell();
    }

  private:
    struct Rows {
        int firstRow, ownFirst, ownEnd, done;
    };

    void tell() {
        int rows = std::min(top_, topEnd_);
        if (top_ >= topEnd_)
            for (std::size_t k = 1; k < bands_.size(); ++k) {
                rows += bands_[k].done;
                if (bands_[k].done < bands_[k].ownEnd - bands_[k].ownFirst)
                    break;
            }
        if (rows <= toldRows_ || !told_ || failure_)
            return;
        toldRows_ = rows;
        // Out of a band's thread, an exception would end the program: it waits for the bands'
        // end, and rethrow().
        try {
            told_(rows);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    const DecodeProgress& told_;
    std::mutex mutex_;
    int top_ = 0;
    int topEnd_ = INT_MAX; // until the bands are planned
    std::vector<Rows> bands_;
    int toldRows_ = 0;
    std::exception_ptr failure_;
};

class JpegDecoder final : public PictureDecoder {
  public:
    explicit JpegDecoder(const PictureFile& file) {
        // A constructor that throws gets no destructor: what it opened is released here.
        try {
            open(file);
        } catch (...) {
            release();
            throw;
        }
    }
    ~JpegDecoder() override { release(); }

    PictureHeader header() const override { return header_; }

    std::optional<std::vector<Band>> bands() const {
        const std::optional<Geometry> geometry = splittable();
        return geometry ? planBands(*geometry) : std::nullopt;
    }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        jpeg_decompress_struct& cinfo = session_.cinfo;
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        // Straight into the picture's own pixel layout: one byte of grey, or QImage's 32-bit RGB.
        if (header_.grey)
            cinfo.out_color_space = JCS_GRAYSCALE;
        else if (cmyk)
            cinfo.out_color_space = JCS_CMYK;
        else
            cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        // The decoder's own memory, the coefficients of a progressive file above all, may not
        // grow past what was counted before the load was allowed.
        cinfo.mem->max_memory_to_use = long(header_.workingBytes);
        cinfo.progress = &session_.progress;
        session_.cancel = &cancel;

        QImage image = allocatePixels(header_.size, header_.grey ? QImage::Format_Grayscale8
                                                                 : QImage::Format_RGB32);
        const DecodeProgress told = [&](int rows) {
            if (rowsDecoded)
                rowsDecoded(image, rows);
        };
        session_.told = &told;
        if (!cmyk)
            if (const std::optional<Geometry> geometry = splittable()) {
                decodeSplit(*geometry, cinfo.out_color_space, image.bits(), image.bytesPerLine(),
                            nullptr, cancel, told);
                return image;
            }
        // Bands keep every core busy already: another thread would only take the window's share.
        const PageFaulter faulter(image);
        std::vector<JSAMPLE> cmykRows(cmyk ? std::size_t(BatchRows) * cinfo.image_width * 4 : 0);
        if (decodeRows(session_, image.bits(), image.bytesPerLine(),
                       cmyk ? cmykRows.data() : nullptr) == RowsEnd::Failed)
            failFrom(session_);
        return image;
    }

    std::shared_ptr<const PlanarYCbCr> decodePlanes(const std::atomic<bool>& cancel,
                                                    const PlanesDecoded& planesDecoded) override {
        jpeg_decompress_struct& cinfo = session_.cinfo;
        cinfo.mem->max_memory_to_use = long(header_.workingBytes);
        cinfo.progress = &session_.progress;
        session_.cancel = &cancel;
        const std::shared_ptr<const PlanarYCbCr> planes =
            allocatePlanes(header_.size, (*shifts_)[0], (*shifts_)[1]);
        // The last row of a vertically subsampled part takes its colours from the chroma row
        // below it too, which comes with the next row of MCUs.
        const int height = header_.size.height();
        const DecodeProgress told = [&](int rows) {
            if (planesDecoded)
                planesDecoded(planes,
                              rows < height ? std::max(rows - planes->chromaShiftY, 0) : rows);
        };
        session_.told = &told;
        const auto lumaBytes = std::size_t(planes->lumaStride) * std::size_t(planes->lumaRows);
        const auto chromaBytes =
            std::size_t(planes->chromaStride) * std::size_t(planes->chromaRows);
        if (const std::optional<Geometry> geometry = splittable()) {
            decodeSplit(*geometry, JCS_UNKNOWN, nullptr, 0, planes.get(), cancel, told);
            return planes;
        }
        const PageFaulter faulter(
            {{planes->luma, lumaBytes}, {planes->cb, chromaBytes}, {planes->cr, chromaBytes}});
        if (decodePlaneRows(session_, *planes) == RowsEnd::Failed)
            failFrom(session_);
        return planes;
    }

  private:
    struct Geometry {
        int mcuHeight;
        int rowsPerInterval; // MCU rows
        int intervals;
    };

    // Whether the file's restart intervals are whole rows of MCUs, each band then worth a core.
    std::optional<Geometry> splittable() const {
        const jpeg_decompress_struct& cinfo = session_.cinfo;
        constexpr qint64 WorthSplitting = qint64(2) << 20; // pixels
        const int forced = forcedBands.load();
        if (cinfo.progressive_mode || cinfo.arith_code || cinfo.restart_interval == 0 ||
            cinfo.comps_in_scan != cinfo.num_components || forced == 1)
            return std::nullopt;
        if (forced == 0 && (qint64(cinfo.image_width) * cinfo.image_height < WorthSplitting ||
                            std::thread::hardware_concurrency() < 2))
            return std::nullopt;
        const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
        const int mcuHeight = cinfo.max_v_samp_factor * DCTSIZE;
        const int mcusPerRow = int((cinfo.image_width + mcuWidth - 1) / mcuWidth);
        const int mcuRows = int((cinfo.image_height + mcuHeight - 1) / mcuHeight);
        if (int(cinfo.restart_interval) % mcusPerRow != 0)
            return std::nullopt;
        const int rowsPerInterval = int(cinfo.restart_interval) / mcusPerRow;
        return Geometry{mcuHeight, rowsPerInterval,
                        (mcuRows + rowsPerInterval - 1) / rowsPerInterval};
    }

    // withContext: each band also decodes an interval beyond each of its edges, for the
    // upsampling of its edge rows.
    std::optional<std::vector<Band>> planBands(const Geometry& geometry,
                                               bool withContext = true) const {
        // Read, not mapped: a file cut short by another program while it is mapped would kill
        // this one.
        const int fd = fileSource_.fd;
        const std::optional<IntervalLayout> layout = findIntervals(fd, fileSize_);
        if (!layout || int(layout->starts.size()) != geometry.intervals ||
            layout->endMarker != 0xD9)
            return std::nullopt;
        QByteArray header(layout->scanStart, Qt::Uninitialized);
        if (readFileAt(fd, header.data(), 0, header.size()) != header.size())
            return std::nullopt;
        const int height = header_.size.height();
        const int intervalRows = geometry.rowsPerInterval * geometry.mcuHeight;
        const int count = bandCount(geometry);
        std::vector<Band> bands;
        for (int k = 0; k < count; ++k) {
            const int first = bandFirstInterval(geometry, k, count, withContext);
            const int end = bandFirstInterval(geometry, k + 1, count, withContext);
            // One interval more on each side: the rows at a band's edge take their colours
            // from the rows beyond it, as in a whole decode.
            const int decodeFirst = withContext ? std::max(first - 1, 0) : first;
            const int decodeEnd = withContext ? std::min(end + 1, geometry.intervals) : end;
            Band band;
            band.firstRow = decodeFirst * intervalRows;
            band.ownFirst = first * intervalRows;
            band.ownEnd = std::min(end * intervalRows, height);
            band.memoryLimit = long(header_.workingBytes);
            band.frame = frame_;
            band.frame->height =
                JDIMENSION(std::min(decodeEnd * intervalRows, height) - band.firstRow);
            band.fd = fd;
            band.header = header;
            band.header[layout->heightAt] = char(band.frame->height >> 8);
            band.header[layout->heightAt + 1] = char(band.frame->height & 0xFF);
            bands.push_back(std::move(band));
            bandStream(bands.back(), *layout, decodeFirst, decodeEnd);
        }
        return bands;
    }

    // Where band k of count starts: evenly spread, but moved by up to 4 intervals, when the bands
    // are long enough to lose nothing by it, so that it decodes from an interval whose number is a
    // multiple of 8, and reads the file's coded data in one range.
    static int bandFirstInterval(const Geometry& geometry, int k, int count, bool withContext) {
        const int even = geometry.intervals * k / count;
        if (k == 0 || k == count || geometry.intervals / count < 32)
            return even;
        const int context = withContext ? 1 : 0;
        return (even - context + 4) / 8 * 8 + context;
    }

    // Whether a row's colours come from chroma rows above and below it, in another band at the
    // band's edges.
    bool upsampledAcrossRows() const {
        const jpeg_decompress_struct& cinfo = session_.cinfo;
        for (int c = 0; c < cinfo.num_components; ++c)
            if (cinfo.comp_info[c].v_samp_factor < cinfo.max_v_samp_factor)
                return true;
        return false;
    }

    // A few bands a core, taken in turn by as many threads as there are cores: a thread whose band
    // went quickly takes the next, so that no core waits on another's last band.
    static int bandCount(const Geometry& geometry) {
        constexpr int BandsPerCore = 4;
        const int forced = forcedBands.load();
        const int bands =
            forced > 0 ? forced : int(std::thread::hardware_concurrency()) * BandsPerCore;
        return std::min(bands, geometry.intervals);
    }

    // The top band is the file itself from its start, decoded at once on this thread while
    // another reads the file and cuts the other bands out of it, so the first rows come as soon
    // as in a serial decode. Should the file not cut as its markers promise, the top band goes
    // on to the end alone.
    // Into the planes when there are, else into the raster at bits.
    void decodeSplit(const Geometry& geometry, J_COLOR_SPACE space, uchar* const bits,
                     const qsizetype bytesPerLine, const PlanarYCbCr* planes,
                     const std::atomic<bool>& cancel, const DecodeProgress& told) {
        const int intervalRows = geometry.rowsPerInterval * geometry.mcuHeight;
        const int count = bandCount(geometry);
        const bool withContext = planes == nullptr && upsampledAcrossRows();
        const int topEnd =
            std::min(bandFirstInterval(geometry, 1, count, withContext) * intervalRows,
                     header_.size.height());
        BandProgress progress(told);
        const DecodeProgress topTold = [&progress](int rows) { progress.topDecoded(rows); };
        session_.told = &topTold;
        enum class Plan { Unknown, Bands, Serial };
        Plan plan = Plan::Unknown;
        std::mutex mutex;
        std::condition_variable settled;
        std::vector<Band> bands;
        std::vector<Session> sessions;
        std::vector<char> decoded;
        std::vector<DecodeProgress> bandTold;
        // This thread and the planner are two of the threads that take the bands.
        const int workers = std::max(std::min(int(std::thread::hardware_concurrency()), count), 2);
        std::vector<BandBuffers> buffers;
        std::atomic<std::size_t> nextBand{1};
        const auto work = [&](int worker) {
            decodeBands(bands, nextBand, space, bits, bytesPerLine, planes, cancel, sessions,
                        decoded, bandTold, buffers[std::size_t(worker)]);
        };
        std::thread planner([&] {
            bool usable = false;
            try {
                std::optional<std::vector<Band>> planned = planBands(geometry, withContext);
                if (planned) {
                    bands = std::move(*planned);
                    sessions = std::vector<Session>(bands.size());
                    decoded.assign(bands.size(), 0);
                    for (std::size_t k = 0; k < bands.size(); ++k)
                        bandTold.emplace_back(
                            [&progress, k](int rows) { progress.bandDecoded(k, rows); });
                    for (int i = 0; i < workers; ++i)
                        buffers.emplace_back(planes ? 0 : bytesPerLine);
                    progress.split(bands, topEnd);
                    usable = true;
                }
            } catch (const std::bad_alloc&) {
                // Without room for the bands' buffers the top band decodes it all.
            }
            {
                const std::lock_guard lock(mutex);
                plan = usable ? Plan::Bands : Plan::Serial;
            }
            settled.notify_all();
            if (!usable)
                return;
            std::vector<std::thread> others;
            try {
                for (int i = 2; i < workers; ++i)
                    others.emplace_back(work, i);
            } catch (const std::system_error&) {
                // Fewer threads take the bands.
            }
            work(0);
            for (std::thread& other : others)
                other.join();
        });
        const std::function<bool()> goOn = [&] {
            std::unique_lock lock(mutex);
            settled.wait(lock, [&] { return plan != Plan::Unknown; });
            return plan == Plan::Serial;
        };
        const RowsEnd top = planes
                                ? decodePlaneRows(session_, *planes, topEnd, goOn)
                                : decodeRows(session_, bits, bytesPerLine, nullptr, topEnd, goOn);
        if (top == RowsEnd::Stopped)
            work(1);
        planner.join();
        for (std::size_t k = 1; k < sessions.size(); ++k)
            jpeg_destroy_decompress(&sessions[k].cinfo);
        progress.rethrow();
        std::vector<const Session*> failed;
        if (top == RowsEnd::Failed)
            failed.push_back(&session_);
        for (std::size_t k = 1; k < bands.size(); ++k)
            if (!decoded[k])
                failed.push_back(&sessions[k]);
        // A cancel, then a file written over, explain the other bands' failures.
        for (const Session* session : failed)
            if (session->cancelled)
                failCancelled();
        for (const Session* session : failed)
            if (session->changed)
                failChanged();
        if (!failed.empty())
            failFrom(*failed.front());
        if (told)
            told(header_.size.height());
    }

    // What a thread that takes bands reads and decodes through.
    struct BandBuffers {
        explicit BandBuffers(qsizetype bytesPerLine)
            : file(static_cast<std::size_t>(JpegPiece)),
              scratch(std::size_t(BatchRows) * std::size_t(bytesPerLine)) {}
        std::vector<JOCTET> file;
        std::vector<uchar> scratch; // rows of a raster decoded for their neighbours only
    };

    // Takes the bands below the top one in turn, from the top down, until none is left.
    static void decodeBands(const std::vector<Band>& bands, std::atomic<std::size_t>& next,
                            J_COLOR_SPACE space, uchar* bits, qsizetype bytesPerLine,
                            const PlanarYCbCr* planes, const std::atomic<bool>& cancel,
                            std::vector<Session>& sessions, std::vector<char>& decoded,
                            const std::vector<DecodeProgress>& told, BandBuffers& buffers) {
        for (std::size_t k = next++; k < bands.size(); k = next++) {
            Session& session = sessions[k];
            connect(session);
            session.cancel = &cancel;
            session.told = &told[k];
            decoded[k] = planes ? decodePlaneBand(session, bands[k], *planes, buffers.file.data())
                                : decodeBand(session, bands[k], space, bits, bytesPerLine,
                                             buffers.scratch.data(), buffers.file.data());
        }
    }

    void measure(const PictureFile& file) {
        const jpeg_decompress_struct& cinfo = session_.cinfo;
        header_.size = QSize(int(std::min<JDIMENSION>(cinfo.image_width, INT_MAX)),
                             int(std::min<JDIMENSION>(cinfo.image_height, INT_MAX)));
        header_.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
        if (header_.size.width() > MaxPictureSide || header_.size.height() > MaxPictureSide)
            return; // refused for its size by the caller, which says so better

        qint64 blocks = 0;
        qint64 coefficientBytes = 0;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            blocks += qint64(component.width_in_blocks) * component.height_in_blocks;
            coefficientBytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                                roundUp(component.height_in_blocks, component.v_samp_factor) *
                                DCTSIZE2 * qint64(sizeof(JCOEF));
        }
        // Every 8 x 8 block costs at least a code for its DC difference and, in a sequential
        // file, one for its end of block: one bit each at the shortest. A file below that is
        // cut, or lies about its size. Arithmetic coding can squeeze a flat picture below any
        // such bound, so it is only held to the memory check.
        if (!cinfo.arith_code) {
            const qint64 leastBits = blocks * (cinfo.progressive_mode ? 1 : 2);
            if (file.size * 8 < leastBits)
                failDamaged(QStringLiteral("le fichier (%1 octets) est bien trop petit pour une "
                                           "image de %2 × %3 pixels")
                                .arg(file.size)
                                .arg(header_.size.width())
                                .arg(header_.size.height()));
        }
        // A file in several scans is decoded through a buffer of all its coefficients.
        const bool buffered = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
        constexpr qint64 OwnBuffers = qint64(8) << 20;
        header_.workingBytes =
            OwnBuffers + qint64(cinfo.image_width) * 4 * 64 + (buffered ? coefficientBytes : 0);
        shifts_ = chromaShifts(cinfo);
        if (shifts_)
            header_.planeBytes = planarBytes(header_.size, (*shifts_)[0], (*shifts_)[1]);
    }

    void open(const PictureFile& file) {
        connect(session_);
        fileSource_.fd = ::dup(file.fd);
        if (fileSource_.fd < 0)
            throw std::bad_alloc();
        fileSource_.buffer.reset(new JOCTET[std::size_t(JpegPiece)]);
        if (!readHeader(session_, fileSource_))
            failFrom(session_);
        frame_.emplace(session_.cinfo);
        fileSize_ = file.size;
        measure(file);
    }

    void release() {
        jpeg_destroy_decompress(&session_.cinfo);
        if (fileSource_.fd >= 0)
            ::close(fileSource_.fd);
        fileSource_.fd = -1;
    }

    Session session_;
    FileSource fileSource_;
    qint64 fileSize_ = 0;
    std::optional<Frame> frame_;
    std::optional<std::array<int, 2>> shifts_; // the chroma's, when decoded to planes
    PictureHeader header_;
};

} // namespace

// Any file that starts like a JPEG is read here, junk after its start included, so that no JPEG
// ever reaches a reader without this one's checks.
bool isJpeg(const QByteArray& head) {
    return head.startsWith("\xFF\xD8");
}

std::unique_ptr<PictureDecoder> jpegDecoder(const PictureFile& file) {
    return std::make_unique<JpegDecoder>(file);
}

void forceJpegBands(int count) {
    forcedBands = std::max(count, 0);
}

int jpegBandCount(const PictureFile& file) {
    const JpegDecoder decoder(file);
    const auto bands = decoder.bands();
    return bands ? int(bands->size()) : 1;
}

} // namespace quivel
