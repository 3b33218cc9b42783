#include <gtest/gtest.h>

#include <cmath>

#include "processor/cabinet/CabinetLoader.h"
#include "tests/CabinetResponses.h"
#include "tests/TestHome.h"
#include "tests/TestWaveFile.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The loader with the convolution it feeds; the test plays the audio thread's part itself.
class CabinetLoaderTest : public ::testing::Test
{
protected:
    CabinetLoaderTest()
    {
        convolution.prepare (rate, blockSize);
    }

    bool holdsCabinet (int index)
    {
        auto* engine = awaitEngine (convolution, blockSize);
        return engine != nullptr && responseSimilarity (measureInstalledResponse (*engine, blockSize), decodeCabinetResponse (index)) > 0.999;
    }

    ScopedTestHome home;
    CabinetConvolver convolution;
    CabinetLoader loader { convolution };
};
} // namespace

TEST_F (CabinetLoaderTest, TheConvolutionBuildsWhatTheLoaderHandsItAtTheSessionsRate)
{
    loader.preload (2);
    EXPECT_TRUE (holdsCabinet (2));

    loader.update (7);
    EXPECT_TRUE (loader.isReady());
    EXPECT_TRUE (holdsCabinet (7));
    const auto lengthAt48k = convolution.getInstalledResponseLength();

    // A new rate: the same response, built again.
    convolution.prepare (96000.0, blockSize);
    EXPECT_EQ (convolution.getNewestEngine(), nullptr);
    auto* engine = awaitEngine (convolution, blockSize);
    ASSERT_NE (engine, nullptr);
    EXPECT_NEAR (engine->getResponseLength(), 2 * lengthAt48k, 2);
}

TEST_F (CabinetLoaderTest, OfResponsesRequestedInQuickSuccessionTheNewestIsBuilt)
{
    const auto file = home.getFolder().getChildFile ("room.wav");
    ASSERT_TRUE (writeTestWave (file));

    loader.update (3);
    loader.update (9);
    EXPECT_TRUE (holdsCabinet (9));

    // The user's file, replaced by a built-in cabinet before its engine was taken.
    ASSERT_TRUE (loader.choose (file));
    loader.update (CabinetLoader::externalIndex);
    EXPECT_EQ (loader.getLoadedPath(), file);
    loader.update (4);
    EXPECT_TRUE (holdsCabinet (4));
}
