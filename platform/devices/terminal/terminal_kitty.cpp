#include "devices/terminal/terminal_kitty.h"

#include <algorithm>
#include <array>
#include <zlib.h>

#include "devices/png_encoding.h"
#include "devices/terminal/cursor_move.h"

namespace korvestan {

namespace {

// The terminal takes a command's payload in chunks of at most this many base64 bytes.
constexpr std::size_t chunk_size = 4096;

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

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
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

std::vector<std::uint8_t> indexed_png(const Screen& screen, const PixelFit& fit, const IntRect& output_area)
{
    std::vector<std::uint8_t> out;
    if (output_area.is_empty()) return out;
    // Only the colours used, so that a small patch carries a palette of two or three.
    std::array<int, 16> index_of;
    index_of.fill(-1);
    IndexedPicture picture{output_area.width(), output_area.height(), {}, 0, {}, true};
    for (int y = output_area.top; y < output_area.bottom; ++y)
        for (int x = output_area.left; x < output_area.right; ++x) {
            const std::uint8_t c = fit.colour_at(screen, x, y);
            if (index_of[c] >= 0) continue;
            index_of[c] = picture.colour_count;
            picture.colours[static_cast<std::size_t>(picture.colour_count++)] = screen.palette[c];
        }
    picture.fill_row = [&](int y, std::span<std::uint8_t> row) {
        for (int x = 0; x < picture.width; ++x)
            row[static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(index_of[fit.colour_at(screen, output_area.left + x, output_area.top + y)]);
    };
    std::string error;
    encode_png(picture, out, error);
    return out;
}

std::string kitty_image(const Screen& screen, const PixelFit& fit, const IntRect& output_area, const KittyPlacement& p,
                        std::uint32_t image_id)
{
    const std::vector<std::uint8_t> png = indexed_png(screen, fit, output_area);
    if (png.empty()) return {};
    std::string control = "a=T,q=2,f=100,C=1,i=" + std::to_string(image_id) + ",p=1";
    if (p.x_offset) control += ",X=" + std::to_string(p.x_offset);
    if (p.y_offset) control += ",Y=" + std::to_string(p.y_offset);
    if (p.box_columns) control += ",c=" + std::to_string(p.box_columns) + ",r=" + std::to_string(p.box_rows);
    if (p.z) control += ",z=" + std::to_string(p.z);
    std::string out = cursor_to(p.row, p.column);
    append_payload(out, control, base64(png.data(), png.size()));
    return out;
}

std::string kitty_first_image(const Screen& screen, const PixelFit& fit, const KittyPlacement& p,
                              std::uint32_t image_id)
{
    return kitty_image(screen, fit, {0, 0, fit.width(), fit.height()}, p, image_id);
}

std::string kitty_frame_edit(const Screen& screen, const PixelFit& fit, const IntRect& screen_area,
                             std::uint32_t image_id)
{
    const IntRect area = fit.output_area(screen_area);
    if (area.is_empty()) return {};
    // One edit a band of rows, each band's pixels at most this many bytes: at a large
    // scale a whole-screen edit would otherwise hold hundreds of megabytes at once.
    constexpr std::size_t most_band_bytes = 1 << 20;
    const int band_rows = std::max(1, int(most_band_bytes / (std::size_t(area.width()) * 3)));
    std::string out;
    for (int band_top = area.top; band_top < area.bottom; band_top += band_rows) {
        const IntRect a{area.left, band_top, area.right, std::min(band_top + band_rows, area.bottom)};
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
        uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
        std::vector<std::uint8_t> packed;
        if (rgb.size() >= worth_compressing && (packed.resize(packed_size), true) &&
            compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 9) == Z_OK &&
            packed_size < rgb.size()) {
            append_payload(out, control + ",o=z", base64(packed.data(), packed_size));
        } else {
            append_payload(out, control, base64(rgb.data(), rgb.size()));
        }
    }
    return out;
}

std::string kitty_delete_image(std::uint32_t image_id)
{
    return "\x1B_Ga=d,d=I,q=2,i=" + std::to_string(image_id) + "\x1B\\";
}

}  // namespace korvestan
