/*
 * Checks the two embedded pictures both as raw bytes and as decoded pixels. The background must be
 * a baseline JPEG with a JFIF header and a set size, dark wherever the editor draws its own
 * controls. The knob must be a 160-pixel RGBA PNG holding only header, data and end chunks, opaque
 * in the middle and transparent outside its circle. Small helpers read big-endian fields and
 * average the brightness over a rectangle.
 */
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>

#include "resources/EmbeddedResources.h"

namespace
{
const auto* bytesOf (const char* data) { return reinterpret_cast<const std::uint8_t*> (data); }

int bigEndian16 (const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

std::uint32_t bigEndian32 (const std::uint8_t* p)
{
    return (static_cast<std::uint32_t> (p[0]) << 24) | (static_cast<std::uint32_t> (p[1]) << 16)
           | (static_cast<std::uint32_t> (p[2]) << 8) | p[3];
}

float meanLuminance (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();

    // The loop samples every second pixel in each direction and divides by the sample count: the
    // 964 by 1220 backdrop region gives 482 × 610 samples.
    return static_cast<float> (sum / ((area.getWidth() / 2) * (area.getHeight() / 2)));
}
} // namespace

TEST (EmbeddedPictures, BackgroundIsABaselineJfifJpegOfTheDesignSpace)
{
    const auto* p = bytesOf (EmbeddedData::Varnok_Background_jpg);
    const auto size = EmbeddedData::Varnok_Background_jpgSize;
    ASSERT_GT (size, 1000);

    // By the JPEG standard the file opens with the start-of-image marker, and JFIF files follow it
    // with an APP0 segment whose identifier comes after its two length bytes, at offset 6.
    ASSERT_EQ (bigEndian16 (p), 0xffd8);
    ASSERT_EQ (bigEndian16 (p + 2), 0xffe0);
    EXPECT_EQ (std::memcmp (p + 6, "JFIF\0", 5), 0);

    // Walk the segments to the frame header: it must be baseline (SOF0), not progressive.
    int frameMarker = -1, pos = 2;

    while (pos + 4 <= size && frameMarker < 0)
    {
        ASSERT_EQ (p[pos], 0xff);
        const auto marker = p[pos + 1];

        // Codes 0xc0 to 0xcf are frame headers except the three excluded ones, so the first match
        // is the frame; its fields follow the two marker bytes and the two length bytes.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
        {
            frameMarker = marker;
            EXPECT_EQ (p[pos + 4], 8);                      // sample precision
            EXPECT_EQ (bigEndian16 (p + pos + 5), 1646);     // height
            EXPECT_EQ (bigEndian16 (p + pos + 7), 2048);     // width
            EXPECT_EQ (p[pos + 9], 3);                       // components
        }

        // A segment's length counts its own two length bytes but not the marker, hence the extra
        // 2.
        pos += 2 + bigEndian16 (p + pos + 2);
    }

    EXPECT_EQ (frameMarker, 0xc0);

    const auto image = juce::ImageFileFormat::loadFrom (EmbeddedData::Varnok_Background_jpg, static_cast<size_t> (size));
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 2048);
    ASSERT_EQ (image.getHeight(), 1646);

    // The editor's plates and controls lie on a plain dark backdrop; the pedal is painted.
    EXPECT_LT (meanLuminance (image, { 1054, 140, 964, 1220 }), 0.12f);
    EXPECT_LT (meanLuminance (image, { 14, 12, 2020, 88 }), 0.12f);
    EXPECT_GT (meanLuminance (image, { 100, 780, 840, 400 }), 0.2f);

    // Each big knob is a dark body in a dark collar, where the editor draws pointer and arc.
    const juce::Point<int> knobCentres[] = { { 200, 420 }, { 410, 420 }, { 616, 420 }, { 824, 422 },
                                             { 288, 668 }, { 512, 668 }, { 734, 670 } };

    for (const auto c : knobCentres)
    {
        SCOPED_TRACE (c.toString());
        // The 80-pixel square reaches 40 pixels either side of the centre, so the points 79 pixels
        // away lie outside it, in the collar.
        EXPECT_LT (meanLuminance (image, juce::Rectangle<int> (c.x - 40, c.y - 40, 80, 80)), 0.25f);
        EXPECT_LT (image.getPixelAt (c.x + 79, c.y).getPerceivedBrightness(), 0.15f);
        EXPECT_LT (image.getPixelAt (c.x, c.y + 79).getPerceivedBrightness(), 0.15f);
    }

    // Dark surround of the footswitch where the editor draws its light ring.
    for (const auto radius : { 56, 61, 66 })
        EXPECT_LT (image.getPixelAt (510 - radius, 1355).getPerceivedBrightness(), 0.15f) << radius;
}

TEST (EmbeddedPictures, KnobIsA160PixelRgbaPngWithOnlyTheEssentialChunks)
{
    const auto* p = bytesOf (EmbeddedData::Varnok_Knob_png);
    const auto size = static_cast<size_t> (EmbeddedData::Varnok_Knob_pngSize);
    ASSERT_GT (size, 33u);
    ASSERT_EQ (std::memcmp (p, "\x89PNG\r\n\x1a\n", 8), 0);

    juce::StringArray chunks;

    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte checksum, so the next
    // chunk starts length + 12 bytes on.
    for (size_t pos = 8; pos + 12 <= size;)
    {
        const auto length = bigEndian32 (p + pos);
        const juce::String type (reinterpret_cast<const char*> (p + pos + 4), 4);

        if (type == "IHDR")
        {
            EXPECT_EQ (length, 13u);
            EXPECT_EQ (bigEndian32 (p + pos + 8), 160u);
            EXPECT_EQ (bigEndian32 (p + pos + 12), 160u);
            EXPECT_EQ (p[pos + 16], 8);  // bits per channel
            EXPECT_EQ (p[pos + 17], 6);  // RGBA
            EXPECT_EQ (p[pos + 20], 0);  // not interlaced
        }

        // Repeated neighbours are merged, so several data chunks in a row still read as a single
        // IDAT.
        if (chunks.isEmpty() || chunks[chunks.size() - 1] != type)
            chunks.add (type);

        pos += length + 12;
    }

    EXPECT_EQ (chunks.joinIntoString (" "), "IHDR IDAT IEND");

    const auto image = juce::ImageFileFormat::loadFrom (EmbeddedData::Varnok_Knob_png, size);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 160);
    ASSERT_TRUE (image.hasAlphaChannel());

    // Opaque dark face, metal ring, transparent beyond where the editor's arc runs.
    EXPECT_EQ (image.getPixelAt (80, 80).getAlpha(), 255);
    EXPECT_LT (image.getPixelAt (80, 80).getPerceivedBrightness(), 0.25f);
    EXPECT_EQ (image.getPixelAt (80 - 71, 80).getAlpha(), 255);
    EXPECT_GT (image.getPixelAt (80 - 71, 80).getPerceivedBrightness(), image.getPixelAt (80 - 40, 80).getPerceivedBrightness());

    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
        {
            // Measured from pixel centres, any pixel outside a circle of radius 79.5 must be fully
            // transparent; corner pixel (0, 0) lies about 112 from the centre.
            if (std::hypot (x + 0.5 - 80.0, y + 0.5 - 80.0) > 79.5)
            {
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
            }
        }
}
