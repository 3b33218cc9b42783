#include <gtest/gtest.h>

#include <cmath>

#include "processor/CabinetLoader.h"
#include "tests/CabinetResponses.h"
#include "tests/TestHome.h"
#include "tests/TestWaveFile.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The loader with the engine it feeds; the test plays both threads in turn.
class CabinetLoaderTest : public ::testing::Test
{
protected:
    CabinetLoaderTest()
    {
        prepareEngine();
    }

    // Audio stopped: the engine runs its queued loads and installs the newest response.
    void prepareEngine()
    {
        engine.prepare ({ rate, static_cast<juce::uint32> (blockSize), 1 });
    }

    std::vector<float> installedResponse (int length = 4096)
    {
        return measureInstalledResponse (engine, blockSize, length);
    }

    bool holdsCabinet (int index) { return responseSimilarity (installedResponse(), decodeCabinetResponse (index)) > 0.999; }

    ScopedTestHome home;
    juce::dsp::Convolution engine;
    CabinetLoader loader { engine };
};
} // namespace

TEST_F (CabinetLoaderTest, TheEngineGetsNothingUntilTheAudioSideHandsItOver)
{
    loader.preload (2);
    loader.handOver();
    prepareEngine();
    ASSERT_TRUE (holdsCabinet (2));

    // The message thread's work alone never reaches the engine, whose queue takes one producer.
    loader.update (7);
    EXPECT_TRUE (loader.isReady());
    prepareEngine();
    EXPECT_TRUE (holdsCabinet (2));

    loader.handOver();
    prepareEngine();
    EXPECT_TRUE (holdsCabinet (7));

    // Nothing waiting: nothing changes.
    loader.handOver();
    prepareEngine();
    EXPECT_TRUE (holdsCabinet (7));
}

TEST_F (CabinetLoaderTest, OfResponsesPreparedBetweenTwoBlocksTheNewestIsHandedOver)
{
    const auto file = home.getFolder().getChildFile ("room.wav");
    ASSERT_TRUE (writeTestWave (file));

    loader.update (3);
    loader.update (9);
    loader.handOver();
    prepareEngine();
    EXPECT_TRUE (holdsCabinet (9));

    // The user's file, replaced by a built-in cabinet before the audio thread took it.
    ASSERT_TRUE (loader.choose (file));
    loader.update (CabinetLoader::externalIndex);
    EXPECT_EQ (loader.getLoadedPath(), file);
    loader.update (4);
    loader.handOver();
    prepareEngine();
    EXPECT_TRUE (holdsCabinet (4));
}
