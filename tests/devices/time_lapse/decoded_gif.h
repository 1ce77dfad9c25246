/*
 * Replays a GIF in software, painting one frame after another onto a single running picture. The
 * overload that takes a path loads the file and passes its bytes to the other, which has giflib
 * parse everything before it walks the saved images in order. Disposal is recorded but not acted
 * on, so the picture simply accumulates. An empty result means that giflib could not open or read
 * the data, or that it has no global colour table.
 */
#pragma once

// An animated GIF decoded with giflib as a viewer plays it: each frame drawn over the
// picture before, its transparent pixels leaving that picture as it was.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "png_image.h"
#include "run_program.h"

namespace korvestan::testing {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    // In hundredths of a second, as GIF stores it: 200 is two seconds.
    int delay = 0;
    int disposal = -1;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<Rgb> own_palette;  // empty: the GIF's own
};

struct DecodedGif {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    bool loops_forever = false;
    std::vector<GifFrame> frames;
    RgbImage last_picture;  // every frame drawn over the ones before
    int total_delay = 0;
};

// The loop request spans two neighbouring blocks: the application's name, then three bytes, a 1
// and a 16-bit repeat count in which 0 means without end. Stopping at i + 1 < count keeps the
// second block in range.
inline bool is_loop_forever(const ExtensionBlock* blocks, int count)
{
    for (int i = 0; i + 1 < count; ++i)
        if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
            std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[i + 1].ByteCount == 3 &&
            blocks[i + 1].Bytes[0] == 1 && blocks[i + 1].Bytes[1] == 0 && blocks[i + 1].Bytes[2] == 0)
            return true;
    return false;
}

// A null map gives an empty list, which the decoder takes as "use the global table".
inline std::vector<Rgb> colours_of(const ColorMapObject* map)
{
    std::vector<Rgb> colours;
    for (int i = 0; map && i < map->ColorCount; ++i) colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colours;
}

// `after_each_frame`, when given, sees each frame and the picture as it leaves it.
using FrameWatch = std::function<void(const GifFrame&, const RgbImage&)>;
inline std::optional<DecodedGif> decode_gif(const std::vector<std::uint8_t>& bytes,
                                            const FrameWatch& after_each_frame = {})
{
    struct Reading {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    } reading{&bytes};
    const auto read = [](GifFileType* gif, GifByteType* into, int length) {
        auto* from = static_cast<Reading*>(gif->UserData);
        // Near the end giflib gets fewer bytes than it asked for: with 10 left and 255 wanted, 10
        // are copied and 10 returned.
        const std::size_t n = std::min(static_cast<std::size_t>(length), from->bytes->size() - from->at);
        std::memcpy(into, from->bytes->data() + from->at, n);
        from->at += n;
        return static_cast<int>(n);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&reading, read, &error);
    if (!gif) return std::nullopt;
    if (DGifSlurp(gif) != GIF_OK || !gif->SColorMap) {
        DGifCloseFile(gif, &error);
        return std::nullopt;
    }
    DecodedGif decoded;
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    decoded.palette = colours_of(gif->SColorMap);
    decoded.last_picture = blank_image();
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& image = gif->SavedImages[n];
        // Only a request ahead of the first image counts; one found at a later image sets the flag
        // back to false.
        if (is_loop_forever(image.ExtensionBlocks, image.ExtensionBlockCount)) decoded.loops_forever = n == 0;
        GifFrame frame;
        frame.left = image.ImageDesc.Left;
        frame.top = image.ImageDesc.Top;
        frame.width = image.ImageDesc.Width;
        frame.height = image.ImageDesc.Height;
        frame.own_palette = colours_of(image.ImageDesc.ColorMap);
        GraphicsControlBlock control{};
        // Without a control block the frame keeps its defaults: no delay, disposal -1 and no
        // transparent index.
        if (DGifSavedExtensionToGCB(gif, n, &control) == GIF_OK) {
            frame.delay = control.DelayTime;
            frame.disposal = control.DisposalMode;
            frame.transparent = control.TransparentColor;
        }
        decoded.total_delay += frame.delay;
        const std::vector<Rgb>& colours = frame.own_palette.empty() ? decoded.palette : frame.own_palette;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const int index = image.RasterBits[y * frame.width + x];
                if (index == frame.transparent) continue;
                // Pixels off the canvas or beyond the table are skipped: at left 630 on a width of
                // 640, only x 0 to 9 are drawn.
                if (frame.left + x < decoded.width && frame.top + y < decoded.height && index < int(colours.size()))
                    decoded.last_picture.at(frame.left + x, frame.top + y) = colours[std::size_t(index)];
            }
        decoded.frames.push_back(frame);
        // The watcher gets a reference to the picture that the next frame paints over, so it must
        // copy what it wants to keep.
        if (after_each_frame) after_each_frame(frame, decoded.last_picture);
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

inline std::optional<DecodedGif> decode_gif(const std::string& path,
                                            const FrameWatch& after_each_frame = {})
{
    const std::string bytes = read_whole_file(path);
    return decode_gif(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), after_each_frame);
}

}  // namespace korvestan::testing
