/*
 * Supplies the drawing pieces the picture generators share. shade supersamples a caller's shader
 * and composites it over the image; hash and valueNoise give repeatable noise; diffuse and
 * specular light a normal under one fixed light; knobBody combines these into a shaded knob.
 * dejaVu and drawPrintedText handle lettering from typefaces read from a system font folder, and
 * keepEssentialPngChunks trims a PNG down to its image chunks.
 */
#include "tools/resource-generator/PictureTools.h"

#include <cmath>

namespace PictureTools
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Vec
{
    double x, y, z;
};

Vec normalised (Vec v)
{
    const auto length = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    return { v.x / length, v.y / length, v.z / length };
}

// Key light from the upper left and in front of the unit; the viewer looks straight down.
const Vec light = normalised ({ -0.45, -0.6, 0.95 });
// Half-vector between the light and the view direction (0, 0, 1), used by specular. It needs light
// already initialised, which declaration order within this file guarantees.
const Vec halfway = normalised ({ light.x, light.y, light.z + 1.0 });

juce::Typeface::Ptr loadTypeface (const char* fileName)
{
    // Reads from a fixed DejaVu folder; an unreadable file gives a null pointer, which dejaVu then
    // falls back from.
    const juce::File file ("/usr/share/fonts/truetype/dejavu/" + juce::String (fileName));
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
} // namespace

void shade (juce::Image& image, juce::Rectangle<int> area, int n, const std::function<Rgba (double, double)>& shader)
{
    // Clipping to the image first means the shader is never asked about pixels outside it.
    area = area.getIntersection (image.getBounds());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            double r = 0, g = 0, b = 0, a = 0;

            for (int sy = 0; sy < n; ++sy)
            {
                for (int sx = 0; sx < n; ++sx)
                {
                    // Samples sit at sub-cell centres: with n = 4, pixel x is sampled at x +
                    // 0.125, 0.375, 0.625 and 0.875.
                    const auto c = shader (x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                    // Sums are premultiplied, so a transparent sample adds nothing to the colour
                    // however bright its rgb.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }

            // A pixel the shader left fully transparent keeps its old value. An n of zero or less
            // takes this path for every pixel, so it paints nothing.
            if (a <= 0.0)
                continue;

            const auto samples = static_cast<double> (n * n);
            // Average coverage; for example, 8 of 16 samples at alpha 1 gives 0.5.
            const auto alpha = a / samples;
            const auto under = pixels.getPixelColour (x, y);
            const auto blend = [alpha] (double premultipliedSum, double samplesCount, float below)
            {
                // Premultiplied source-over: the averaged source plus the colour below, scaled by
                // the uncovered share.
                return clamp01 (premultipliedSum / samplesCount + below * (1.0 - alpha));
            };

            const auto outAlpha = clamp01 (alpha + under.getFloatAlpha() * (1.0 - alpha));
            const auto fr = blend (r, samples, under.getFloatRed() * under.getFloatAlpha());
            const auto fg = blend (g, samples, under.getFloatGreen() * under.getFloatAlpha());
            const auto fb = blend (b, samples, under.getFloatBlue() * under.getFloatAlpha());

            if (outAlpha <= 0.0f)
                continue;

            // setPixelColour takes straight colour, so the premultiplied result is divided back by
            // the output alpha.
            pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (fr / outAlpha, fg / outAlpha, fb / outAlpha, outAlpha));
        }
    }
}

