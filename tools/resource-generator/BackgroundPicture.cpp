#include "tools/resource-generator/BackgroundPicture.h"

#include "tools/resource-generator/PictureTools.h"

#include <cmath>

// The editor's picture, in its 2048 x 1646 design space. The left half is the pedal: a red
// metal-flake enclosure with its seven big knob bodies (no pointer: the editor draws pointers and
// value arcs over them, in the dark collar around each), their names and a wedge above each,
// the logo and the stomp switch cap (the editor draws its light ring in the dark surround).
// Everything else is a plain dark backdrop, under the editor's own plates and controls.
namespace
{
using PictureTools::Rgba;
using PictureTools::clamp01;
using PictureTools::smoothStep;

constexpr int width = 2048, height = 1646;

const juce::Rectangle<double> enclosure (40.0, 130.0, 960.0, 1450.0);
constexpr double enclosureCorner = 58.0;

struct BigKnob
{
    const char* name;
    double x, y; // centre of the knob
};

const BigKnob bigKnobs[] = {
    { "VOLUME", 200, 420 }, { "GAIN", 410, 420 },     { "BASS", 616, 420 }, { "MID", 824, 422 },
    { "TREBLE", 288, 668 }, { "PRESENCE", 512, 668 }, { "GATE", 734, 670 },
};

constexpr double knobFace = 63.0, knobRing = 70.0, knobCollar = 87.0;
constexpr double switchX = 510.0, switchY = 1355.0, switchCap = 44.0, switchSurround = 74.0;

// Distance from the enclosure's edge, positive inside.
double insideEnclosure (double x, double y)
{
    const auto cx = enclosure.getCentreX(), cy = enclosure.getCentreY();
    const auto hx = enclosure.getWidth() * 0.5 - enclosureCorner, hy = enclosure.getHeight() * 0.5 - enclosureCorner;
    const auto qx = std::abs (x - cx) - hx, qy = std::abs (y - cy) - hy;
    const auto outside = std::hypot (juce::jmax (qx, 0.0), juce::jmax (qy, 0.0)) + juce::jmin (juce::jmax (qx, qy), 0.0);
    return enclosureCorner - outside;
}

Rgba backdrop (double x, double y)
{
    // Dark warm grey with a faint mottle and grain, a little lighter towards the middle.
    const auto mottle = PictureTools::valueNoise (x / 90.0, y / 90.0, 3u) * 0.6 + PictureTools::valueNoise (x / 23.0, y / 23.0, 4u) * 0.4;
    const auto grain = PictureTools::hash (static_cast<int> (x), static_cast<int> (y), 5u);
    const auto vx = (x - width * 0.5) / (width * 0.7), vy = (y - height * 0.5) / (height * 0.7);
    const auto vignette = 1.0 - 0.35 * (vx * vx + vy * vy);
    const auto v = (0.078 + 0.012 * mottle + 0.010 * (grain - 0.5)) * vignette;
    return { clamp01 (v * 1.06), clamp01 (v * 0.97), clamp01 (v * 0.93), 1.0f };
}

Rgba enclosureShadow (double x, double y)
{
    const auto d = insideEnclosure (x - 10.0, y - 18.0);
    return { 0.0f, 0.0f, 0.0f, static_cast<float> (0.7 * smoothStep (-40.0, 6.0, d)) };
}

Rgba enclosureSurface (double x, double y)
{
    const auto d = insideEnclosure (x, y);

    if (d < 0.0)
        return {};

    // Rounded bevel along the edge: the normal leans outwards.
    constexpr double bevel = 20.0, e = 0.5;
    double nx = 0.0, ny = 0.0;

    if (d < bevel)
    {
        const auto gx = insideEnclosure (x + e, y) - insideEnclosure (x - e, y);
        const auto gy = insideEnclosure (x, y + e) - insideEnclosure (x, y - e);
        const auto length = std::hypot (gx, gy) + 1.0e-9;
        const auto t = 1.0 - d / bevel;
        const auto tilt = 1.6 * t * t;
        nx = -gx / length * tilt;
        ny = -gy / length * tilt;
    }

    // Oxblood paint over metal flake, darker towards the bottom.
    const auto down = (y - enclosure.getY()) / enclosure.getHeight();
    const auto baseR = 0.50 - 0.16 * down, baseG = 0.075 - 0.025 * down, baseB = 0.062 - 0.02 * down;
    const auto lit = 0.3 + 0.85 * PictureTools::diffuse (nx, ny, 1.0);

    // A soft studio reflection across the upper left of the lid.
    const auto u = ((x - enclosure.getX()) * 0.8 + (y - enclosure.getY()) * 0.6) / 1000.0;
    const auto reflection = 0.10 * std::exp (-std::pow ((u - 0.38) / 0.16, 2.0));

    const auto ix = static_cast<int> (std::floor (x)), iy = static_cast<int> (std::floor (y));
    const auto flake = PictureTools::hash (ix, iy, 11u);
    const auto sparkle = flake > 0.965f ? std::pow (PictureTools::hash (ix, iy, 12u), 3.0) * 0.22 : 0.0;
    const auto grain = (PictureTools::hash (ix, iy, 13u) - 0.5) * 0.02 + (PictureTools::valueNoise (x / 3.0, y / 3.0, 14u) - 0.5) * 0.03;
    const auto edgeShine = 0.55 * PictureTools::specular (nx, ny, 1.0, 30.0);

    const auto r = baseR * lit + reflection + sparkle + grain + edgeShine;
    const auto g = baseG * lit + reflection * 0.55 + sparkle * 0.5 + grain * 0.3 + edgeShine * 0.75;
    const auto b = baseB * lit + reflection * 0.5 + sparkle * 0.35 + grain * 0.3 + edgeShine * 0.7;
    return { clamp01 (r), clamp01 (g), clamp01 (b), 1.0f };
}

// A dark recessed collar: the editor lights its value arc here.
Rgba collar (double dx, double dy, double radius)
{
    const auto r = std::hypot (dx, dy);

    if (r > radius + 1.0)
        return {};

    // Flat dark floor, then a narrow machined lip whose top catches the light.
    const auto lip = smoothStep (radius - 4.0, radius - 2.5, r);
    const auto ux = dx / (r + 1.0e-9), uy = dy / (r + 1.0e-9);
    const auto slope = lip * (r < radius - 1.0 ? -1.1 : 1.1);
    const auto nx = ux * slope, ny = uy * slope;
    const auto metal = lip * (0.16 + 0.35 * PictureTools::diffuse (nx, ny, 1.0) + 0.5 * PictureTools::specular (nx, ny, 1.0, 40.0));
    const auto v = (1.0 - lip) * 0.032 + metal
                   + (PictureTools::hash (static_cast<int> (dx * 2.0), static_cast<int> (dy * 2.0), 21u) - 0.5) * 0.008;
    const auto coverage = 1.0 - smoothStep (radius, radius + 1.0, r);
    return { clamp01 (v * 1.05), clamp01 (v), clamp01 (v * 0.98), static_cast<float> (coverage) };
}

// The chrome stomp cap on its threaded bushing.
Rgba stompSwitch (double dx, double dy)
{
    const auto r = std::hypot (dx, dy);

    if (r > switchCap + 6.0)
        return {};

    const auto ux = dx / (r + 1.0e-9), uy = dy / (r + 1.0e-9);

    if (r > switchCap)
    {
        // Dark threaded bushing just around the cap.
        const auto thread = 0.5 + 0.5 * std::sin (r * 2.0 * 3.14159265 / 1.6);
        const auto v = 0.05 + 0.06 * thread * PictureTools::diffuse (ux * 0.6, uy * 0.6, 1.0);
        return { clamp01 (v), clamp01 (v), clamp01 (v), 1.0f };
    }

    // Polished dome: a bright highlight towards the light, the red lid mirrored low down.
    const auto tilt = 1.4 * std::pow (r / switchCap, 1.6);
    const auto nx = ux * tilt, ny = uy * tilt;
    const auto body = 0.16 + 0.5 * PictureTools::diffuse (nx, ny, 1.0);
    const auto shine = 1.1 * PictureTools::specular (nx, ny, 1.0, 45.0) + 0.25 * PictureTools::specular (nx, ny, 1.0, 5.0);
    const auto lid = smoothStep (0.3, 1.0, uy * tilt) * 0.22;
    const auto rim = smoothStep (switchCap - 1.5, switchCap, r) * 0.6;
    const auto k = 1.0 - rim;
    return { clamp01 ((body + shine + lid) * k), clamp01 ((body * 0.98 + shine + lid * 0.2) * k),
             clamp01 ((body * 0.97 + shine + lid * 0.18) * k), 1.0f };
}

// A countersunk cross-head screw.
Rgba screw (double dx, double dy, double radius)
{
    const auto r = std::hypot (dx, dy);

    if (r > radius + 2.5)
        return {};

    if (r > radius)
        return { 0.0f, 0.0f, 0.0f, static_cast<float> (0.5 * (1.0 - (r - radius) / 2.5)) };

    const auto tilt = 0.9 * std::pow (r / radius, 2.0);
    auto v = 0.25 + 0.55 * PictureTools::diffuse (dx / (r + 1e-9) * tilt, dy / (r + 1e-9) * tilt, 1.0)
             + 0.4 * PictureTools::specular (dx / (r + 1e-9) * tilt, dy / (r + 1e-9) * tilt, 1.0, 40.0);
    const auto slot = radius * 0.14;

    if ((std::abs (dx) < slot || std::abs (dy) < slot) && r < radius * 0.72)
        v *= 0.25;

    return { clamp01 (v * 0.98), clamp01 (v * 0.95), clamp01 (v * 0.93), 1.0f };
}

void drawWedge (juce::Graphics& g, double x, double topOfBox)
{
    juce::Path wedge;
    const auto baseY = static_cast<float> (topOfBox - 5.0);
    const auto fx = static_cast<float> (x);
    wedge.addTriangle (fx - 10.0f, baseY, fx + 10.0f, baseY, fx, baseY - 15.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillPath (wedge, juce::AffineTransform::translation (0.8f, 1.5f));
    g.setColour (juce::Colour (0xffe9e4de));
    g.fillPath (wedge);
}
} // namespace

bool writeBackgroundPicture (const juce::File& folder)
{
    juce::Image image (juce::Image::RGB, width, height, true);

    PictureTools::shade (image, image.getBounds(), 1, backdrop);

    const auto enclosureArea = enclosure.toNearestInt().expanded (48);
    PictureTools::shade (image, enclosureArea, 1, enclosureShadow);
    PictureTools::shade (image, enclosure.toNearestInt().expanded (2), 2, enclosureSurface);

    juce::Graphics g (image);
    const juce::Colour cream (0xffe9e4de);

    // Printed frame and logo.
    g.setColour (cream.withAlpha (0.55f));
    g.drawRoundedRectangle (enclosure.reduced (30.0).toFloat(), 34.0f, 2.5f);

    auto logoFont = PictureTools::dejaVu (156.0f, true).withExtraKerningFactor (0.08f);
    PictureTools::drawPrintedText (g, "QUELLAR", { 40.0f, 860.0f, 960.0f, 170.0f }, logoFont, cream);

    g.setColour (cream.withAlpha (0.8f));
    g.fillRect (190.0f, 1040.0f, 660.0f, 3.0f);
    PictureTools::drawPrintedText (g, "HIGH  GAIN  DISTORTION", { 40.0f, 1052.0f, 960.0f, 50.0f },
                                   PictureTools::dejaVu (38.0f, true).withExtraKerningFactor (0.22f), cream);

    // Knob names above the bodies, each with its wedge.
    for (const auto& knob : bigKnobs)
    {
        PictureTools::drawPrintedText (g, knob.name, { static_cast<float> (knob.x - 100.0), static_cast<float> (knob.y - 146.0), 200.0f, 44.0f },
                                       PictureTools::dejaVu (30.0f, true).withExtraKerningFactor (0.1f), cream);
        drawWedge (g, knob.x, knob.y - 82.0);
    }

    // Collars, knob bodies, the stomp switch and the lid's screws, shaded per pixel.
    for (const auto& knob : bigKnobs)
    {
        const auto area = juce::Rectangle<double> (knob.x - knobCollar - 2.0, knob.y - knobCollar - 2.0, 2.0 * knobCollar + 4.0, 2.0 * knobCollar + 4.0).toNearestInt();
        PictureTools::shade (image, area, 3, [&knob] (double x, double y) { return collar (x - knob.x, y - knob.y, knobCollar); });
        PictureTools::shade (image, area, 3, [&knob] (double x, double y)
        {
            const auto dx = x - knob.x, dy = y - knob.y;
            return std::hypot (dx, dy) < knobRing + 10.0 ? PictureTools::knobBody (dx, dy, knobFace, knobRing) : Rgba {};
        });
    }

    const auto switchArea = juce::Rectangle<double> (switchX - switchSurround - 2.0, switchY - switchSurround - 2.0, 2.0 * switchSurround + 4.0, 2.0 * switchSurround + 4.0).toNearestInt();
    PictureTools::shade (image, switchArea, 3, [] (double x, double y) { return collar (x - switchX, y - switchY, switchSurround); });
    PictureTools::shade (image, switchArea, 3, [] (double x, double y) { return stompSwitch (x - switchX, y - switchY); });

    for (const auto corner : { juce::Point<double> (enclosure.getX() + 62.0, enclosure.getY() + 62.0),
                               juce::Point<double> (enclosure.getRight() - 62.0, enclosure.getY() + 62.0),
                               juce::Point<double> (enclosure.getX() + 62.0, enclosure.getBottom() - 62.0),
                               juce::Point<double> (enclosure.getRight() - 62.0, enclosure.getBottom() - 62.0) })
    {
        const auto area = juce::Rectangle<double> (corner.x - 16.0, corner.y - 16.0, 32.0, 32.0).toNearestInt();
        PictureTools::shade (image, area, 3, [corner] (double x, double y) { return screw (x - corner.x, y - corner.y, 12.0); });
    }

    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    juce::MemoryOutputStream out;

    if (! jpeg.writeImageToStream (image, out))
        return false;

    return folder.getChildFile ("Varnok_Background.jpg").replaceWithData (out.getData(), out.getDataSize());
}
