/*
 * Builds the escape strings that show, edit and delete the screen's image; sending them is left to
 * the caller. A first image goes through indexed_png, base64 and append_payload, while an edit
 * collects plain RGB pixels, packs them where that helps, and ends in the same two steps. No state
 * is kept between calls, so an edit needs the image id and fit of the first image: its position is
 * counted in that image's pixels.
 */
#include "devices/terminal/terminal_kitty.h"

#include <png.h>
#include <zlib.h>

namespace korvestan {

namespace {

// The terminal takes a command's payload in chunks of at most this many base64 bytes.
constexpr std::size_t chunk_size = 4096;

// Only the first chunk carries `control`; the rest say just whether more follows. A payload of
// 10000 bytes goes as 4096, 4096 and 1808, marked m=1, m=1 and m=0. The loop tests at its end, so
// an empty payload still sends its command once.
void append_payload(std::string& out, const std::string& control, const std::string& payload)
{
    std::size_t at = 0;
    bool first = true;
    do {
        const std::size_t length = std::min(chunk_size, payload.size() - at);
        const bool more = at + length < payload.size();
        out += "\x1B_G";
        if (first) {
            out += control;
            if (more) out += ",m=1";
        } else {
            out += more ? "m=1" : "m=0";
        }
        out += ';';
        out.append(payload, at, length);
        out += "\x1B\\";
        at += length;
        first = false;
    } while (at < payload.size());
}

// libpng hands over its output in pieces, which are appended to the vector given to
// png_set_write_fn.
void write_to_vector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for an unsigned size below 2.
    for (; i + 2 < size; i += 3) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One byte left gives two digits and two '=', two bytes give three digits and one '='. The
    // byte 0x4D alone becomes "TQ==".
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t v = std::uint32_t{data[i]} << 16 | (two ? std::uint32_t{data[i + 1]} << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// Apart from indexed_png so that no local of it lives across libpng's longjmp.
void write_indexed_rows(png_structp png, png_infop info, const Screen& screen, const PixelFit& fit)
{
    const int width = fit.width(), height = fit.height();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {screen.palette[i].r, screen.palette[i].g, screen.palette[i].b};
    png_set_PLTE(png, info, colours, 16);
    // Filters predict a byte from its neighbours, which seldom helps with palette numbers packed
    // two to a byte.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Two pixels to a byte, rounded up for an odd width: 213 pixels take 107 bytes. The left pixel
    // of a pair has the high four bits.
    std::vector<png_byte> row(static_cast<std::size_t>(width + 1) / 2);
    for (int y = 0; y < height; ++y) {
        // Pixels are ORed in below, so what the row before left has to be cleared.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x)
            row[x / 2] |= static_cast<png_byte>(fit.colour_at(screen, x, y) << ((x & 1) ? 0 : 4));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

}  // namespace

std::vector<std::uint8_t> indexed_png(const Screen& screen, const PixelFit& fit)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    // An error inside libpng jumps back to this test with a nonzero value. The part written so far
    // is dropped, so a caller gets a whole PNG or an empty vector.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, write_to_vector, nullptr);
    write_indexed_rows(png, info, screen, fit);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string kitty_first_image(const Screen& screen, const PixelFit& fit, const KittyPlacement& p,
                              std::uint32_t image_id)
{
    const std::vector<std::uint8_t> png = indexed_png(screen, fit);
    std::string control = "a=T,q=2,f=100,C=1,i=" + std::to_string(image_id) + ",p=1";
    if (p.x_offset) control += ",X=" + std::to_string(p.x_offset);
    if (p.y_offset) control += ",Y=" + std::to_string(p.y_offset);
    // The box's rows are sent only along with its columns; box_columns alone decides whether the
    // terminal scales.
    if (p.box_columns) control += ",c=" + std::to_string(p.box_columns) + ",r=" + std::to_string(p.box_rows);
    // The image is placed at the cursor, so the cursor moves first. Its positions count from 1:
    // cell (0, 0) is ESC [1;1H.
    std::string out = "\x1B[" + std::to_string(p.row + 1) + ";" + std::to_string(p.column + 1) + "H";
    append_payload(out, control, base64(png.data(), png.size()));
    return out;
}

std::string kitty_frame_edit(const Screen& screen, const PixelFit& fit, const IntRect& screen_area,
                             std::uint32_t image_id)
{
    // The area is not clipped here, so it must lie within the screen for the edit to stay within
    // the image.
    const IntRect a = fit.output_area(screen_area);
    if (a.is_empty()) return {};
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(a.width()) * a.height() * 3);
    for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x) {
            const Rgb& c = screen.palette[fit.colour_at(screen, x, y)];
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    std::string control = "a=f,q=2,r=1,f=24,i=" + std::to_string(image_id) + ",x=" + std::to_string(a.left) +
                          ",y=" + std::to_string(a.top) + ",s=" + std::to_string(a.width()) +
                          ",v=" + std::to_string(a.height());
    // Compressed only where that can pay: a few pixels are cheaper, and much quicker, as they are.
    constexpr std::size_t worth_compressing = 256;
    // The worst case going in; compress2 replaces it with the size really used.
    uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<std::uint8_t> packed;
    std::string out;
    // The order matters: the buffer gets its size before compress2 writes to it, and packed_size
    // means the packed length only after that call. An area of 9 x 9 pixels is 243 bytes and skips
    // all this; 10 x 9 is 270 and is tried. If packing fails or gains nothing, the plain pixels
    // go.
    if (rgb.size() >= worth_compressing && (packed.resize(packed_size), true) &&
        compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 9) == Z_OK &&
        packed_size < rgb.size()) {
        append_payload(out, control + ",o=z", base64(packed.data(), packed_size));
    } else {
        append_payload(out, control, base64(rgb.data(), rgb.size()));
    }
    return out;
}

std::string kitty_delete_image(std::uint32_t image_id)
{
    return "\x1B_Ga=d,d=I,q=2,i=" + std::to_string(image_id) + "\x1B\\";
}

}  // namespace korvestan
