/*
 * Recognises an audio file by its first bytes, vets a WAV or AIFF header or decodes a FLAC stream
 * in full, and only then hands its own stream to the framework's reader, naming the file in every
 * failure. The Stream reads through pread at a position of its own, keeps the first errno and
 * whether any read came up short, and can overlay two bytes at one offset so the reader sees a
 * rounded-up bit depth. open() must succeed before read(); the reader owns the stream, while
 * InputFile keeps a raw pointer to it to inspect those flags after each read.
 */
#include "KVInputFile.h"

#include "presets/KVRegularFile.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace KVRender
{
    namespace
    {
        // Appended to each unsupported-encoding message so it also says which encodings are read.
        const char* const supported = " (integers of up to 32 bits and 32-bit floating point are)";

        // Compares a four-character identifier; both sides must hold at least four bytes.
        bool is (const juce::uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

        // Names the WAV format tags the readers lack; any other tag shows as four hex digits, as
        // format 0x002a for 0x2a.
        juce::String describeWavEncoding (int tag)
        {
            switch (tag)
            {
                case 0x0002:
                    return "Microsoft ADPCM";
                case 0x0006:
                    return "A-law";
                case 0x0007:
                    return "mu-law";
                case 0x0011:
                    return "IMA ADPCM";
                case 0x0050:
                case 0x0055:
                    return "MPEG";
                default:
                    return "format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
            }
        }
    }

    //==============================================================================
    // The file's bytes through its descriptor, noting a read error and a read
    // past the end, and showing two patched bytes in place of a header field's.
    class InputFile::Stream : public juce::InputStream
    {
    public:
        explicit Stream (const juce::File& file) : regularFile (file) {}

        juce::int64 getTotalLength() override { return regularFile.getSize(); }
        // Judged by position alone, since a seek may go past the end and a read there returns
        // nothing.
        bool isExhausted() override { return position >= regularFile.getSize(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // Negative positions clamp to zero and every seek succeeds; only a later read notices
            // the end.
            position = juce::jmax ((juce::int64) 0, newPosition);
            return true;
        }

        int read (void* destination, int numBytes) override
        {
            auto* bytes = static_cast<char*> (destination);
            int got = 0;

            // Loops because pread may return fewer bytes than asked; zero means end of file, EINTR
            // retries, and any other errno is kept and ends this and every later read.
            while (got < numBytes && readError == 0)
            {
                const auto done = ::pread (regularFile.getDescriptor(), bytes + got, (size_t) (numBytes - got), (off_t) (position + got));

                if (done > 0)
                    got += (int) done;
                else if (done == 0)
                    break;
                else if (errno != EINTR)
                    readError = errno;
            }

            // Overlays only the bytes of this read that fall on the patch: at position 30 with a
            // patch at 34 and 8 bytes read, bytes[4] and bytes[5] change.
            for (int i = 0; i < 2 && patchOffset >= 0; ++i)
                if (const auto at = patchOffset + i - position; at >= 0 && at < got)
                    bytes[at] = (char) patchBytes[i];

            position += got;
            // Stays set after any short read until open() clears it once the header is parsed.
            readPastEnd = readPastEnd || got < numBytes;
            return got;
        }

        bool readAt (juce::int64 offset, void* destination, int numBytes)
        {
            setPosition (offset);
            // True only for a full read, so the chunk walks end at the end of the file or on an
            // error.
            return read (destination, numBytes) == numBytes;
        }

        void patch (juce::int64 offset, juce::uint8 first, juce::uint8 second)
        {
            // Only one patch is kept; a later call replaces it.
            patchOffset = offset;
            patchBytes[0] = first;
            patchBytes[1] = second;
        }

        KVRegularFile regularFile;
        bool readPastEnd = false;
        int readError = 0;

    private:
        juce::int64 position = 0;
        juce::int64 patchOffset = -1;
        juce::uint8 patchBytes[2] {};
    };

    //==============================================================================
    InputFile::InputFile() = default;
    InputFile::~InputFile() = default;

    juce::Result InputFile::open (const juce::File& inputFile)
    {
        file = inputFile;
        // Drops any earlier reader, and with it its stream, before the new stream is made.
        reader.reset();
        auto owned = std::make_unique<Stream> (file);
        stream = owned.get();

        if (stream->regularFile.isMissing())
            return juce::Result::fail ("input file does not exist: " + file.getFullPathName());

        if (! stream->regularFile.isOpen())
            return fail (stream->regularFile.getProblem());

        juce::uint8 head[12] {};
        // Twelve bytes hold the container id, its size and the form type; a shorter file can still
        // be FLAC by its first four.
        const auto headBytes = stream->read (head, sizeof (head));
        std::unique_ptr<juce::AudioFormat> format;
        juce::Result checked = juce::Result::ok();

        if (stream->readError != 0)
            return fail (KVRegularFile::describeError (stream->readError));

        // RIFF and RF64 share the WAVE chunk layout from byte 12 on.
        if (headBytes == 12 && (is (head, "RIFF") || is (head, "RF64")) && is (head + 8, "WAVE"))
        {
            format = std::make_unique<juce::WavAudioFormat>();
            checked = checkWavFormat();
            readsInPlace = true;
        }
        else if (headBytes == 12 && is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        {
            // FORM with AIFF or AIFC; both go to the same reader and check.
            format = std::make_unique<juce::AiffAudioFormat>();
            checked = checkAiffFormat();
            readsInPlace = true;
        }
        else if (headBytes >= 4 && (is (head, "fLaC") || std::memcmp (head, "ID3", 3) == 0))
        {
            // fLaC starts a bare FLAC stream and ID3 a tag in front of one; the full decode
            // decides whether FLAC really follows.
            format = std::make_unique<juce::FlacAudioFormat>();
            checked = checkFlacDecodes();
            readsInPlace = false; // the decoder reads ahead: a short read is normal
        }
        else
        {
            return fail ("not a WAV, AIFF or FLAC file");
        }

        if (checked.failed())
            return checked;

        // The checks moved the position; the reader has to parse from byte 0.
        stream->setPosition (0);
        // Ownership of the stream passes here: the reader deletes it, or the format does when
        // opening fails.
        reader.reset (format->createReaderFor (owned.release(), true));

        if (reader == nullptr)
            return fail ("damaged " + format->getFormatName() + " header");

        stream->readPastEnd = false; // parsing the header looks past the last chunk
        return juce::Result::ok();
    }

    juce::Result InputFile::read (juce::AudioBuffer<float>& buffer, int numSamples, juce::int64 startSample)
    {
        jassert (reader != nullptr);

        // A block of zero samples skips the read and only checks the flags.
        if (numSamples > 0 && ! reader->read (&buffer, 0, numSamples, startSample, true, true))
            return fail ("read error");

        if (stream->readError != 0)
            return fail (KVRegularFile::describeError (stream->readError));

        // Stops at the real end of the data, not at the header's word for it.
        if (readsInPlace && stream->readPastEnd)
            return juce::Result::fail (file.getFileName() + " is truncated: its header gives " + juce::String (reader->lengthInSamples)
                                       + " samples, the data ends before sample " + juce::String (startSample + numSamples));

        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result InputFile::checkWavFormat()
    {
        // Chunks begin after the 12-byte RIFF header, each an 8-byte id and size followed by its
        // body.
        juce::int64 chunk = 12;

        for (juce::uint8 header[8]; stream->readAt (chunk, header, 8);)
        {
            const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);

            // A data chunk reached before any fmt chunk leaves the decision to the reader.
            if (is (header, "data"))
                break;

            if (is (header, "fmt "))
            {
                juce::uint8 fmt[40] {};
                // At most 40 bytes are read; a shorter chunk leaves the rest zero.
                stream->read (fmt, (int) juce::jmin (size, (juce::int64) sizeof (fmt)));
                auto encoding = (int) juce::ByteOrder::littleEndianShort (fmt);
                const auto channels = (int) juce::ByteOrder::littleEndianShort (fmt + 2);
                const auto blockAlign = (int) juce::ByteOrder::littleEndianShort (fmt + 12);
                const auto bits = (int) juce::ByteOrder::littleEndianShort (fmt + 14);

                if (encoding == 0xfffe && size >= 40) // WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
                    encoding = (int) juce::ByteOrder::littleEndianShort (fmt + 24);

                // Tag 1 is integer PCM and 3 IEEE float; only these pass, float only at 32 bits.
                if (encoding == 3 && bits != 32)
                    return fail (juce::String (bits) + "-bit floating-point samples are not supported" + supported);

                if (encoding != 1 && encoding != 3)
                    return fail (describeWavEncoding (encoding) + " WAV is not supported" + supported);

                if (bits < 1 || bits > 32)
                    return fail (juce::String (bits) + "-bit samples are not supported" + supported);

                // Bits rounded up to whole bytes, 12 to 2 and 20 to 3; a width not a multiple of 8
                // is shown to the reader as 16 or 24 by patching the bits field at offset 14 of
                // the fmt body, the file itself unchanged.
                const auto bytesPerSample = (bits + 7) / 8;

                // Stereo 24-bit must have 6-byte frames; any other block alignment is refused as
                // damaged.
                if (channels < 1 || blockAlign != channels * bytesPerSample)
                    return fail ("damaged WAV header: " + juce::String (channels) + " channels of " + juce::String (bits)
                                 + "-bit samples in frames of " + juce::String (blockAlign) + " bytes");

                // Stored left-justified in whole bytes, which the reader takes at that width.
                if (bits % 8 != 0)
                    stream->patch (chunk + 8 + 14, (juce::uint8) (bytesPerSample * 8), 0);

                break;
            }

            // Bodies are padded to even length: a 17-byte chunk advances 8 + 17 + 1 = 26 bytes.
            chunk += 8 + size + (size & 1);
        }

        return juce::Result::ok(); // without a format chunk, the reader refuses it
    }

    juce::Result InputFile::checkAiffFormat()
    {
        juce::int64 chunk = 12;

        for (juce::uint8 header[8]; stream->readAt (chunk, header, 8);)
        {
            // AIFF sizes and fields are big-endian.
            const auto size = (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);

            if (is (header, "COMM"))
            {
                juce::uint8 comm[22] {};
                stream->read (comm, (int) juce::jmin (size, (juce::int64) sizeof (comm)));
                // The sample size sits at offset 6 of COMM, after two bytes of channel count and
                // four of frame count.
                const auto bits = (int) juce::ByteOrder::bigEndianShort (comm + 6);

                // As the reader does: a compression type only in a longer chunk.
                if (size > 18)
                {
                    const auto* type = comm + 18;

                    if (is (type, "fl64") || is (type, "FL64"))
                        return fail ("64-bit floating-point samples are not supported" + juce::String (supported));

                    if ((is (type, "fl32") || is (type, "FL32")) && bits != 32)
                        return fail (juce::String (bits) + "-bit floating-point samples are not supported" + supported);

                    // NONE, twos and sowt are uncompressed integers, sowt little-endian; fl32 is
                    // 32-bit float; anything else is refused by name.
                    if (! (is (type, "NONE") || is (type, "twos") || is (type, "sowt") || is (type, "fl32") || is (type, "FL32")))
                        return fail ("AIFF-C compressed as \"" + juce::String::fromUTF8 ((const char*) type, 4)
                                     + "\" is not supported" + supported);
                }

                if (bits < 1 || bits > 32)
                    return fail (juce::String (bits) + "-bit samples are not supported" + supported);

                // Big-endian, so the width goes in the second byte: 12 bits shows as 0 then 16.
                if (bits % 8 != 0)
                    stream->patch (chunk + 8 + 6, 0, (juce::uint8) ((bits + 7) / 8 * 8));

                break;
            }

            chunk += 8 + size + (size & 1);
        }

        return juce::Result::ok();
    }

    // A decoder of its own, as the framework's reader ignores the decoder's
    // errors and fills what it could not decode with silence.
    juce::Result InputFile::checkFlacDecodes()
    {
        // Shared with the C callbacks through the client-data pointer.
        struct Check
        {
            Stream& stream;
            bool sawInfo = false, faulty = false, reachedEnd = false;
            FLAC__uint64 total = 0, decoded = 0, faultAt = 0;
        } check { *stream };

        const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
            auto& c = *static_cast<Check*> (data);
            // Requests are capped at 1 MiB so the count fits the int the stream takes.
            const auto got = c.stream.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
            *bytes = (size_t) got;

            if (c.stream.readError != 0)
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

            // A zero-byte read marks that the data really ran out, which tells truncation from
            // damage.
            c.reachedEnd = got == 0;
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        };

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data) {
            auto& c = *static_cast<Check*> (data);
            c.decoded += frame->header.blocksize;
            // Once an error was reported, the next frame aborts decoding, so it stops at the first
            // fault.
            return c.faulty ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
            auto& c = *static_cast<Check*> (data);

            if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            {
                c.sawInfo = true;
                // A total of zero means unknown in FLAC, so the truncation check never fires for
                // it.
                c.total = block->data.stream_info.total_samples;
            }
        };

        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
            auto& c = *static_cast<Check*> (data);

            // Keeps the sample count of the first error only.
            if (! c.faulty)
                c.faultAt = c.decoded;

            c.faulty = true;
        };

        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return fail ("out of memory");

        stream->setPosition (0);
        // Set before init, as libFLAC requires, so finish can compare the MD5.
        FLAC__stream_decoder_set_md5_checking (decoder, true);
        const auto initialised = FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr,
                                                                   write, metadata, error, &check)
                                 == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        // Seek, tell, length and eof callbacks are left null, so the stream is decoded strictly
        // forwards.
        const auto decoded = initialised && FLAC__stream_decoder_process_until_end_of_stream (decoder);
        const auto signatureMatches = FLAC__stream_decoder_finish (decoder); // false only for a differing MD5
        FLAC__stream_decoder_delete (decoder);

        // A file read error is reported first, as it explains any decoder failure after it.
        if (stream->readError != 0)
            return fail (KVRegularFile::describeError (stream->readError));

        // No STREAMINFO means no FLAC stream was found, as for an ID3 tag with nothing FLAC after
        // it.
        if (! check.sawInfo)
            return fail ("not a WAV, AIFF or FLAC file");

        // Cut short, the data ends early (perhaps inside a frame); damaged,
        // decoding stops at the first fault.
        if (check.reachedEnd && check.decoded < check.total)
            return juce::Result::fail (file.getFileName() + " is truncated: its header gives " + juce::String (check.total)
                                       + " samples, the data ends after sample " + juce::String (check.decoded));

        // Reached only when the stream did not simply run out early, so the fault lies in the
        // data.
        if (check.faulty || ! decoded)
            return fail ("the FLAC data is damaged after sample " + juce::String (check.faultAt));

        if (! signatureMatches)
            return fail ("damaged: the decoded audio does not match the MD5 signature in its header");

        return juce::Result::ok();
    }

    // Prefixes every message with the full path, so each names the file.
    juce::Result InputFile::fail (const juce::String& problem) const
    {
        return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + problem);
    }
}
