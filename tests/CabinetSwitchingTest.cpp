/*
 * Tests how the processor chooses and installs cabinet responses: built-in cabinets picked by
 * cabModel, cleanCabModel and cleanOn, external WAV files set directly or through saved state, and
 * files that cannot serve as a cabinet. Every fixture prepares a processor at 48 kHz with
 * 256-sample blocks and waits until the engine for the newest response reaches the audio thread.
 * Calls to timerCallback stand in for the message thread's tick that loads the chosen cabinet. The
 * checks then measure the installed response with an impulse and compare it with the decoded
 * built-in block, or find the pitch of a decaying tone. The bad-file table drives one test that
 * builds each broken path in a folder of its own.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#include "processor/VarnokAudioProcessor.h"
#include "tests/CabinetResponses.h"
#include "tests/TestHome.h"
#include "tests/TestWaveFile.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

namespace
{
using Access = VarnokAudioProcessorTestAccess;

constexpr double sessionRate = 48000.0;
constexpr int blockSize = 256;

// ASSERT_TRUE returns only from this helper, so a failed write marks the test failed but the
// caller goes on.
void writeWav (const juce::File& file, double rate, const std::vector<float>& samples)
{
    ASSERT_TRUE (writeWave (file, rate, samples));
}

// A small room-like response: a decaying tone, so its pitch shows whether the rate was honoured.
std::vector<float> decayingTone (double rate, double hz, int length)
{
    std::vector<float> samples (static_cast<size_t> (length));

    // Each sample is 0.8 exp (-i / (0.01 rate)) sin (2 pi hz i / rate), so the envelope falls by a
    // factor of e every 10 ms: at 48 kHz, sample 480 is down to about 0.29.
    for (int i = 0; i < length; ++i)
        samples[static_cast<size_t> (i)] = static_cast<float> (0.8 * std::exp (-i / (0.01 * rate)) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return samples;
}

// The frequency of the strongest component of a signal, by a direct scan.
double dominantFrequency (const std::vector<float>& x, double rate)
{
    // The scan covers only 700 to 1300 Hz in 2 Hz steps, which spans the 900, 1000 and 1100 Hz
    // tones the tests write. The result is always a grid point, and the start at -1 makes the
    // first step win even for silence.
    double bestHz = 0.0, bestPower = -1.0;

    for (double hz = 700.0; hz <= 1300.0; hz += 2.0)
    {
        double re = 0.0, im = 0.0;

        // Correlating with a cosine and a sine at hz gives re² + im², the power at that frequency
        // whatever the tone's phase.
        for (size_t i = 0; i < x.size(); ++i)
        {
            re += x[i] * std::cos (2.0 * juce::MathConstants<double>::pi * hz * static_cast<double> (i) / rate);
            im += x[i] * std::sin (2.0 * juce::MathConstants<double>::pi * hz * static_cast<double> (i) / rate);
        }

        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            bestHz = hz;
        }
    }

    return bestHz;
}

class CabinetSwitching : public ::testing::Test
{
protected:
    // Waiting for the engine here means every test starts from an engine built for the active
    // response rather than from an empty one.
    CabinetSwitching()
    {
        processor.setPlayConfigDetails (2, 2, sessionRate, blockSize);
        processor.prepareToPlay (sessionRate, blockSize);
        prepareConvolution();
    }

    void setRaw (const char* id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The raw value is the unnormalised parameter, so cabinet indices compare directly as 0 to 11.
    float raw (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

    // A minimal state holding only irPath and a single cabModel entry, as a preset or saved
    // session might bring it.
    void applyState (const juce::String& irPath, int cabModel)
    {
        juce::XmlElement xml ("PARAMETERS");
        xml.setAttribute ("irPath", irPath);
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", "cabModel");
        child->setAttribute ("value", cabModel);
        processor.applyStateXml (xml);
    }

    // Waits for the engine of the newest response, as the audio thread takes it.
    void prepareConvolution()
    {
        ASSERT_NE (Access::awaitCabinet (processor), nullptr) << "the engine was never built";
    }

    int installedLength() { return Access::convolution (processor).getInstalledResponseLength(); }

    // With no engine the result is all zeros, which responseSimilarity scores 0, so similarity
    // checks fail instead of dereferencing null.
    std::vector<float> installedResponse (int length = 4096)
    {
        auto* engine = Access::awaitCabinet (processor);
        return engine != nullptr ? measureInstalledResponse (*engine, blockSize, length) : std::vector<float> (static_cast<size_t> (length));
    }

    ScopedTestHome home;
    VarnokAudioProcessor processor;
};
} // namespace

TEST_F (CabinetSwitching, TheEngineHoldsACabinetFromThePreparationOn)
{
    // Before the first tick the chain runs its fallback filters, and the engine it would switch
    // to already convolves with the active cabinet rather than passing the drive through.
    EXPECT_FALSE (Access::irReady (processor));
    EXPECT_EQ (Access::loadedCabIndex (processor), -1);
    EXPECT_GT (installedLength(), 1000);
    // The similarity allows shifts of up to 8 samples, so a small latency in the engine does not
    // lower the score.
    EXPECT_GT (responseSimilarity (installedResponse(), decodeCabinetResponse (0)), 0.999);
}

TEST_F (CabinetSwitching, TheTimerLoadsTheActiveCabinetAndFollowsTheCleanChannel)
{
    // expected is cleanCabModel when cleanOn is 1 and cabModel otherwise.
    struct Step { float cleanOn, cabModel, cleanCabModel; int expected; };
    const Step steps[] = {
        { 0, 3, 7, 3 },  // the drive channel's cabinet
        { 1, 3, 7, 7 },  // clean on: its own cabinet
        { 1, 3, 8, 8 },
        { 0, 3, 8, 3 },  // clean off again
        { 0, 10, 8, 10 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.expected);
        setRaw ("cleanOn", step.cleanOn);
        setRaw ("cabModel", step.cabModel);
        setRaw ("cleanCabModel", step.cleanCabModel);
        // irReady and loadedCabIndex are checked straight after the tick, before the engine is
        // awaited: the tick itself records the chosen cabinet.
        processor.timerCallback();

        EXPECT_TRUE (Access::irReady (processor));
        EXPECT_EQ (Access::loadedCabIndex (processor), step.expected);
        prepareConvolution();
        EXPECT_GT (responseSimilarity (installedResponse(), decodeCabinetResponse (step.expected)), 0.999);
    }
}

TEST_F (CabinetSwitching, AnExternalFileAtAnotherRateIsResampledForTheSession)
{
    const auto file = home.getFolder().getChildFile ("My Cab.wav");
    // 2205 samples at 44.1 kHz last 50 ms. Resampled to 48 kHz they become 2205 × 48000 / 44100 =
    // 2400 samples, which installedLength checks within 40.
    writeWav (file, 44100.0, decayingTone (44100.0, 1000.0, 2205));

    processor.setExternalIr (file);

    // With the clean channel as it starts, the file takes cabModel at index 11, just past the
    // eleven built-in blocks, and cleanCabModel keeps 7.
    EXPECT_FLOAT_EQ (raw ("cabModel"), 11.0f);
    EXPECT_FLOAT_EQ (raw ("cleanCabModel"), 7.0f);
    EXPECT_TRUE (Access::irReady (processor));
    EXPECT_EQ (Access::loadedExternalIrPath (processor), file);
    EXPECT_EQ (processor.getExternalIrFileName(), "My Cab.wav");

    prepareConvolution();
    EXPECT_NEAR (installedLength(), 2400, 40);
    // Played without conversion, the 1 kHz tone would sound at 1000 × 44100 / 48000 ≈ 919 Hz, far
    // outside the 10 Hz tolerance.
    EXPECT_NEAR (dominantFrequency (installedResponse (2048), sessionRate), 1000.0, 10.0);
}

TEST_F (CabinetSwitching, WithTheCleanChannelOnAChosenFileBecomesTheCleanCabinet)
{
    const auto file = home.getFolder().getChildFile ("clean.wav");
    writeWav (file, 48000.0, decayingTone (48000.0, 1000.0, 2000));
    setRaw ("cleanOn", 1.0f);

    processor.setExternalIr (file);

    // With the clean channel on, the file goes to cleanCabModel and cabModel keeps 0.
    // loadedCabIndex 11 shows the clean channel's choice is the one loaded.
    EXPECT_FLOAT_EQ (raw ("cleanCabModel"), 11.0f);
    EXPECT_FLOAT_EQ (raw ("cabModel"), 0.0f);
    EXPECT_EQ (Access::loadedCabIndex (processor), 11);
}

namespace
{
// Each entry builds one kind of broken cabinet inside the given folder and returns the path text,
// which may be relative.
struct BadFile
{
    const char* name;
    std::function<juce::String (const juce::File& folder)> make; // returns the path text to store
};

juce::String writeText (const juce::File& f, const char* text) { f.replaceWithText (text); return f.getFullPathName(); }

// A good wave file cut short: inside its header, or just after the header of its sample data.
juce::String truncatedWave (const juce::File& f, bool keepWholeHeader)
{
    writeWav (f, 48000.0, decayingTone (48000.0, 1000.0, 4000));
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    // The search for the "data" chunk id looks only at the first 200 bytes of the file.
    const auto dataChunk = juce::String (static_cast<const char*> (bytes.getData()), 200).indexOf ("data");
    // Keeping the id plus its 4-byte size (8 bytes) ends the file exactly where the samples would
    // begin. Keeping 30 bytes stops inside the 36 bytes that the RIFF header and the standard
    // 16-byte fmt chunk take.
    f.replaceWithData (bytes.getData(), static_cast<size_t> (keepWholeHeader ? dataChunk + 8 : 30));
    return f.getFullPathName();
}

const BadFile badFiles[] = {
    { "missing", [] (const juce::File& d) { return d.getChildFile ("nothing.wav").getFullPathName(); } },
    { "folder", [] (const juce::File& d) { auto f = d.getChildFile ("folder.wav"); f.createDirectory(); return f.getFullPathName(); } },
    { "text named .wav", [] (const juce::File& d) { return writeText (d.getChildFile ("notes.wav"), "not a sound at all\n"); } },
    { "zero length", [] (const juce::File& d) { auto f = d.getChildFile ("empty.wav"); f.create(); return f.getFullPathName(); } },
    { "wave cut in its header", [] (const juce::File& d) { return truncatedWave (d.getChildFile ("header.wav"), false); } },
    { "wave cut before its samples", [] (const juce::File& d) { return truncatedWave (d.getChildFile ("nodata.wav"), true); } },
    { "silent wave", [] (const juce::File& d)
      {
          auto f = d.getChildFile ("silence.wav");
          writeWav (f, 48000.0, std::vector<float> (4000, 0.0f));
          return f.getFullPathName();
      } },
    { "audio under another name", [] (const juce::File& d)
      {
          auto f = d.getChildFile ("cab.txt");
          writeWav (f, 48000.0, decayingTone (48000.0, 1000.0, 2000));
          return f.getFullPathName();
      } },
    { "relative path", [] (const juce::File& d)
      {
          writeWav (d.getChildFile ("cab.wav"), 48000.0, decayingTone (48000.0, 1000.0, 2000));
          return juce::String ("cab.wav"); // valid in the working folder, but not an absolute path
      } },
   #if ! JUCE_WINDOWS
    { "fifo", [] (const juce::File& d)
      {
          const auto f = d.getChildFile ("pipe.wav");
          // Opening a named pipe for reading blocks until something writes to it, and nothing does
          // here.
          mkfifo (f.getFullPathName().toRawUTF8(), 0600);
          return f.getFullPathName();
      } },
    { "larger than the cap", [] (const juce::File& d)
      {
          const auto f = d.getChildFile ("huge.wav");
          writeWav (f, 48000.0, decayingTone (48000.0, 1000.0, 2000));
          // The file is extended to 65 × 1024 × 1024 = 68,157,440 bytes.
          truncate (f.getFullPathName().toRawUTF8(), 65 * 1024 * 1024); // sparse: only the size grows
          return f.getFullPathName();
      } },
   #endif
};
} // namespace

TEST_F (CabinetSwitching, AFileThatCannotServeAsACabinetGivesTheFallbackFilters)
{
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();

    for (const auto& bad : badFiles)
    {
        SCOPED_TRACE (bad.name);
        const auto folder = home.getFolder().getChildFile (bad.name);
        folder.createDirectory();
        // Each case's own folder becomes the working directory, so the relative "cab.wav" names a
        // real, valid file there.
        folder.setAsCurrentWorkingDirectory();
        const auto pathText = bad.make (folder);

        // Chosen by the user: ignored, as a missing file.
        setRaw ("cabModel", 2.0f);
        // Ticking on built-in cabinet 2 first gives a known state that a refused file must leave
        // unchanged.
        processor.timerCallback();

        // juce::File expects an absolute path, so the relative case is tried only through state.
        if (juce::File::isAbsolutePath (pathText))
        {
            const auto before = Access::externalIrPath (processor);
            processor.setExternalIr (juce::File (pathText));
            EXPECT_FLOAT_EQ (raw ("cabModel"), 2.0f);
            EXPECT_EQ (Access::externalIrPath (processor), before);
        }

        // From a state or preset: the fallback filters, and no name for the label.
        applyState (pathText, 11);
        processor.timerCallback();
        // The second tick gives the same result, so retrying the same path does not make the file
        // load either.
        processor.timerCallback();
        EXPECT_EQ (Access::loadedCabIndex (processor), 11);
        EXPECT_FALSE (Access::irReady (processor));
        EXPECT_EQ (processor.getExternalIrFileName(), "");

        // Saved as it was given, and refused again when that state comes back.
        const auto saved = processor.createStateXml();
        ASSERT_NE (saved, nullptr);
        // The stored irPath is the text exactly as given, whether it is relative, missing or
        // broken.
        EXPECT_EQ (saved->getStringAttribute ("irPath"), pathText);
        processor.applyStateXml (*saved);
        processor.timerCallback();
        EXPECT_FALSE (Access::irReady (processor));

        // The engine still holds a real cabinet for when the chain switches back to it.
        prepareConvolution();
        EXPECT_GT (installedLength(), 1000);
    }

    // Puts back the working directory so the process is not left inside the test home's folders.
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (CabinetSwitching, AFileThatAppearsOrIsMendedAtAFailedPathLoadsAtTheNextTick)
{
    const auto file = home.getFolder().getChildFile ("later.wav");
    writeWav (file, 48000.0, decayingTone (48000.0, 1000.0, 2000));
    processor.setExternalIr (file);
    ASSERT_TRUE (Access::irReady (processor));

    // Away to a built-in cabinet, the file goes, back to the external one: nothing to load.
    setRaw ("cabModel", 4.0f);
    // Moving to built-in cabinet 4 first means the return to 11 has to load the path afresh.
    processor.timerCallback();
    file.deleteFile();
    setRaw ("cabModel", 11.0f);
    processor.timerCallback();
    EXPECT_FALSE (Access::irReady (processor));
    EXPECT_EQ (processor.getExternalIrFileName(), "");

    // Something unusable appears there first, then the real file again.
    file.replaceWithText ("half-copied");
    // While cabModel stays 11 and nothing is loaded, each tick tries the path again: the
    // half-copied text still fails, and the rewritten wave then loads.
    processor.timerCallback();
    EXPECT_FALSE (Access::irReady (processor));

    writeWav (file, 48000.0, decayingTone (48000.0, 1000.0, 2000));
    processor.timerCallback();
    EXPECT_TRUE (Access::irReady (processor));
    EXPECT_EQ (processor.getExternalIrFileName(), "later.wav");
}

#if JUCE_LINUX
TEST_F (CabinetSwitching, PathsThatDifferInCaseAreTwoFiles)
{
    const auto upper = home.getFolder().getChildFile ("Cab.wav");
    const auto lower = home.getFolder().getChildFile ("cab.wav");
    writeWav (upper, 48000.0, decayingTone (48000.0, 900.0, 2000));
    writeWav (lower, 48000.0, decayingTone (48000.0, 1100.0, 2000));

    processor.setExternalIr (upper);
    // Only the stored path changes, by case alone, so the tick must treat it as a new file and
    // reload. The 900 and 1100 Hz tones tell which file is installed.
    Access::setExternalIrPath (processor, lower); // the path alone changes, as a file value
    processor.timerCallback();

    EXPECT_EQ (Access::loadedExternalIrPath (processor).getFullPathName(), lower.getFullPathName());
    prepareConvolution();
    EXPECT_NEAR (dominantFrequency (installedResponse (2048), sessionRate), 1100.0, 10.0);
}
#endif
