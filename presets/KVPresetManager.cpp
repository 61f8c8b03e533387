/*
 * Builds the preset catalogue. The constructor registers each embedded factory category from its
 * generated resource tables, creates the user folder and scans it. Factory presets stream their
 * constant bytes in place, while user presets are read once at scan time, size-limited and
 * checked, and kept as memory blocks. Categories sit in a map sorted by CategoryOrder, and a
 * lookup walks one category's vector in registration or directory order. The default preset lives
 * outside the map, in a function-local static.
 */
#include "KVPresetManager.h"
#include "KVPresetFormat.h"
#include "KVPresetStreamCheck.h"
#include "KVRegularFile.h"

#include <KV_FactoryPresets_BASS.h>
#include <KV_FactoryPresets_BUS_PROCESSING.h>
#include <KV_FactoryPresets_DEFAULT.h>
#include <KV_FactoryPresets_FX.h>
#include <KV_FactoryPresets_GUITAR.h>
#include <KV_FactoryPresets_KEYS.h>
#include <KV_FactoryPresets_MASTERING.h>
#include <KV_FactoryPresets_OTHER.h>
#include <KV_FactoryPresets_SYNTHS.h>

namespace
{
    // A preset file from the user's folder, held in memory since the scan.
    class Preset : public KVPreset
    {
    public:
        // Takes the bytes by value and moves them in, so the block read during the scan is not
        // copied again.
        Preset (const juce::String& presetName, juce::MemoryBlock presetData)
            : KVPreset (presetName), data (std::move (presetData))
        {
        }

        // Each call returns an independent stream over its own copy, so the stream outlives a
        // rescan that destroys this preset.
        std::unique_ptr<juce::InputStream> getDataStream() override
        {
            // Copy-constructed: the framework's copy assignment hands memcpy a
            // null pointer for an empty block (an unreadable file).
            return std::make_unique<juce::MemoryInputStream> (juce::MemoryBlock (data));
        }

        juce::MemoryBlock data;
    };

    // An embedded preset: streams read the catalogue's constant bytes in place.
    class FactoryPreset : public KVPreset
    {
    public:
        // Only the pointer is kept, so presetData must stay valid as long as the preset does.
        FactoryPreset (const juce::String& presetName, const void* presetData, int presetSize)
            : KVPreset (presetName), data (presetData), size (presetSize)
        {
        }

        std::unique_ptr<juce::InputStream> getDataStream() override
        {
            // The false flag makes the stream read the embedded bytes where they are, without
            // copying them.
            return std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false);
        }

        const void* data;
        int size;
    };
}

//==============================================================================
bool CategoryOrder::operator() (const juce::String& a, const juce::String& b) const
{
    // "USER PRESETS" is never less than any name, itself included, which keeps the order strict.
    // It is greater than every other name, and the rest compare naturally, so "FX 2" sorts before
    // "FX 10".
    if (a == KVPresetFormat::userCategory)
        return false;

    return b == KVPresetFormat::userCategory || a.compareNatural (b) < 0;
}

//==============================================================================
KVPresetManager::KVPresetManager()
{
// The static_assert stops the build when a catalogue's resource count differs from the count
// written here, so adding or removing a factory preset means updating its count.
#define KV_REGISTER_FACTORY_CATEGORY(catalogue, count, category)                                  \
    static_assert (count == catalogue::namedResourceListSize, "preset missing from " #catalogue); \
    registerFactoryCategory (count, category, catalogue::namedResourceList,                       \
                             catalogue::originalFilenames, catalogue::getNamedResource);

    // The 45 factory presets are registered in this order, but the map sorts the categories;
    // presets within a category keep catalogue order.
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_BASS, 5, "BASS")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_BUS_PROCESSING, 4, "BUS PROCESSING")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_FX, 11, "FX")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_GUITAR, 7, "GUITAR")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_KEYS, 6, "KEYS")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_MASTERING, 2, "MASTERING")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_OTHER, 6, "OTHER")
    KV_REGISTER_FACTORY_CATEGORY (KV_FactoryPresets_SYNTHS, 4, "SYNTHS")

#undef KV_REGISTER_FACTORY_CATEGORY

    getPresetFolder().createDirectory();
    // The folder is created first, and a failure to create it is ignored, before the first scan
    // fills the user category.
    scanUserPresets();
}

KVPresetManager::~KVPresetManager() = default;

