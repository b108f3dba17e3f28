/*
 * Converts between JPEG bytes and packed RGB rows through libjpeg, wholly in memory. Both
 * directions share one error scheme: ErrorJump pairs libjpeg's error manager with a jump target,
 * jumpOut leaps there on a fatal error, and the setjmp branch releases the library's state and
 * returns a failure.
 */
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <jpeglib.h>

#include "newsleaf/imgcache/image.h"

namespace newsleaf::imgcache {
namespace {

// libjpeg reports errors by calling a function that must not return.
struct ErrorJump {
    // Must stay the first member: jumpOut casts the manager's address back to the whole struct.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump *>(info->err)->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void silent(j_common_ptr) {}

}  // namespace

std::optional<Image> decodeJpeg(std::string_view bytes)
{
    jpeg_decompress_struct info{};
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = silent;
    Image image;
    // Set before the create call, since that can already fail.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Goes between reading the header, which sets a default, and starting. Grey files are thus
    // expanded to three components as well.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.rgb.resize(std::size_t(image.width) * image.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[std::size_t(info.output_scanline) * image.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

vesk::base::Result<std::string> encodeJpeg(const Image &image, int quality)
{
    jpeg_compress_struct info{};
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = silent;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return vesk::base::Error::other("The picture could not be written as JPEG.");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set above. They also reset the
    // quality, so that is set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto *row = const_cast<JSAMPLE *>(&image.rgb[std::size_t(info.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after the finish call. The memory is malloc's and is not
    // released by the destroy call.
    std::string out(reinterpret_cast<const char *>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace newsleaf::imgcache
