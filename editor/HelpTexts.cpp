/*
 * Builds the help texts: an English guide written here, a French guide taken from embedded UTF-8
 * data, and an about text. Both guides go through fillPlatformTokens, which replaces three
 * placeholders. Two of them take the driver hint and the audio paragraph, chosen at compile time
 * by platform and, at run time, by language. The third takes the presets folder written the way
 * the user finds it. The English guide and the about text end with webAddress, and the about text
 * is followed by the notices of the bundled libraries.
 */
#include "editor/HelpTexts.h"

#include "processor/VarnokAudioProcessor.h"
#include "resources/EmbeddedResources.h"

namespace HelpTexts
{
namespace
{
// Everything in the guides that depends on the platform, in both languages. The French texts
// are UTF-8.
struct PlatformPhrases
{
    // A phrase with no trailing newline or full stop: the guide itself ends the sentence with a
    // '.' right after the placeholder.
    const char* driverHint;     // completes "For the lowest latency: ..." in section 1
    // It replaces a placeholder that stands alone between blank lines, so the phrase holds
    // newlines only between its own lines and none at either end.
    const char* audioParagraph; // the paragraph after section 1's steps, whole lines
};

#if JUCE_WINDOWS
 #if JUCE_ASIO
// With the ASIO SDK, the hint points to the interface's ASIO driver, and the paragraph lists
// fallbacks for cards that have no ASIO driver of their own.
const PlatformPhrases englishPhrases {
    "the ASIO driver of your interface",
    "About ASIO:\n"
    "- Any sound card works. For low latency, an audio interface with its own ASIO\n"
    "  driver is recommended.\n"
    "- Without one, use \"Windows Audio\" (preferably\n"
    "  \"Windows Audio (Low Latency Mode)\" or \"Windows Audio (Exclusive Mode)\") or\n"
    "  the free generic driver ASIO4ALL.\n"
    "- In the VST3 plug-in, the host manages the sound card."
};

// The u8 prefix keeps the accented letters as UTF-8 bytes whatever the source file's charset,
// matching the String::fromUTF8 decoding in fillPlatformTokens.
const PlatformPhrases frenchPhrases {
    u8"le pilote ASIO de votre interface",
    u8"À propos d'ASIO :\n"
    u8"- Toutes les cartes son fonctionnent. Pour une faible latence, une interface\n"
    u8"  audio avec son propre pilote ASIO est recommandée.\n"
    u8"- Sans elle, utilisez « Windows Audio » (de préférence\n"
    u8"  « Windows Audio (Low Latency Mode) » ou « Windows Audio (Exclusive Mode) »)\n"
    u8"  ou le pilote générique gratuit ASIO4ALL.\n"
    u8"- Dans le plug-in VST3, c'est le logiciel hôte qui gère la carte son."
};
 #else
// Built without the ASIO SDK: the standalone offers the Windows audio systems only.
const PlatformPhrases englishPhrases {
    "\"Windows Audio (Exclusive Mode)\" or \"Windows Audio (Low Latency Mode)\"",
    "About Windows Audio:\n"
    "- Any sound card works. For the lowest latency, choose\n"
    "  \"Windows Audio (Exclusive Mode)\" or \"Windows Audio (Low Latency Mode)\"; plain\n"
    "  \"Windows Audio\" works with every card, with more latency.\n"
    "- An audio interface with a good driver of its own is recommended for low\n"
    "  latency.\n"
    "- In the VST3 plug-in, the host manages the sound card."
};

// The French counterpart for a build without ASIO; like the English phrases, it names only the
// Windows audio systems.
const PlatformPhrases frenchPhrases {
    u8"« Windows Audio (Exclusive Mode) » ou « Windows Audio (Low Latency Mode) »",
    u8"À propos de Windows Audio :\n"
    u8"- Toutes les cartes son fonctionnent. Pour la latence la plus faible,\n"
    u8"  choisissez « Windows Audio (Exclusive Mode) » ou\n"
    u8"  « Windows Audio (Low Latency Mode) » ; « Windows Audio » seul fonctionne avec\n"
    u8"  toutes les cartes, avec plus de latence.\n"
    u8"- Une interface audio avec un bon pilote est recommandée pour une faible\n"
    u8"  latence.\n"
    u8"- Dans le plug-in VST3, c'est le logiciel hôte qui gère la carte son."
};
 #endif
#else
// Used by every build that is not for Windows: the hint and paragraph speak of ALSA and JACK.
const PlatformPhrases englishPhrases {
    "JACK, or ALSA with the device of your interface itself",
    "About ALSA and JACK:\n"
    "- Any sound card works. The standalone application offers two audio systems,\n"
    "  chosen in the audio settings.\n"
    "- ALSA talks to the sound card directly: choose the device of your interface\n"
    "  itself for the lowest latency. No other program can then use the interface.\n"
    "- JACK (or the JACK service of PipeWire) shares the interface with other audio\n"
    "  programs at low latency: start the JACK server first, then choose \"JACK\" as\n"
    "  the audio system.\n"
    "- An audio interface with a good Linux driver is recommended for low latency.\n"
    "- In the VST3 plug-in, the host manages the sound card."
};

// The French counterpart, sentence for sentence, of the ALSA and JACK phrases above.
const PlatformPhrases frenchPhrases {
    u8"JACK, ou ALSA avec le périphérique de votre interface elle-même",
    u8"À propos d'ALSA et de JACK :\n"
    u8"- Toutes les cartes son fonctionnent. L'application autonome propose deux\n"
    u8"  systèmes audio, à choisir dans les réglages audio.\n"
    u8"- ALSA s'adresse directement à la carte son : choisissez le périphérique de\n"
    u8"  votre interface elle-même pour la latence la plus faible. Aucun autre\n"
    u8"  programme ne peut alors utiliser l'interface.\n"
    u8"- JACK (ou le service JACK de PipeWire) partage l'interface avec les autres\n"
    u8"  programmes audio avec une faible latence : démarrez d'abord le serveur JACK,\n"
    u8"  puis choisissez « JACK » comme système audio.\n"
    u8"- Une interface audio avec un bon pilote Linux est recommandée pour une faible\n"
    u8"  latence.\n"
    u8"- Dans le plug-in VST3, c'est le logiciel hôte qui gère la carte son."
};
#endif

// The presets folder as the user finds it in the file manager.
juce::String presetsFolderForDisplay()
{
#if JUCE_WINDOWS
    // On Windows the text is fixed rather than taken from getUserPresetFolder, and it is written
    // with backslashes as Windows shows paths.
    return "Documents\\Quellar\\Presets";
#else
    // Computed on each call, so the guide names the folder that getUserPresetFolder gives at that
    // moment.
    const auto folder = VarnokAudioProcessor::getUserPresetFolder();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // isAChildOf accepts any depth, so a folder /home/user/Music/Presets under the home folder
    // /home/user is shown as ~/Music/Presets.
    if (folder.isAChildOf (home))
        return "~/" + folder.getRelativePathFrom (home);

    // Outside the home folder, for example on another mount, the full absolute path is shown.
    return folder.getFullPathName();
#endif
}

// The English guide with its three {{...}} placeholders. It ends with "Support and news: " and no
// newline, because getEnglishGuide appends webAddress and the final newline.
const char* const englishGuide = R"guide(QUELLAR V1.0 - USER GUIDE
=========================

Quellar is a high-gain distortion pedal followed by a full amp-and-cab chain:
compressor, clean channel, built-in cabinets, chorus, doubler, reverb and
delay. It runs as a standalone application and as a VST3 plug-in.

1. GETTING STARTED (STANDALONE)
-------------------------------
- Open the audio settings with "Audio settings..." in the MENU (top right), or
  with the "Options" button in the window's title bar, and choose your audio
  interface. For the lowest latency:
  {{AUDIO_DRIVER_HINT}}.
- Select the input your guitar is plugged into and untick "Mute audio input".
- Buffer size: start with 128 or 256 samples. Smaller means less latency,
  larger means more stability.
- In the top bar, choose "Input 1" or "Input 2" to match the input of the
  interface that the guitar is plugged into (Hi-Z input).
- Turn your speakers or headphones down before you play.

{{AUDIO_PARAGRAPH}}

2. THE PEDAL (LEFT)
-------------------
VOLUME       Output level of the whole pedal.
GAIN         Amount of distortion; in Clean mode, from pure clean to light
             breakup.
BASS         Low end, around 120 Hz.
MID          Middle, around 700 Hz; lower it for a scooped tone.
TREBLE       Top end, around 2.8 kHz.
PRESENCE     Presence, around 4.5 kHz.
GATE         Noise gate threshold; fully left turns the gate off.
FOOTSWITCH   Switches the pedal on or off; the red ring is lit when the pedal
             is active.
Tip: double-click a knob to return it to its default value; drag it up or down
to turn it.

3. CAB
------
The cabinet simulation. Switch it off only when you feed a real amplifier or
another cabinet simulator.
- 4x12 Modern: modern, tight and precise; Modern Dark: the same, darker.
- 4x12 Heavy: big lows and massive mids for metal.
- 4x12 Vintage: warm and round, with an old-school character.
- 4x12 British: biting upper mids, the British way.
- 4x12 Oversized: the deepest, with huge lows.
- 4x12 '80s Rock: bright and cutting, eighties rock.
- 4x12 '80s Brown: warm and creamy, the eighties "brown sound".
- 2x12 Open Back: open-back cabinet, lighter in the lows and airier.
- 1x12 Combo: small combo, light lows, direct mids.
- 2x12 Crystal: the brightest, ideal for clean sounds.
LOAD IR... loads your own impulse response (WAV, AIFF or FLAC, mono or stereo,
any sample rate). It is used when "External IR" is selected.

4. CLEAN
--------
The clean channel, with plenty of headroom. The EQ, the effects and the presets
keep working. GAIN sets the breakup and VOLUME the clean level. The clean
channel has its own cabinet (CLEAN CAB), the 2x12 Crystal by default, so
switching channel also switches the cabinet.

5. COMP / SUSTAIN
-----------------
A compressor placed before the distortion.
SUSTAIN      Amount of compression and sustain.
ATTACK       Short is smooth; long lets the pick attack through.
LEVEL        Output level.
BLEND        Mix of the compressed and the dry signal.

6. DOUBLER
----------
Two slightly different takes, one on the left and one on the right, like a
double-tracked recording. WIDTH sets the stereo width.

7. CHORUS
---------
Stereo chorus. RATE is the speed, DEPTH the intensity and LEVEL the amount.

8. REVERB
---------
Natural room reverb. MIX is the level, DECAY the length (0.6 to 7 seconds).

9. DELAY
--------
Warm stereo ping-pong echo. MIX is the level, TIME the delay (60 ms to 1.5 s)
and FEEDBACK the number of repeats. The delay feeds the reverb.

10. OUTPUT
----------
IN shows the guitar level and OUT the level leaving the program. An output
limiter is built in; its LIMIT light is lit while it works. If the light stays
on, lower the Volume knob. If IN is in the red, lower the gain of your
interface.

TUNER
-----
Open it with TUNER in the top bar and play one string at a time. The note, its
octave and the deviation in cents are shown; the note turns green within 2
cents. It works for low tunings too. - and + change the reference pitch (A4 =
430 to 450 Hz). MUTE OUTPUT silences the output while you tune.

11. PRESETS
-----------
Browse the presets with the preset menu or the < and > buttons. Factory presets
are built in and cannot be deleted. SAVE PRESET stores all settings under a
name of your choice in the folder {{PRESETS_FOLDER}}, where you can copy or
share them. DELETE removes the selected user preset. Loading a preset never
changes the guitar input.

12. STARTUP SETTINGS AND RESET
------------------------------
The program starts with all effects off, unless SAVE AS STARTUP has stored the
current settings. RESET restores the factory values and deletes the saved
startup settings.

13. USING THE VST3 PLUG-IN
--------------------------
Insert it on a mono or stereo guitar track; the host handles the audio
settings. Input 1 / Input 2 chooses the left or right channel of the track.
Presets and settings are saved with the project.

14. TROUBLESHOOTING
-------------------
- No sound: check the audio settings and that "Mute audio input" is unticked.
- Sound on one side only: choose the right input (Input 1 or Input 2).
- Crackles: increase the buffer size.
- Feedback or loud noise: turn the volume down and raise the Gate.

The MENU button, top right, gives access to this guide ("Help (English)") and
its French version, to the "About Quellar" window, to the website and to your
presets folder ("Open my presets folder"); in the standalone application it
also opens the audio settings ("Audio settings...").

Support and news: )guide";

// Appended whole after the about text; the libsamplerate notice carries its licence terms in full,
// as those terms themselves require for binary redistribution.
const char* const aboutNotices = R"(NOTICES
=======

This software was built with the JUCE framework (version 7.0.5), copyright Raw Material Software Limited, used here under the terms of the GNU General Public License version 3.

The cabinet's convolution uses FFTW (version 3.3.10), copyright Matteo Frigo and Massachusetts Institute of Technology, licensed under the GNU General Public License version 2 or (at your option) any later version; Quellar uses it under version 3.

Impulse responses recorded at another sample rate are converted with libsamplerate (version 0.2.2), Copyright (c) 2002-2021, Erik de Castro Lopo. All rights reserved. Redistribution and use in source and binary forms, with or without modification, are permitted provided that the following conditions are met: 1. Redistributions of source code must retain the above copyright notice, this list of conditions and the following disclaimer. 2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the following disclaimer in the documentation and/or other materials provided with the distribution. THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.

VST is a registered trademark of Steinberg Media Technologies GmbH. ASIO is a trademark and software of Steinberg Media Technologies GmbH.

The VST3 plug-in uses the VST 3 SDK, version 3.7.2, that comes with JUCE:
(c) 2021, Steinberg Media Technologies GmbH, All Rights Reserved.
The VST 3 SDK is licensed under the terms of the Steinberg VST3 License, or alternatively under the terms of the GNU General Public License (GPL) Version 3; Quellar uses it under the GPL Version 3. The licences can be found at www.steinberg.net/sdklicenses_vst3 and www.gnu.org/licenses/gpl-3.0.html.
)";
} // namespace

