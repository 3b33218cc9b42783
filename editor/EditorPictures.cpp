/*
 * Each getter decodes its embedded picture once, into a function-local static, so every later call
 * returns that same image.
 */
#include "editor/EditorPictures.h"

#include "resources/EmbeddedResources.h"

juce::Image EditorPictures::background()
{
    // A failed decode is kept as well: later calls return the same invalid image without trying
    // again.
    static const auto picture = juce::ImageFileFormat::loadFrom (EmbeddedData::Varnok_Background_jpg,
                                                                 static_cast<size_t> (EmbeddedData::Varnok_Background_jpgSize));
    return picture;
}

juce::Image EditorPictures::knob()
{
    static const auto picture = juce::ImageFileFormat::loadFrom (EmbeddedData::Varnok_Knob_png,
                                                                 static_cast<size_t> (EmbeddedData::Varnok_Knob_pngSize));
    return picture;
}
