#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/cabinet/CabinetConvolver.h"

#include <atomic>

// Feeds the cabinet convolution with impulse responses: a built-in cabinet or the user's file.
// The message thread reads, checks and decodes a response and hands it to the convolution's
// builder, which never opens a file itself.
class CabinetLoader
{
public:
    static constexpr int externalIndex = 11;

    explicit CabinetLoader (CabinetConvolver& convolver);
    ~CabinetLoader();

    //==============================================================================
    // Message thread.

    // A built-in cabinet (the external index gives the first one) for the convolution to build
    // at the first preparation. Leaves the cabinet to be loaded.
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
    // Any thread.

    // A response for the active cabinet has been handed to the convolution: the chain convolves
    // once its engine is built, rather than running its fallback filters.
    bool isReady() const noexcept { return ready.load(); }

private:
    using Response = CabinetConvolver::Response;

    void publish (Response&& response);
    bool loadExternal (const juce::File& file, bool restored);
    void refuse (const juce::String& message, bool evenIfRepeated);

    CabinetConvolver& convolver;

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
