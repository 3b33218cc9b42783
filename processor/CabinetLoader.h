#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Feeds the cabinet convolution with impulse responses: a built-in cabinet or the user's file.
// The message thread reads, checks and decodes a response; the audio thread (or the
// preparation, while audio is stopped) hands it to the engine. The engine's command queue takes
// one producer only, so nothing but handOver ever calls into it.
class CabinetLoader
{
public:
    static constexpr int externalIndex = 11;

    explicit CabinetLoader (juce::dsp::Convolution& engine);
    ~CabinetLoader();

    //==============================================================================
    // Message thread.

    // A built-in cabinet (the external index gives the first one) for the preparation to install,
    // so the engine never passes the bare drive through. Leaves the cabinet to be loaded.
    void preload (int index);

    // The timer's work: when the active cabinet (0 to 10 built in, 11 the user's file) or the
    // file's path changed since the last call, its response goes to the audio thread.
    void update (int index);

    // A file the user chose: read and checked. On success it becomes the external path and the
    // next update loads it; otherwise nothing changes but the refusal.
    bool choose (const juce::File& file);

    // The external file's name while it is the loaded one, else empty.
    juce::String getFileName() const;

    // Why the newest impulse response that could not be used was refused, in a line for the
    // user; empty once a response loaded since. The serial grows with each new refusal.
    struct Refusal
    {
        int serial = 0;
        juce::String message;
    };

    Refusal getRefusal() const;

    juce::File getLoadedPath() const { return loadedPath; }

    //==============================================================================
    // Any thread but the audio thread (a host may restore or save state on one of its own).

    // The path text of a state: a relative one is kept but never loads. Reloads at the next update.
    void restorePath (const juce::String& pathText);
    void forget();
    void reload() { loadedIndex = -1; }

    juce::File getPath() const;
    void setPath (const juce::File& file);
    bool isPathRelative() const { return pathIsRelative.load(); }

    int getLoadedIndex() const { return loadedIndex.load(); }
    void setLoadedIndex (int index) { loadedIndex = index; }

    //==============================================================================
    // Audio thread, or the preparation while audio is stopped.

    // Gives the engine a response the message thread has prepared, if there is one. Allocates
    // nothing, frees nothing and never waits: the engine takes the buffer itself and frees it on
    // its own loader thread.
    void handOver() noexcept;

    // A response for the active cabinet has been handed over (or is on its way): the chain
    // convolves rather than running its fallback filters.
    bool isReady() const noexcept { return ready.load(); }

private:
    struct Response
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    void publish (Response&& response);
    bool loadExternal (const juce::File& file, bool restored);
    void refuse (const juce::String& message, bool evenIfRepeated);

    juce::dsp::Convolution& engine;

    // The single slot between the message thread and the audio thread. Only the owner of the
    // state touches the response: the message thread while empty, the audio thread while taking.
    enum SlotState : int { slotEmpty, slotFull, slotTaking };
    std::atomic<int> slotState { slotEmpty };
    Response slot;

    std::atomic<bool> ready { false };
    std::atomic<int> loadedIndex { -1 };

    juce::CriticalSection pathLock;
    juce::File path;
    std::atomic<bool> pathIsRelative { false };
    std::atomic<bool> pathRestored { false };

    // Message thread only.
    juce::File loadedPath;
    juce::File rejectedPath;   // a file that failed is not read again until it changes
    juce::Time rejectedModified;
    juce::int64 rejectedSize = -1;
    Refusal refusal;

    JUCE_DECLARE_NON_COPYABLE (CabinetLoader)
};
