// Writes the example drawings: each is the keys that draw it, as the program takes
// them, worked out here from the shapes (lines from point to point, as the arrow keys
// go along the path nearest each line) rather than typed by hand.
//   make_examples FOLDER   writes FOLDER/NAME.korvestan for each example
//
// The pen starts in the middle of the screen and draws wherever it goes; moving in
// black ("*") is how a drawing lifts it. The first key always draws a line from where
// the start screen left off to the pen: every example's first key is "*", so that line
// is black and unseen.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "core/drawing_format.h"
#include "core/escape_code.h"
#include "core/pointer_path.h"

using korvestan::IntPoint;

namespace {

class Drawing {
public:
    Drawing() { key('*'); }

    // A number key picks a colour: 0 white, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
    // 6 brown, 7 grey, 8 yellow, 9 light blue; * black.
    void key(char code) { codes_.push_back(static_cast<std::uint8_t>(code)); }

    void line_to(IntPoint to)
    {
        for (const korvestan::Arrow arrow : korvestan::arrows_between(pen_, to)) {
            codes_.push_back(0);
            codes_.push_back(static_cast<std::uint8_t>(arrow));
        }
        pen_ = to;
    }
    void lines(std::initializer_list<IntPoint> points)
    {
        for (const IntPoint point : points) line_to(point);
    }
    // To `to` in black, then on in `colour`.
    void jump(IntPoint to, char colour)
    {
        key('*');
        line_to(to);
        key(colour);
    }
    // An ellipse around `centre` from the point at `start` degrees (0: right, 90: up)
    // for `sweep` degrees, the pen first going straight to its start.
    void arc(IntPoint centre, int radius_x, int radius_y, int start, int sweep)
    {
        const int step = sweep < 0 ? -5 : 5;
        for (int degrees = start; step > 0 ? degrees <= start + sweep : degrees >= start + sweep; degrees += step)
            line_to(on_ellipse(centre, radius_x, radius_y, degrees));
    }
    void circle(IntPoint centre, int radius, int start = 0) { arc(centre, radius, radius, start, 360); }

    static IntPoint on_ellipse(IntPoint centre, int radius_x, int radius_y, double degrees)
    {
        const double angle = degrees * std::numbers::pi / 180;
        return {centre.x + static_cast<int>(std::lround(radius_x * std::cos(angle))),
                centre.y - static_cast<int>(std::lround(radius_y * std::sin(angle)))};
    }

    IntPoint pen() const { return pen_; }