juce::File KVPresetManager::getPresetFolder() const
{
    // On macOS JUCE gives the Library folder here, hence the added "Application Support".
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

#if JUCE_MAC
    folder = folder.getChildFile ("Application Support");
#endif

    return folder.getChildFile ("Dunmarrow").getChildFile ("Kalvorine").getChildFile ("Presets");
}

void KVPresetManager::registerFactoryCategory (int count,
                                               const juce::String& category,
                                               const char* const* namedResourceList,
                                               const char* const* originalFilenames,
                                               ResourceLookup getNamedResource)
{
    // operator[] creates the category when absent, so registering the same name twice appends to
    // it.
    auto& presets = presetsByCategory[category];

    for (int i = 0; i < count; ++i)
    {
        const juce::String fileName (originalFilenames[i]);
        // The name runs up to the first dot: "Warm.Tape.kvpreset" gives "Warm".
        const auto presetName = fileName.upToFirstOccurrenceOf (".", false, false);

        int size = 0;
        const auto* data = getNamedResource (namedResourceList[i], size);

        presets.push_back (std::make_unique<FactoryPreset> (presetName, data, size));
    }
}

void KVPresetManager::scanUserPresets()
{
    auto& presets = presetsByCategory[KVPresetFormat::userCategory];
    // Clearing first makes a rescan replace the category, and every user KVPreset pointer handed
    // out earlier is destroyed here.
    presets.clear();

    // Files only, not recursive, matching the preset wildcard, in the order the directory lists
    // them, not sorted.
    for (const auto& entry : juce::RangedDirectoryIterator (getPresetFolder(), false, KVPresetFormat::fileWildcard,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // An unreadable or rejected file still gets an entry, holding an empty block.
        presets.push_back (std::make_unique<Preset> (KVPresetFormat::presetNameOf (file), readUserPresetFile (file)));
    }
}

juce::StringArray KVPresetManager::getPresets (const juce::String& category)
{
    juce::StringArray names;

    for (const auto& preset : presetsByCategory[category])
        names.add (preset->name);

    return names;
}

KVPreset* KVPresetManager::getPreset (const juce::String& category, const juce::String& name)
{
    // The default preset is not in the map, so this case is checked before the search.
    if (category.isEmpty() && name == KVPresetFormat::defaultPresetName)
        return getDefaultPreset();

    // The first match wins: if two user files give the same uppercase name, only the first one
    // listed is reachable.
    for (const auto& preset : presetsByCategory[category])
        if (preset->name == name)
            return preset.get();

    return nullptr;
}

KVPreset* KVPresetManager::getDefaultPreset() const
{
    // Initialised once on the first call, from the first resource of the DEFAULT catalogue.
    static const std::unique_ptr<FactoryPreset> defaultPreset = [] {
        int size = 0;
        const auto* data = KV_FactoryPresets_DEFAULT::getNamedResource (KV_FactoryPresets_DEFAULT::namedResourceList[0], size);
        return std::make_unique<FactoryPreset> (KVPresetFormat::defaultPresetName, data, size);
    }();

    return defaultPreset.get();
}

juce::MemoryBlock KVPresetManager::readUserPresetData (juce::InputStream& input)
{
    // One byte past the limit tells an oversized file (or an endless device
    // behind a link) from a preset, without reading it all.
    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data, (ssize_t) KVPresetStreamCheck::maxPresetBytes + 1);

    // Any block that isSafeToRead rejects becomes empty, so callers see one outcome for every
    // unusable file.
    if (! KVPresetStreamCheck::isSafeToRead (data.getData(), data.getSize()))
        return {};

    return data;
}

juce::MemoryBlock KVPresetManager::readUserPresetFile (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const KVRegularFile regularFile (file);

    // A file that could not be opened gives the same empty block as an unreadable one.
    if (! regularFile.isOpen())
        return {};

    // One byte past the limit, as readUserPresetData() reads.
    const auto data = regularFile.readAtMost (KVPresetStreamCheck::maxPresetBytes + 1);
    // Wrapping the bytes in a stream runs the same checks on both platform paths.
    juce::MemoryInputStream input (data, false);
    return readUserPresetData (input);
#else
    juce::FileInputStream input (file);
    // On other platforms a plain file stream is used, and a failed open gives an empty block.
    return input.openedOk() ? readUserPresetData (input) : juce::MemoryBlock();
#endif
}
