#include "viewer/jpeg_decoder.h"

#include "viewer/page_faulter.h"

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <new>
#include <unistd.h>
#include <vector>

#include <jerror.h>

namespace quivel {
namespace {

// Everything libjpeg's callbacks reach. The functions that call into libjpeg hold no C++ object
// with a destructor, so that a longjmp out of the library skips nothing.
struct Session {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    const std::atomic<bool>* cancel = nullptr;
    const DecodeProgress* told = nullptr;
    bool cancelled = false;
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
    if (session.told && *session.told)
        (*session.told)(int(reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline));
    if (session.cancel && session.cancel->load(std::memory_order_relaxed)) {
        session.cancelled = true;
        std::longjmp(session.jump, 1);
    }
}

bool readHeader(Session& session, FILE* stream) {
    if (setjmp(session.jump))
        return false;
    jpeg_create_decompress(&session.cinfo);
    jpeg_stdio_src(&session.cinfo, stream);
    jpeg_read_header(&session.cinfo, TRUE);
    return true;
}

// A progressive file ends its last scans with every coefficient at full precision; one cut
// between scans decodes without a warning, blurred or grey.
bool everyCoefficientArrived(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode || !cinfo.coef_bits)
        return true;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0)
                return false;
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

bool decodeRows(Session& session, uchar* bits, qsizetype bytesPerLine, JSAMPLE* cmykRows) {
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct& cinfo = session.cinfo;
    jpeg_start_decompress(&cinfo);
    if (!everyCoefficientArrived(cinfo))
        ERREXIT(&cinfo, JWRN_JPEG_EOF);
    JSAMPROW rows[BatchRows];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(BatchRows, cinfo.output_height - first);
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
    return true;
}

qint64 roundUp(qint64 value, qint64 multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

class JpegDecoder final : public PictureDecoder {
  public:
    explicit JpegDecoder(const PictureFile& file) {
        session_.cinfo.err = jpeg_std_error(&session_.errors);
        session_.errors.error_exit = stopOnError;
        session_.errors.emit_message = stopOnWarning;
        session_.cinfo.client_data = &session_;
        const int fd = ::dup(file.fd);
        stream_ = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!stream_) {
            if (fd >= 0)
                ::close(fd);
            throw std::bad_alloc();
        }
        if (!readHeader(session_, stream_))
            failDamaged(QString::fromLocal8Bit(session_.message));
        measure(file);
    }
    ~JpegDecoder() override {
        jpeg_destroy_decompress(&session_.cinfo);
        if (stream_)
            std::fclose(stream_);
    }

    PictureHeader header() const override { return header_; }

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
        session_.progress.progress_monitor = stopWhenCancelled;
        cinfo.progress = &session_.progress;
        session_.cancel = &cancel;

        QImage image(header_.size, header_.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (image.isNull())
            throw std::bad_alloc();
        const DecodeProgress told = [&](int rows) {
            if (rowsDecoded)
                rowsDecoded(image, rows);
        };
        session_.told = &told;
        std::vector<JSAMPLE> cmykRows(cmyk ? std::size_t(BatchRows) * cinfo.image_width * 4 : 0);
        bool decoded = false;
        {
            const PageFaulter faulter(image);
            decoded = decodeRows(session_, image.bits(), image.bytesPerLine(),
                                 cmyk ? cmykRows.data() : nullptr);
        }
        if (!decoded) {
            if (session_.cancelled)
                failCancelled();
            failDamaged(QString::fromLocal8Bit(session_.message));
        }
        return image;
    }

  private:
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
    }

    Session session_;
    FILE* stream_ = nullptr;
    PictureHeader header_;
};

} // namespace

bool isJpeg(const QByteArray& head) {
    return head.startsWith("\xFF\xD8\xFF");
}

std::unique_ptr<PictureDecoder> jpegDecoder(const PictureFile& file) {
    return std::make_unique<JpegDecoder>(file);
}

} // namespace quivel
