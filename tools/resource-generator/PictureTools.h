#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Shared pieces of the picture generators: per-pixel shading with supersampling, a
// deterministic noise, the light that every surface is lit by, the knob body, the fonts and
// the clean-up of the PNG writer's output.
namespace PictureTools
{
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0; // straight (not premultiplied), 0 to 1
};

// Paints over the area with a shader evaluated at n x n points per pixel (x, y in pixels,
// centre of the top-left pixel at 0.5, 0.5), blending with what is there.
void shade (juce::Image& image, juce::Rectangle<int> area, int n, const std::function<Rgba (double x, double y)>& shader);

// Repeatable noise in [0, 1) for an integer lattice point.
float hash (int x, int y, unsigned seed);

// Smooth value noise in [0, 1) at a real position (lattice spacing 1).
float valueNoise (double x, double y, unsigned seed);

// Brightness of a surface with the given normal under the studio light (upper left, in front):
// diffuse part and a specular highlight of the given sharpness.
float diffuse (double nx, double ny, double nz);
float specular (double nx, double ny, double nz, double sharpness);

// A round knob seen from above, centred at the origin: a dark machined face out to
// faceRadius, a metal skirt out to ringRadius, and its soft shadow beyond. No index mark, so it
// reads the same at every angle.
Rgba knobBody (double dx, double dy, double faceRadius, double ringRadius);

// The DejaVu typefaces installed with the system's fonts.
juce::Font dejaVu (float height, bool bold, bool condensed = false);

// Draws text with a dark drop shadow, as printed lettering on a lit surface.
void drawPrintedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                      juce::Colour colour, juce::Justification justification = juce::Justification::centred);

// The PNG file with every chunk but IHDR, IDAT and IEND removed.
juce::MemoryBlock keepEssentialPngChunks (const juce::MemoryBlock& png);

inline float clamp01 (double v) { return static_cast<float> (v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v)); }
inline double smoothStep (double edge0, double edge1, double x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}
} // namespace PictureTools
