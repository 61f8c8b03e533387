#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace KVRender
{
    // The audio file a render reads: WAV, AIFF or FLAC, told by its content.
    // What the framework's readers would take wrongly, turning it into
    // silence, is read right or refused with the reason:
    // - samples of 12 or 20 bits, stored as WAV and AIFF store them in 16 or
    //   24 bits, are read at the width they are stored in;
    // - encodings the readers lack (64-bit floating point, compressed WAV or
    //   AIFF-C) are named;
    // - a FLAC file is decoded in full first, and must decode without a fault
    //   to the length and MD5 signature its header gives;
    // - a WAV or AIFF file that holds less than its header gives, or cannot
    //   be read, is an error found where its data ends.
    // Only a regular file is opened, so a FIFO or a device never blocks.
    class InputFile
    {
    public:
        InputFile();
        ~InputFile();

        juce::Result open (const juce::File& file);

        // Null until open() succeeds.
        juce::AudioFormatReader* getReader() const { return reader.get(); }

        // As AudioFormatReader::read into both channels of the buffer, from its
        // start; fails where the data ends early or a read fails.
        juce::Result read (juce::AudioBuffer<float>& buffer, int numSamples, juce::int64 startSample);

    private:
        class Stream;

        juce::Result checkWavFormat();
        juce::Result checkAiffFormat();
        juce::Result checkFlacDecodes();
        juce::Result fail (const juce::String& problem) const;

        juce::File file;
        Stream* stream = nullptr; // owned by the reader
        std::unique_ptr<juce::AudioFormatReader> reader;
        bool readsInPlace = false;

        JUCE_DECLARE_NON_COPYABLE (InputFile)
    };
}