    // The drawing file: the header, the keys, and the Esc that ended the session.
    std::string file() const
    {
        std::string bytes(korvestan::drawing_header);
        bytes.append(codes_.begin(), codes_.end());
        bytes.push_back(static_cast<char>(korvestan::escape_code));
        return bytes;
    }

private:
    IntPoint pen_{319, 239};
    std::vector<std::uint8_t> codes_;
};

Drawing house()
{
    Drawing d;
    // The door and the windows first, so that no black move crosses a finished line.
    d.jump({310, 380}, '8');
    d.lines({{310, 325}, {345, 325}, {345, 380}});
    d.jump({262, 290}, '3');
    d.lines({{262, 340}, {292, 340}, {292, 290}, {262, 290}, {262, 315}, {292, 315}});
    d.jump({368, 290}, '3');
    d.lines({{368, 340}, {398, 340}, {398, 290}, {368, 290}, {368, 315}, {398, 315}});
    d.jump({240, 260}, '4');
    d.lines({{420, 260}, {420, 380}, {240, 380}, {240, 260}});
    d.key('6');
    d.lines({{225, 260}, {330, 180}, {435, 260}, {420, 260}});
    d.jump({392, 227}, '7');
    d.lines({{392, 190}, {410, 190}, {410, 241}});
    d.jump({160, 380}, '2');
    d.line_to({500, 380});
    // Grass along the ground, and the sun.
    for (int x = 500; x > 160; x -= 12) d.lines({{x - 4, 372}, {x - 8, 380}, {x - 12, 380}});
    d.jump({545, 110}, '8');
    d.circle({520, 110}, 25);
    for (int degrees = 0; degrees < 360; degrees += 45) {
        d.jump(Drawing::on_ellipse({520, 110}, 0 + 32, 32, degrees), '8');
        d.line_to(Drawing::on_ellipse({520, 110}, 46, 46, degrees));
    }
    return d;
}

Drawing spiral()
{
    Drawing d;
    const IntPoint centre{330, 225};
    const char colours[] = {'1', '9', '3', '2', '8', '6', '4', '5', '0'};
    d.jump({centre.x + 3, centre.y}, colours[0]);
    // A turn in each colour, from the middle out.
    for (int degrees = 0; degrees < 9 * 360; degrees += 5) {
        if (degrees % 360 == 0) d.key(colours[degrees / 360]);
        const double radius = 3 + 19.0 * degrees / 360;
        const double angle = degrees * std::numbers::pi / 180;
        d.line_to({centre.x + static_cast<int>(std::lround(radius * std::cos(angle))),
                   centre.y - static_cast<int>(std::lround(radius * std::sin(angle)))});
    }
    return d;
}

Drawing face()
{
    Drawing d;
    // The eyes, their pupils, the nose and the mouth, then the face around them.
    for (const int x : {275, 385}) {
        d.jump({x + 22, 185}, '9');
        d.arc({x, 185}, 22, 14, 0, 360);
        d.jump({x + 6, 185}, '1');
        d.circle({x, 185}, 6);
        for (int r = 5; r > 0; --r) d.circle({x, 185}, r);
        d.jump({x + 26, 160}, '6');
        d.arc({x, 175}, 26, 20, 30, 120);
    }
    d.jump({330, 205}, '6');
    d.lines({{318, 262}, {340, 262}});
    d.jump(Drawing::on_ellipse({330, 245}, 80, 60, 200), '4');
    d.arc({330, 245}, 80, 60, 200, 140);
    d.arc({330, 245}, 80, 50, 340, -140);
    d.jump({480, 220}, '8');
    d.circle({330, 220}, 150);
    // The hair.
    d.key('6');
    for (int degrees = 20; degrees <= 160; degrees += 10) {
        d.jump(Drawing::on_ellipse({330, 220}, 150, 150, degrees), '6');
        d.line_to(Drawing::on_ellipse({330, 230}, 175, 180, degrees + 4));
    }
    return d;
}

Drawing word()
{
    Drawing d;
    // HELLO, each letter in one stroke (going back over itself where it must), then
    // underlined.
    d.jump({90, 170}, '4');
    d.lines({{90, 290}, {90, 230}, {150, 230}, {150, 170}, {150, 290}});
    d.jump({250, 170}, '6');
    d.lines({{190, 170}, {190, 230}, {240, 230}, {190, 230}, {190, 290}, {250, 290}});
    d.jump({290, 170}, '8');
    d.lines({{290, 290}, {350, 290}});
    d.jump({390, 170}, '2');
    d.lines({{390, 290}, {450, 290}});
    d.jump({550, 230}, '9');
    d.arc({520, 230}, 30, 60, 0, 360);
    d.jump({550, 330}, '5');
    d.line_to({90, 330});
    d.jump({90, 338}, '3');
    d.line_to({550, 338});
    return d;
}

Drawing landscape()
{
    Drawing d;
    // The sun and the clouds, the mountains with snow, the hills, a river, a tree, a
    // house and flowers: every colour the keys pick, black for lifting the pen.
    d.jump({560, 80}, '8');
    d.circle({525, 80}, 35);
    for (int degrees = 0; degrees < 360; degrees += 30) {
        d.jump(Drawing::on_ellipse({525, 80}, 42, 42, degrees), '8');
        d.line_to(Drawing::on_ellipse({525, 80}, 58, 58, degrees));
    }
    for (const IntPoint cloud : {IntPoint{140, 70}, IntPoint{320, 55}}) {
        // Its underside from the right, its top on the left, a billow, its top on the right.
        d.jump({cloud.x + 60, cloud.y}, '9');
        d.arc(cloud, 60, 18, 0, -180);
        d.arc(cloud, 60, 18, 180, -40);
        d.arc({cloud.x + 5, cloud.y - 14}, 34, 17, 165, -150);
        d.arc(cloud, 60, 18, 40, -40);
    }
    d.jump({30, 300}, '7');
    d.lines({{125, 165}});
    d.key('0');
    d.lines({{140, 150}, {155, 165}, {140, 158}, {125, 165}, {155, 165}});
    d.key('7');
    d.lines({{220, 240}, {305, 125}});
    d.key('0');
    d.lines({{320, 110}, {335, 125}, {320, 118}, {305, 125}, {335, 125}});
    d.key('7');
    d.lines({{420, 260}, {500, 200}, {630, 300}});
    d.jump({630, 330}, '2');
    for (int x = 630; x >= 30; x -= 10)
        d.line_to({x, 330 + static_cast<int>(std::lround(18 * std::sin((x - 30) * std::numbers::pi / 150)))});
    // The river: its right bank up, across its spring, its left bank down.
    d.jump({400, 425}, '1');
    for (int y = 425; y >= 340; y -= 5)
        d.line_to({375 + static_cast<int>(std::lround(25.0 * (y - 340) / 85 + 6 * std::sin(y / 12.0))), y});
    d.key('3');
    d.line_to({352, 340});
    for (int y = 340; y <= 425; y += 5)
        d.line_to({352 - static_cast<int>(std::lround(22.0 * (y - 340) / 85 - 6 * std::sin(y / 12.0))), y});
    d.jump({80, 410}, '6');
    d.line_to({80, 372});
    d.key('2');
    d.circle({80, 347}, 25, 270);
    for (int r = 20; r > 0; r -= 5) d.circle({80, 347}, r, 270);
    d.jump({180, 410}, '4');
    d.lines({{180, 372}, {240, 372}, {240, 410}, {180, 410}, {180, 372}, {210, 348}, {240, 372}});
    for (const int x : {270, 290, 310}) {
        d.jump({x, 424}, '5');
        d.lines({{x, 410}, {x - 4, 406}, {x + 4, 406}, {x, 410}, {x, 402}});
    }
    return d;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, std::function<Drawing()>> examples[] = {
        {"house", house}, {"spiral", spiral}, {"face", face}, {"word", word}, {"landscape", landscape},
    };
    for (const auto& [name, draw] : examples) {
        const std::string path = folder + "/" + name + ".korvestan";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << draw().file();
        if (!out.flush()) {
            std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
