#include "raw_decode.h"

#include "bench_support.h"

#include <QFile>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <vector>

namespace quivel::bench {
namespace {

struct Decoder {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

void jumpOut(j_common_ptr cinfo) {
    std::longjmp(static_cast<Decoder*>(cinfo->client_data)->jump, 1);
}

// The planes of a file of one or two luma samples to each chroma sample on either axis, each plane
// padded to whole MCUs as jpeg_read_raw_data writes them. The clock starts once the planes are
// faulted in: what is timed is the decoding alone. No C++ object with a destructor lives here, so
// that a longjmp out of libjpeg skips nothing.
bool decodePlanes(Decoder& decoder, const QByteArray& file, unsigned char* planes[3],
                  std::size_t bytes[3], std::chrono::steady_clock::time_point& start) {
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    if (setjmp(decoder.jump))
        return false;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3 || cinfo.progressive_mode)
        return false;
    cinfo.raw_data_out = TRUE;
    jpeg_start_decompress(&cinfo);
    const int rowsPerCall = cinfo.max_v_samp_factor * DCTSIZE;
    JDIMENSION strides[3];
    JDIMENSION rows[3];
    const JDIMENSION mcuRows = (cinfo.output_height + rowsPerCall - 1) / rowsPerCall;
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        strides[c] = component.width_in_blocks * DCTSIZE;
        strides[c] = (strides[c] + 63) / 64 * 64;
        rows[c] = mcuRows * JDIMENSION(component.v_samp_factor) * DCTSIZE;
        bytes[c] = std::size_t(strides[c]) * rows[c];
        planes[c] = static_cast<unsigned char*>(std::malloc(bytes[c]));
        if (!planes[c])
            return false;
        std::memset(planes[c], 0, bytes[c]);
    }
    start = std::chrono::steady_clock::now();
    JSAMPROW pointers[3][2 * DCTSIZE];
    JSAMPARRAY arrays[3] = {pointers[0], pointers[1], pointers[2]};
    for (JDIMENSION mcuRow = 0; cinfo.output_scanline < cinfo.output_height; ++mcuRow) {
        for (int c = 0; c < 3; ++c) {
            const int componentRows = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
            for (int r = 0; r < componentRows; ++r)
                pointers[c][r] =
                    planes[c] +
                    std::size_t(mcuRow * JDIMENSION(componentRows) + JDIMENSION(r)) * strides[c];
        }
        if (jpeg_read_raw_data(&cinfo, arrays, JDIMENSION(rowsPerCall)) == 0)
            return false;
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

double rawDecodeSeconds(const QString& path) {
    QFile opened(path);
    if (!opened.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray file = opened.readAll();
    auto start = std::chrono::steady_clock::now();
    Decoder decoder;
    decoder.cinfo.err = jpeg_std_error(&decoder.errors);
    decoder.errors.error_exit = jumpOut;
    decoder.cinfo.client_data = &decoder;
    jpeg_create_decompress(&decoder.cinfo);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    std::size_t bytes[3] = {0, 0, 0};
    const bool decoded = decodePlanes(decoder, file, planes, bytes, start);
    const double seconds = secondsSince(start);
    jpeg_destroy_decompress(&decoder.cinfo);
    // Read back once, so that no compiler drops the writes into memory nobody reads.
    unsigned sum = 0;
    for (int c = 0; c < 3; ++c)
        if (planes[c])
            sum += planes[c][bytes[c] / 2];
    benchmark::DoNotOptimize(sum);
    for (unsigned char* plane : planes)
        std::free(plane);
    return decoded ? seconds : -1;
}

} // namespace quivel::bench
