#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

#include "tests/Headless.h"
#include "tests/TestHome.h"

namespace
{
// The framework reports assertion failures through the logger when assertions are logged;
// each one fails the running test.
class AssertionFailingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    // No test may read or write the real user's files.
    static TestHome home;
    home.activate();
    stayHeadlessUnlessGivenADisplay();

    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
