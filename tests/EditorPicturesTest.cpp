#include <gtest/gtest.h>

#include "editor/EditorPictures.h"
#include "editor/VarnokAudioProcessorEditor.h"
#include "resources/EmbeddedResources.h"
#include "tests/TestHome.h"

// Pictures left in the framework's image cache keep its timer running after the window closed,
// and a host that unloads the module then deletes that timer off the message thread. The editor
// keeps its pictures itself: decoded once, shared by every window, never in the cache.
TEST (EditorPictures, DecodedOnceAndKeptOutsideTheImageCache)
{
    ScopedTestHome home;
    VarnokAudioProcessor processor;

    for (int window = 0; window < 2; ++window)
    {
        auto* editor = processor.createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        processor.editorBeingDeleted (editor);
        delete editor;
    }

    for (const auto* data : { EmbeddedData::Varnok_Background_jpg, EmbeddedData::Varnok_Knob_png })
        EXPECT_FALSE (juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) data).isValid());

    EXPECT_TRUE (EditorPictures::background().isValid());
    EXPECT_TRUE (EditorPictures::knob().isValid());
    EXPECT_EQ (EditorPictures::background().getPixelData(), EditorPictures::background().getPixelData());
    EXPECT_EQ (EditorPictures::knob().getPixelData(), EditorPictures::knob().getPixelData());
}
