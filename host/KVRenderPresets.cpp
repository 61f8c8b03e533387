/*
 * Implements the preset options. --preset and --preset-file queue Setup steps that obtain a
 * preset's bytes, check them with KVPresetFormat::holdsPreset and pass them to the processor's
 * readStateInformation; --list-presets sets a command that prints every preset. Factory presets
 * come from the shared KVPresetManager, while user presets are found by scanning the user preset
 * folder with opendir and readdir, so that file names stay raw bytes. Names go out through
 * escapePresetName and come back through unescapePresetName, and user names are upper-cased
 * byte-safely by upperCaseOf so that a listed name can be passed back unchanged. Folder scans and
 * lookups happen when a setup runs, not when its option is parsed.
 */
#include "KVRenderPresets.h"

#include "presets/KVPresetFormat.h"
#include "presets/KVPresetManager.h"
#include "presets/KVPresetStreamCheck.h"
#include "presets/KVRegularFile.h"
#include "processor/KVProcessor.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>

namespace KVRender
{
    namespace
    {
        // The length of the valid UTF-8 sequence at text[0], or 0 when there
        // is none (a stray byte, an overlong form, a surrogate...).
        size_t utf8SequenceAt (const std::string& text, size_t at, juce::juce_wchar& character)
        {
            // Callers keep at below text.size(). A byte under 0x80 is ASCII and stands alone.
            const auto lead = (juce::uint8) text[at];

            if (lead < 0x80)
            {
                character = lead;
                return 1;
            }

            // Standard UTF-8 lead ranges: 0xc2–0xdf start two-byte forms, 0xe0–0xef three-byte and
            // 0xf0–0xf4 four-byte. Continuation bytes, 0xc0, 0xc1 (always overlong) and 0xf5
            // upward give 0.
            const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                                                 : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                                                  : 0;

            // A sequence cut off by the end of the text is invalid.
            if (length == 0 || at + length > text.size())
                return 0;

            // Keeps the lead's payload bits: for length 3 the mask is 0xff >> 4 = 0x0f.
            juce::uint32 value = lead & (0xff >> (length + 1));

            for (size_t i = 1; i < length; ++i)
            {
                const auto next = (juce::uint8) text[at + i];

                // Every following byte must have the form 10xxxxxx.
                if ((next & 0xc0) != 0x80)
                    return 0;

                value = (value << 6) | (next & 0x3f);
            }

            // The smallest code point that needs each length, so overlong forms fail: E0 80 80
            // decodes to 0, which is below 0x800. Values past 0x10ffff, such as F4 90 80 80 giving
            // 0x110000, and surrogates are refused too.
            constexpr juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };

            if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return 0;

            character = (juce::juce_wchar) value;
            return length;
        }

        // As the preset menu names a file (KVPresetFormat::presetNameOf), on
        // the name's bytes: the valid UTF-8 in upper case, other bytes kept.
        std::string upperCaseOf (const std::string& bytes)
        {
            // Valid UTF-8 is gathered into runs and upper-cased one run at a time through
            // juce::String. An invalid byte closes the run and is copied unchanged, so 'a', 0xff,
            // 'b' becomes 'A', 0xff, 'B'.
            std::string result;
            size_t runStart = 0;

            const auto endRun = [&] (size_t runEnd) {
                const auto run = juce::String::fromUTF8 (bytes.data() + runStart, (int) (runEnd - runStart));
                result += run.toUpperCase().toStdString();
            };

            for (size_t at = 0; at < bytes.size();)
            {
                juce::juce_wchar character;

                if (const auto length = utf8SequenceAt (bytes, at, character); length > 0)
                {
                    at += length;
                    continue;
                }

                // Flushes the run before the bad byte so the output keeps the input's byte order.
                endRun (at);
                result += bytes[at];
                runStart = ++at;
            }

            // Flushes the final run; an empty run adds nothing.
            endRun (bytes.size());
            return result;
        }

        struct UserPreset
        {
            // Upper-cased stem without the extension, matched exactly against an unescaped
            // --preset name.
            std::string name; // bytes, as the menu names it
            std::string path; // bytes, as the system takes it
        };

