#include "tools/resource-generator/KnobPicture.h"

#include "tools/resource-generator/PictureTools.h"

#include <cmath>

// The small knobs' body: a dark face out to 66 px (the pointer is drawn over it), a metal ring
// out to 76 px, its shadow to 78 px and nothing beyond 79 px, where the value arc runs.
bool writeKnobPicture (const juce::File& folder)
{
    juce::Image image (juce::Image::ARGB, 160, 160, true);

    PictureTools::shade (image, image.getBounds(), 4, [] (double x, double y)
    {
        const auto dx = x - 80.0, dy = y - 80.0;
        auto c = PictureTools::knobBody (dx, dy, 66.0, 76.0);
        c.a *= static_cast<float> (1.0 - PictureTools::smoothStep (77.5, 79.0, std::sqrt (dx * dx + dy * dy)));
        return c;
    });

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return false;

    const auto cleaned = PictureTools::keepEssentialPngChunks (png.getMemoryBlock());
    return folder.getChildFile ("Varnok_Knob.png").replaceWithData (cleaned.getData(), cleaned.getSize());
}