// juce::String::replace swaps every occurrence of each placeholder, so a placeholder missing from
// the guide changes nothing, and a text with none comes back unchanged.
juce::String fillPlatformTokens (const juce::String& guide, Language language)
{
    // Any language other than french takes the English phrases.
    const auto& phrases = language == Language::french ? frenchPhrases : englishPhrases;

    // The phrases are decoded as UTF-8 explicitly because juce::String would read a plain char
    // pointer as ASCII. The presets folder goes in last, so the folder text is never scanned for
    // placeholders.
    return guide.replace ("{{AUDIO_DRIVER_HINT}}", juce::String::fromUTF8 (phrases.driverHint))
                .replace ("{{AUDIO_PARAGRAPH}}", juce::String::fromUTF8 (phrases.audioParagraph))
                .replace ("{{PRESETS_FOLDER}}", presetsFolderForDisplay());
}

juce::String getEnglishGuide()
{
    // webAddress is added after the filling, so it is never scanned for placeholders.
    return fillPlatformTokens (englishGuide, Language::english) + webAddress + "\n";
}

// Nothing is appended here: the French text is used as embedded, with only its placeholders
// filled.
juce::String getFrenchGuide()
{
    // The embedded text carries no terminating zero: decode exactly its bytes.
    return fillPlatformTokens (juce::String::fromUTF8 (EmbeddedData::Varnok_Aide_FR_txt,
                                                       EmbeddedData::Varnok_Aide_FR_txtSize),
                               Language::french);
}

juce::String getAboutText()
{
    // Built anew on each call: the licence lines, then webAddress, a blank line, and the library
    // notices.
    return juce::String ("Quellar V1.0\n\n"
                         "High-gain distortion pedal - standalone and VST3\n\n"
                         "Copyright (C) Quellar Audio.\n"
                         "Quellar is free software: you can redistribute it and/or modify it under the terms of the "
                         "GNU General Public License as published by the Free Software Foundation, version 3. It is "
                         "distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
                         "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General "
                         "Public License for more details: www.gnu.org/licenses/gpl-3.0.html\n"
                         "Website: ")
         + webAddress + "\n\n" + aboutNotices;
}
} // namespace HelpTexts
