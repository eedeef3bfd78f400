// Draws the program's icon "CLOCK" and writes it as an .ico file: a clock
// face drawn as a globe (navy sea, green land) with yellow hands, ringed in
// white with tick marks, on a solid blue square. 32 x 32 pixels in the
// standard 16-colour palette, with an all-zero mask (every pixel opaque).
//
//   make_icon OUTPUT.ico
//
// Each pixel takes the colour that most of its 4 x 4 sub-samples show, so
// the shapes below are drawn in continuous coordinates (0..32, y down).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr double kPi = 3.14159265358979323846;

// The standard 16-colour palette, by index; stored as blue, green, red, 0.
constexpr uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
enum Colour : uint8_t { kNavy = 4, kGreen = 2, kYellow = 11, kBlue = 12, kWhite = 15 };

constexpr double kCx = 16.0, kCy = 16.0;
constexpr double kRingOuter = 15.6, kRingInner = 13.9;

struct Blob {  // an ellipse of land, rotated by `turn` radians
    double x, y, rx, ry, turn;
};

// Land masses, loosely Europe-Africa on the left and the Americas' edge on
// the right, kept clear of the hands' pivot.
const Blob kLand[] = {
    {10.5, 9.5, 4.2, 2.6, -0.5}, {8.8, 15.5, 2.6, 4.6, 0.25}, {11.0, 21.5, 2.8, 3.6, -0.2},
    {22.5, 20.5, 3.2, 4.8, 0.5}, {24.0, 10.5, 2.6, 2.2, 0.0}, {19.0, 25.5, 2.2, 1.4, 0.3},
};

bool InBlob(const Blob& b, double x, double y) {
    const double dx = x - b.x, dy = y - b.y;
    const double u = dx * std::cos(b.turn) + dy * std::sin(b.turn);
    const double v = -dx * std::sin(b.turn) + dy * std::cos(b.turn);
    return (u * u) / (b.rx * b.rx) + (v * v) / (b.ry * b.ry) <= 1.0;
}

// Distance from (x, y) to the segment from the centre to `length` along the
// clock angle `hours` (0 = twelve o'clock, clockwise).
double DistanceToHand(double x, double y, double hours, double length) {
    const double a = hours / 12.0 * 2 * kPi;
    const double ex = std::sin(a), ey = -std::cos(a);
    const double px = x - kCx, py = y - kCy;
    double t = px * ex + py * ey;
    t = t < 0 ? 0 : (t > length ? length : t);
    const double qx = px - t * ex, qy = py - t * ey;
    return std::sqrt(qx * qx + qy * qy);
}

bool OnTickMark(double x, double y, double r) {
    const double angle = std::atan2(x - kCx, -(y - kCy));  // clockwise from twelve
    const double hours = angle / (2 * kPi) * 12.0;
    const double off = std::fabs(hours - std::round(hours)) * (2 * kPi / 12.0) * r;
    const bool quarter = static_cast<int>(std::lround(hours + 12)) % 3 == 0;
    const double inner = quarter ? 10.6 : 11.8;
    return r >= inner && r < kRingInner && off < (quarter ? 0.9 : 0.6);
}

uint8_t ColourAt(double x, double y) {
    const double r = std::hypot(x - kCx, y - kCy);
    if (r >= kRingOuter)
        return kBlue;
    if (r >= kRingInner)
        return kWhite;
    // Hands at ten past ten, the clockmaker's smile.
    if (DistanceToHand(x, y, 10.3, 7.0) < 1.15 || DistanceToHand(x, y, 2.0, 10.5) < 0.8 || r < 1.6)
        return kYellow;
    if (OnTickMark(x, y, r))
        return kWhite;
    for (const Blob& b : kLand)
        if (InBlob(b, x, y))
            return kGreen;
    return kNavy;
}

// Palette index of each pixel, top row first.
std::vector<uint8_t> Draw() {
    std::vector<uint8_t> pixels(kSize * kSize);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            int votes[16] = {};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    ++votes[ColourAt(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4)];
            int best = 0;
            for (int c = 1; c < 16; ++c)
                if (votes[c] > votes[best])
                    best = c;
            pixels[py * kSize + px] = static_cast<uint8_t>(best);
        }
    }
    return pixels;
}

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One 744-byte image: header, palette, 4-bit colour rows bottom-up, mask.
std::vector<uint8_t> EncodeImage(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    Put(out, 40, 4);         // header size
    Put(out, kSize, 4);      // width
    Put(out, 2 * kSize, 4);  // height: colour plus mask
    Put(out, 1, 2);          // planes
    Put(out, 4, 2);          // bits per pixel
    Put(out, 0, 4);          // no compression
    Put(out, 512 + 128, 4);  // image bytes
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    for (uint32_t rgb : kPalette)
        Put(out, rgb, 4);  // little-endian 0x00RRGGBB gives blue, green, red, 0
    for (int row = kSize - 1; row >= 0; --row)
        for (int x = 0; x < kSize; x += 2)
            out.push_back(
                static_cast<uint8_t>(pixels[row * kSize + x] << 4 | pixels[row * kSize + x + 1]));
    out.insert(out.end(), kSize * kSize / 8, 0);  // mask: all opaque
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const std::vector<uint8_t> image = EncodeImage(Draw());
    std::vector<uint8_t> file;
    Put(file, 0, 2);  // reserved
    Put(file, 1, 2);  // type: icon
    Put(file, 1, 2);  // one image
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(16);  // colours
    file.push_back(0);
    Put(file, 1, 2);  // planes
    Put(file, 4, 2);  // bits per pixel
    Put(file, static_cast<uint32_t>(image.size()), 4);
    Put(file, 6 + 16, 4);  // offset of the image
    file.insert(file.end(), image.begin(), image.end());

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
