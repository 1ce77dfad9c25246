/*
 * Encodes time-lapse frames as a GIF, with giflib writing through a callback into a byte vector.
 * The constructor writes the header, the palette and the loop extension; add() then codes a frame
 * once or twice through put_frame() and keeps the smaller result, and close() ends the file and
 * hands the bytes over. The picture as a viewer has it so far is kept alongside, as the
 * transparent coding is worked out against it. The first error is remembered: later frames are
 * then ignored, and close() reports it.
 */
#include "devices/time_lapse/gif_animation.h"

#include <gif_lib.h>

#include <algorithm>

#include "core/screen.h"
#include "devices/time_lapse/transparent_coding.h"

namespace korvestan {

namespace {

// giflib's write callback: UserData is the vector given to EGifOpen, and returning the full length
// tells giflib that the write succeeded.
int append_to_bytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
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

GifAnimation::GifAnimation(const Palette& colours) : colours_(colours)
{
    int code = 0;
    // giflib keeps the address of bytes_ for its later writes, so this object must stay where it
    // is while the file is open.
    gif_ = EGifOpen(&bytes_, append_to_bytes, &code);
    if (!gif_) {
        failed(code);
        return;
    }
    // The extensions (delays, the loop) need the 89a format.
    EGifSetGifVersion(gif_, true);
    ColorMapObject* palette = colour_table(16);
    if (!palette) {
        error_ = "out of memory";
        return;
    }
    const bool put = EGifPutScreenDesc(gif_, Screen::width, Screen::height, 8, 0, palette) == GIF_OK;
    // giflib has made its own copy of the table by now, so this one is freed whether or not the
    // call succeeded.
    GifFreeMapObject(palette);
    if (!put || !put_loop_forever(gif_)) failed(gif_->Error);
}

ColorMapObject* GifAnimation::colour_table(int size) const
{
    // GifMakeMapObject reads `size` entries from here and takes only powers of two, so `size` may
    // not go beyond 32.
    GifColorType map[32]{};
    for (std::size_t i = 0; i < colours_.size(); ++i) map[i] = {colours_[i].r, colours_[i].g, colours_[i].b};
    return GifMakeMapObject(size, map);
}

GifAnimation::~GifAnimation()
{
    // After close() the pointer is null and nothing is closed twice. Otherwise closing still
    // writes to bytes_, which outlives this body.
    if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifAnimation::failed(int code)
{
    // Keeps the first error, and returns true so that a caller can write `return !failed(...)` to
    // report false.
    if (error_.empty()) {
        const char* text = GifErrorString(code);
        error_ = text ? text : "the GIF encoder failed";
    }
    return true;
}

void GifAnimation::add(const TimeLapseFrame& frame)
{
    if (!error_.empty() || frame.area.is_empty()) return;
    const std::size_t start = bytes_.size();
    if (!put_frame(frame, frame.pixels, std::nullopt)) return;
    // Before the first frame a viewer shows nothing that could be kept.
    if (!shown_.empty()) {
        const TransparentCoding coding = transparent_coding(shown_, frame);
        // The plain coding is set aside and bytes_ cut back to where the frame began, so the
        // second coding takes its place. If plain took 900 bytes and transparent 700, the 700
        // stay; at 900 each, the plain one is put back.
        std::vector<std::uint8_t> plain(bytes_.begin() + static_cast<std::ptrdiff_t>(start), bytes_.end());
        bytes_.resize(start);
        if (!put_frame(frame, coding.pixels, coding.transparent)) return;
        // Whichever of the two codings is smaller: a frame of many changes codes smaller plainly.
        if (bytes_.size() - start >= plain.size()) {
            bytes_.resize(start);
            bytes_.insert(bytes_.end(), plain.begin(), plain.end());
        }
    } else {
        // Zero-filled at the screen's size; being no longer empty, it also marks that a first
        // frame has been written.
        shown_.resize(static_cast<std::size_t>(Screen::width) * Screen::height);
    }
    const auto width = static_cast<std::size_t>(frame.area.width());
    for (int y = frame.area.top; y < frame.area.bottom; ++y) {
        const auto* from = frame.pixels.data() + static_cast<std::size_t>(y - frame.area.top) * width;
        // Copies the frame's real colours, not coding.pixels, whose transparent number is not a
        // colour the viewer shows.
        std::copy(from, from + width, shown_.data() + static_cast<std::size_t>(y) * Screen::width + frame.area.left);
    }
}

bool GifAnimation::put_frame(const TimeLapseFrame& frame, const std::vector<std::uint8_t>& pixels,
                             std::optional<std::uint8_t> transparent)
{
    GraphicsControlBlock control{};
    // The frame must stay in place after its delay, since transparent pixels in the next one let
    // it show through.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = frame.delay;
    control.TransparentColor = transparent ? *transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    // A colour number beyond the 16 needs a table of its own, of 32: the next power of two.
    ColorMapObject* colours = nullptr;
    if (transparent && *transparent >= 16) {
        colours = colour_table(32);
        if (!colours) {
            error_ = "out of memory";
            return false;
        }
    }
    const bool described =
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_OK &&
        EGifPutImageDesc(gif_, frame.area.left, frame.area.top, frame.area.width(), frame.area.height(), false,
                         colours) == GIF_OK;
    if (colours) GifFreeMapObject(colours);
    // giflib keeps a copy of a frame's own table, and drops it unfreed at a frame without one.
    if (gif_->Image.ColorMap) {
        GifFreeMapObject(gif_->Image.ColorMap);
        gif_->Image.ColorMap = nullptr;
    }
    // Checked only after both tables are freed, so that a failure leaks neither.
    if (!described) return !failed(gif_->Error);
    const int width = frame.area.width();
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < frame.area.height(); ++y) {
        const auto* from = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        // EGifPutLine takes a writable line and may change it, so it gets a copy and the frame's
        // pixels stay intact.
        row.assign(from, from + width);
        if (EGifPutLine(gif_, row.data(), width) != GIF_OK) return !failed(gif_->Error);
    }
    return true;
}

std::vector<std::uint8_t> GifAnimation::close(std::string& error)
{
    int code = 0;
    // Closing writes the GIF's trailer, so bytes_ is complete only after this.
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