float hash (int x, int y, unsigned seed)
{
    auto h = static_cast<std::uint32_t> (x) * 374761393u + static_cast<std::uint32_t> (y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits and divides by 2^24, so the result lies in [0, 1) and every value is
    // exact in a float.
    return static_cast<float> (h & 0xffffffu) / 16777216.0f;
}

float valueNoise (double x, double y, unsigned seed)
{
    // floor, not truncation, keeps negative positions in the right cell: x = -0.5 gives x0 = -1
    // and a fraction of 0.5.
    const auto x0 = static_cast<int> (std::floor (x)), y0 = static_cast<int> (std::floor (y));
    // Smoothstep weights make the slope zero at lattice points, and at integer positions the
    // result equals hash exactly.
    const auto fx = smoothStep (0.0, 1.0, x - x0), fy = smoothStep (0.0, 1.0, y - y0);
    const auto top = hash (x0, y0, seed) * (1.0 - fx) + hash (x0 + 1, y0, seed) * fx;
    const auto bottom = hash (x0, y0 + 1, seed) * (1.0 - fx) + hash (x0 + 1, y0 + 1, seed) * fx;
    return static_cast<float> (top * (1.0 - fy) + bottom * fy);
}

float diffuse (double nx, double ny, double nz)
{
    const auto n = normalised ({ nx, ny, nz });
    // Lambert term, clamped to zero for normals facing away from the light.
    return clamp01 (n.x * light.x + n.y * light.y + n.z * light.z);
}

float specular (double nx, double ny, double nz, double sharpness)
{
    const auto n = normalised ({ nx, ny, nz });
    const auto d = n.x * halfway.x + n.y * halfway.y + n.z * halfway.z;
    // Blinn-style highlight; a larger sharpness narrows it, as knobBody's 12 and 90 give a broad
    // and a tight one.
    return d > 0.0 ? static_cast<float> (std::pow (d, sharpness)) : 0.0f;
}

Rgba knobBody (double dx, double dy, double faceRadius, double ringRadius)
{
    // The tiny offset keeps the divisions below finite at the exact centre.
    const auto r = std::sqrt (dx * dx + dy * dy) + 1.0e-9;
    const auto ux = dx / r, uy = dy / r;     // outward
    const auto tx = -uy, ty = ux;            // around

    // Soft shadow cast down and to the right of the body.
    if (r > ringRadius)
    {
        // Moving the sample point up-left moves the shadow's centre down-right, since y grows
        // downward.
        const auto sx = dx - 0.05 * ringRadius, sy = dy - 0.08 * ringRadius;
        const auto sr = std::sqrt (sx * sx + sy * sy);
        // Shadow is full while the offset distance stays within 0.93 of the ring, then falls off
        // as a Gaussian. With ringRadius 76 it is full to about 70.7 and drops to e^-1 near 75.2.
        const auto depth = std::exp (-std::pow (juce::jmax (0.0, sr - ringRadius * 0.93) / (0.06 * ringRadius), 2.0));
        return { 0.0f, 0.0f, 0.0f, static_cast<float> (0.75 * depth) };
    }

    double outward = 0.0, around = 0.0, albedo = 0.0, sheen = 0.0, sharp = 0.0;
    double red = 1.0, green = 1.0, blue = 1.0;

    if (r < faceRadius - 1.5)
    {
        // Dark face, gently domed, with fine lathe rings that catch the light.
        outward = 0.22 * r / faceRadius + 0.025 * std::sin (r * 2.0 * pi / 2.1);
        albedo = 0.085;
        sheen = 0.16;
        sharp = 0.55;
        red = 1.02; green = 0.98; blue = 0.96;
    }
    else if (r < faceRadius + 1.0)
    {
        // Bright chamfer where the face meets the skirt.
        outward = 0.9;
        albedo = 0.55;
        sheen = 0.2;
        sharp = 0.8;
    }
    else
    {
        // Knurled aluminium skirt flaring down to the base.
        const auto ridges = std::round (2.0 * pi * ringRadius / 3.5);
        const auto theta = std::atan2 (dy, dx);
        const auto t = (r - faceRadius) / (ringRadius - faceRadius);
        // t runs from 0 at the face to 1 at the ring, so the outward tilt grows from 0.35 to 1.25,
        // steepest near the base.
        outward = 0.35 + 0.9 * t * t;
        around = 0.22 * std::sin (theta * ridges);
        albedo = 0.42;
        sheen = 0.35;
        sharp = 1.0;
        red = 1.0; green = 0.985; blue = 0.97;
    }

    const auto nx = outward * ux + around * tx;
    const auto ny = outward * uy + around * ty;
    // The 0.18 floor keeps surfaces turned away from the light from going fully black.
    const auto lit = 0.18 + 0.82 * diffuse (nx, ny, 1.0);
    const auto shine = sheen * specular (nx, ny, 1.0, 12.0) + sharp * specular (nx, ny, 1.0, 90.0);
    const auto v = albedo * lit + shine;

    // The outermost pixel of the skirt fades into the shadow: antialiased by the supersampling.
    return { clamp01 (v * red), clamp01 (v * green), clamp01 (v * blue), 1.0f };
}

juce::Font dejaVu (float height, bool bold, bool condensed)
{
    // Function-local statics load each typeface once, on the first call.
    static auto regular = loadTypeface ("DejaVuSans.ttf");
    static auto boldFace = loadTypeface ("DejaVuSans-Bold.ttf");
    static auto condensedBold = loadTypeface ("DejaVuSansCondensed-Bold.ttf");

    // condensed only takes effect together with bold.
    auto face = bold ? (condensed ? condensedBold : boldFace) : regular;

    // With the file missing, a default font of the same height and weight is returned.
    if (face == nullptr)
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);

    return juce::Font (face).withHeight (height);
}

void drawPrintedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                      juce::Colour colour, juce::Justification justification)
{
    g.setFont (font);
    // The shadow offset is 5% of the height, at least 1 px. Height 30 gives 1.5, so the shadow
    // lands 0.9 right and 1.5 down, drawn first so the coloured text covers it.
    const auto offset = juce::jmax (1.0f, font.getHeight() * 0.05f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (text, area.translated (offset * 0.6f, offset), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

juce::MemoryBlock keepEssentialPngChunks (const juce::MemoryBlock& png)
{
    const auto* bytes = static_cast<const std::uint8_t*> (png.getData());
    const auto size = png.getSize();
    // The 8-byte signature is copied as is; an input shorter than that comes back unchanged.
    juce::MemoryBlock result (bytes, juce::jmin<size_t> (8, size));

    for (size_t pos = 8; pos + 12 <= size;)
    {
        // The data length is big-endian; a whole chunk adds 4 bytes each of length, type and CRC.
        const auto length = (static_cast<size_t> (bytes[pos]) << 24) | (static_cast<size_t> (bytes[pos + 1]) << 16)
                            | (static_cast<size_t> (bytes[pos + 2]) << 8) | bytes[pos + 3];
        const auto chunkSize = length + 12;

        // A truncated chunk ends the walk, so nothing after it is copied.
        if (pos + chunkSize > size)
            break;

        const juce::String type (reinterpret_cast<const char*> (bytes + pos + 4), 4);

        if (type == "IHDR" || type == "IDAT" || type == "IEND")
            result.append (bytes + pos, chunkSize);

        pos += chunkSize;
    }

    return result;
}
} // namespace PictureTools