        // The user preset folder's presets as the preset manager finds them
        // (in directory order, anything that is not a folder), but by the
        // bytes of their names: a name that is not UTF-8 is kept, not mangled.
        std::vector<UserPreset> scanUserPresets (const juce::File& folder)
        {
            std::vector<UserPreset> presets;
            const auto folderPath = folder.getFullPathName().toStdString();
            const std::string extension (KVPresetFormat::fileExtension);

            // A folder that cannot be opened, for example one that does not exist, yields no user
            // presets, so every user lookup then reports "no preset".
            auto* directory = ::opendir (folderPath.c_str());

            if (directory == nullptr)
                return presets;

            while (const auto* entry = ::readdir (directory))
            {
                const std::string fileName (entry->d_name);
                const auto path = folderPath + "/" + fileName;
                struct stat info;

                // Keeps names ending in the preset extension. An entry that stat reports as a
                // folder (stat follows links, so a link to one counts) is skipped; an entry stat
                // cannot read is kept.
                if (fileName.size() < extension.size() || fileName.compare (fileName.size() - extension.size(), extension.size(), extension) != 0
                    || (::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode)))
                    continue;

                presets.push_back ({ upperCaseOf (fileName.substr (0, fileName.size() - extension.size())), path });
            }

            ::closedir (directory);
            return presets;
        }

        juce::File userPresetFolder()
        {
            // SharedResourcePointer reuses the manager instance if one is alive, otherwise it
            // creates one for this call.
            juce::SharedResourcePointer<KVPresetManager> manager;
            return manager->getPresetFolder();
        }

        // A preset file's bytes as the preset manager reads them, or why not.
        juce::Result readPresetFile (const char* path, const juce::String& what, juce::MemoryBlock& data)
        {
            const KVRegularFile file (path);

            if (! file.isOpen())
                return juce::Result::fail ("cannot read " + what + ": " + file.getProblem());

            // At most maxPresetBytes + 1 bytes are read, so a larger file reaches
            // readUserPresetData still longer than the limit, not cut to exactly it.
            const auto bytes = file.readAtMost (KVPresetStreamCheck::maxPresetBytes + 1);
            // The stream refers to bytes without copying, and both live only in this scope.
            juce::MemoryInputStream input (bytes, false);
            // Success only means the file was read. Whether data is a preset is decided later by
            // applyPresetData.
            data = KVPresetManager::readUserPresetData (input);
            return juce::Result::ok();
        }

        // The processor ignores anything else silently; a command line should say so.
        juce::Result applyPresetData (KVProcessor& processor, const juce::MemoryBlock& data, const juce::String& what)
        {
            // Runs before readStateInformation, so bytes that are not a preset fail the run
            // instead of being ignored.
            if (! KVPresetFormat::holdsPreset (data))
                return juce::Result::fail (what + " is not a Kalvorine preset");

            juce::MemoryInputStream stream (data, false);
            processor.readStateInformation (&stream);
            return juce::Result::ok();
        }
    }

    //==============================================================================
    juce::String escapePresetName (const std::string& bytes)
    {
        // An invalid byte is escaped alone (0xff gives \xFF), and every byte of a valid control
        // character is escaped (U+0085, bytes C2 85, gives \xC2\x85). A backslash doubles, and
        // everything else is copied unchanged.
        std::string escaped;

        const auto addEscapes = [&] (size_t from, size_t length) {
            for (auto i = from; i < from + length; ++i)
                escaped += "\\x" + juce::String::toHexString ((int) (juce::uint8) bytes[i]).paddedLeft ('0', 2).toUpperCase().toStdString();
        };

        for (size_t at = 0; at < bytes.size();)
        {
            juce::juce_wchar character = 0;
            const auto length = utf8SequenceAt (bytes, at, character);

            if (length == 0)
                addEscapes (at, 1);
            else if (character < 0x20 || (character >= 0x7f && character < 0xa0))
                addEscapes (at, length);
            else if (character == '\\')
                escaped += "\\\\";
            else
                escaped.append (bytes, at, length);

            // Advances by at least one byte, since length 0 marks a single invalid byte.
            at += juce::jmax ((size_t) 1, length);
        }

        // The result holds only ASCII escapes and valid UTF-8, so it decodes whole.
        return juce::String::fromUTF8 (escaped.data(), (int) escaped.size());
    }

    std::string unescapePresetName (const juce::String& escaped)
    {
        // toStdString gives UTF-8, so the escaped text is scanned byte by byte.
        const auto text = escaped.toStdString();
        std::string bytes;

        for (size_t at = 0; at < text.size(); ++at)
        {
            if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\')
            {
                bytes += '\\';
                ++at;
            }
            else if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x'
                     && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[at + 2]) >= 0
                     && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[at + 3]) >= 0)
            {
                // Two hex digits give a value from 0 to 255, stored as one raw byte: "\xC2\x85"
                // yields C2 85 again.
                bytes += (char) juce::String (text.substr (at + 2, 2)).getHexValue32();
                at += 3;
            }
            else
            {
                bytes += text[at];
            }
        }

        return bytes;
    }

    juce::Result addPresetSetup (Options& options, const juce::String& categoryAndName)
    {
        // Splits at the first '/', so a name may contain '/': "A/B/C" gives the category "A" and
        // the name "B/C". Without '/', the whole text is the name and the category is empty, as
        // for "DEFAULT".
        const auto hasCategory = categoryAndName.containsChar ('/');
        const auto category = hasCategory ? categoryAndName.upToFirstOccurrenceOf ("/", false, false) : juce::String();
        const auto name = unescapePresetName (hasCategory ? categoryAndName.fromFirstOccurrenceOf ("/", false, false) : categoryAndName);

        // Rejects "" and "X/" while parsing rather than when the setup runs.
        if (name.empty())
            return juce::Result::fail ("--preset expects \"CATEGORY/NAME\" or \"DEFAULT\", got \"" + categoryAndName + "\"");

        options.setups.push_back ([category, name, categoryAndName] (KVProcessor& processor) {
            const auto what = "preset \"" + categoryAndName + "\"";
            const auto notFound = juce::Result::fail ("no preset \"" + categoryAndName + "\" (see --list-presets)");
            juce::MemoryBlock data;

            // User names are compared as bytes, and exactly, so they must be given upper-cased, as
            // --list-presets prints them.
            if (category == KVPresetFormat::userCategory)
            {
                const auto presets = scanUserPresets (userPresetFolder());
                const auto found = std::find_if (presets.begin(), presets.end(), [&] (auto& p) { return p.name == name; });

                if (found == presets.end())
                    return notFound;

                // The message names the preset as typed and the file actually found.
                if (auto read = readPresetFile (found->path.c_str(), what + " (" + juce::String::fromUTF8 (found->path.c_str()) + ")", data); read.failed())
                    return read;
            }
            else
            {
                // Factory presets are looked up through the processor's own manager, with the name
                // decoded from the unescaped bytes.
                auto* preset = processor.presetManager->getPreset (category, juce::String::fromUTF8 (name.data(), (int) name.size()));

                if (preset == nullptr)
                    return notFound;

                preset->getDataStream()->readIntoMemoryBlock (data);
            }

            return applyPresetData (processor, data, what);
        });

        return juce::Result::ok();
    }

    juce::Result addPresetFileSetup (Options& options, const juce::File& file)
    {
        // The file is read when the setup runs, so its content is what is on disk after parsing.
        options.setups.push_back ([file] (KVProcessor& processor) {
            juce::MemoryBlock data;

            if (auto read = readPresetFile (file.getFullPathName().toRawUTF8(), file.getFullPathName(), data); read.failed())
                return read;

            return applyPresetData (processor, data, file.getFullPathName());
        });

        return juce::Result::ok();
    }

    juce::String listPresets()
    {
        juce::SharedResourcePointer<KVPresetManager> manager;
        juce::String text;

        // The default preset comes first, unescaped.
        text << manager->getDefaultPreset()->name << "\n";

        // The user category is skipped here because user presets are listed from the folder scan
        // below, with byte-exact names.
        for (const auto& [category, presets] : manager->presetsByCategory)
            if (category != KVPresetFormat::userCategory)
                for (const auto& preset : presets)
                    text << escapePresetName (category.toStdString()) << "/" << escapePresetName (preset->name.toStdString()) << "\n";

        for (const auto& preset : scanUserPresets (manager->getPresetFolder()))
            text << KVPresetFormat::userCategory << "/" << escapePresetName (preset.name) << "\n";

        return text;
    }

    juce::Result addListPresetsCommand (Options& options)
    {
        options.command = [] {
            std::cout << listPresets() << std::flush;
            // Checks the stream state after the flush, so output that could not be written, such
            // as a closed standard output, makes the command fail.
            return std::cout ? juce::Result::ok() : juce::Result::fail ("cannot write the list to the standard output");
        };

        return juce::Result::ok();
    }
}
