/*
 * Encodes frames into a GIF held in memory. The constructor writes the header, palette and loop
 * extension, add appends one image per frame, and close ends the file and hands over the bytes.
 * The first error stays in error_, turns later calls of add into no-ops and comes out of close. No
 * add may follow close, which leaves gif_ null.
 */
#include "devices/time_lapse/gif_animation.h"

#include <gif_lib.h>

#include "core/screen.h"

namespace korvestan {

namespace {

int append_to_bytes(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the address of bytes_ given to EGifOpen, so the object has to stay where it is
    // while gif_ is open.
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    // giflib takes any count other than `length` as a failed write.
    return length;
}

// The application extension that viewers read as "play again and again".
bool put_loop_forever(GifFileType* gif)
{
    static constexpr GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static constexpr GifByteType forever[] = {1, 0, 0};  // sub-block 1: a loop count of 0
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof name, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof forever, forever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

}  // namespace

GifAnimation::GifAnimation(const Palette& colours)
{
    int code = 0;
    gif_ = EGifOpen(&bytes_, append_to_bytes, &code);
    if (!gif_) {
        failed(code);
        return;
    }
    // The extensions (delays, the loop) need the 89a format.
    EGifSetGifVersion(gif_, true);
    GifColorType map[16];
    for (int i = 0; i < 16; ++i) map[i] = {colours[i].r, colours[i].g, colours[i].b};
    // giflib accepts only a power of two as the number of colours, and 16 is one.
    ColorMapObject* palette = GifMakeMapObject(16, map);
    if (!palette) {
        error_ = "out of memory";
        return;
    }
    const bool put = EGifPutScreenDesc(gif_, Screen::width, Screen::height, 8, 0, palette) == GIF_OK;
    // The screen description keeps its own copy of the map, so this one goes whether or not the
    // call succeeded.
    GifFreeMapObject(palette);
    if (!put || !put_loop_forever(gif_)) failed(gif_->Error);
}

GifAnimation::~GifAnimation()
{
    // Null after close, so the encoder is not closed twice.
    if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifAnimation::failed(int code)
{
    // Keeps the first error, since later ones may only follow from it.
    if (error_.empty()) {
        const char* text = GifErrorString(code);
        error_ = text ? text : "the GIF encoder failed";
    }
    return true;
}

void GifAnimation::add(const TimeLapseFrame& frame)
{
    if (!error_.empty() || frame.area.is_empty()) return;
    GraphicsControlBlock control{};
    // Each frame stays on the canvas, so the next needs to hold only the area that changed.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = frame.delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    // The control extension applies to the image after it, so it goes first. The null colour map
    // makes the image use the global palette.
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) != GIF_OK ||
        EGifPutImageDesc(gif_, frame.area.left, frame.area.top, frame.area.width(), frame.area.height(), false,
                         nullptr) != GIF_OK) {
        failed(gif_->Error);
        return;
    }
    const int width = frame.area.width();
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < frame.area.height(); ++y) {
        // Rows lie packed at the area's width: with width 100, row 3 starts at pixel 300.
        const auto* from = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        // EGifPutLine takes a writable line, so it gets a copy and the frame stays as it was.
        row.assign(from, from + width);
        if (EGifPutLine(gif_, row.data(), width) != GIF_OK) {
            failed(gif_->Error);
            return;
        }
    }
}

std::vector<std::uint8_t> GifAnimation::close(std::string& error)
{
    int code = 0;
    // Closing writes the GIF's trailer into bytes_, so the bytes are complete only after this.
    const bool closed = gif_ && EGifCloseFile(gif_, &code) == GIF_OK;
    gif_ = nullptr;
    if (!closed) failed(code);
    if (!error_.empty()) {
        error = error_;
        return {};
    }
    return std::move(bytes_);
}

}  // namespace korvestan
