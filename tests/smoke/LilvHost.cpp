// A plain LV2 host on lilv that runs the built bundle the way LV2 hosts do:
// parameters set with patch:Set on the control port, the transport sent as
// time:Position events, the plug-in's state read back through its state
// interface. It contains none of the plug-in's code.
//
// usage: kalvorine-lilv-host BUNDLE URI transport|scale-points
//   transport     hiss at "Noise" 1 while the host plays, whether it sends the
//                 position in every block or only when the transport changes,
//                 and silence once it stops
//   scale-points  every discrete parameter lists the values it takes, and
//                 each listed value sent back selects its own choice
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    int failures = 0;

    void check (bool ok, const juce::String& what)
    {
        if (! ok)
        {
            ++failures;
            std::cerr << "FAIL " << what << std::endl;
        }
    }

    // Both values stay fixed for the whole run. The options given at instantiation announce 64
    // frames as the minimum, maximum and nominal block length and 48000 as the rate, and run
    // always processes exactly blockSize frames, so the plug-in never gets a block other than the
    // one announced.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    // URIDs shared by the host and the plug-in; LV2 wants the map thread-safe.
    class UridMap
    {
    public:
        // IDs count from 1 in the order URIs are first asked for, so a URI always gets the same ID
        // and 0 is never handed out. For example, "a" gives 1, then "b" gives 2, then "a" again
        // gives 1.
        LV2_URID map (const char* uri)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // try_emplace inserts only when the URI is new. The candidate ID is size+1, which is
            // the position the URI then takes in uris after push_back, so ids and uris stay in
            // step.
            const auto [it, added] = ids.try_emplace (uri, (LV2_URID) (uris.size() + 1));

            if (added)
                uris.push_back (uri);

            return it->second;
        }

        // This is the inverse of map: ID n is uris[n-1]. An ID of 0, or one never handed out,
        // gives nullptr.
        const char* unmap (LV2_URID id)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
        }

        // These are the C callbacks the plug-in calls. The handle is this object, so each lambda
        // casts it back and forwards to map or unmap, both of which take the same mutex.
        LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

    private:
        // The mutex guards both containers, because the plug-in may call map or unmap from any
        // thread.
        std::mutex mutex;
        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
    };

    // A ScalePoint is one labelled choice of a discrete parameter, as the bundle's data lists it:
    // the point's rdfs:label and its rdf:value.
    struct ScalePoint
    {
        juce::String label;
        float value;
    };

    // lilv's owned nodes, freed on scope exit.
    struct NodeDeleter
    {
        // This lets Node release the nodes that lilv_new_* and lilv_world_get return to their
        // caller.
        void operator() (LilvNode* node) const { lilv_node_free (node); }
    };
    using Node = std::unique_ptr<LilvNode, NodeDeleter>;

    // The bundle loaded into a lilv world of its own: nothing installed on
    // the machine is read.
    class Bundle
    {
    public:
        Bundle (const juce::File& bundleFolder, const juce::String& pluginUri)
        {
            // lilv takes a bundle as the URI of its folder with a trailing slash. Only this folder
            // is loaded into the world.
            const Node bundleUri (lilv_new_file_uri (world, nullptr, (bundleFolder.getFullPathName() + "/").toRawUTF8()));
            lilv_world_load_bundle (world, bundleUri.get());

            const Node uri (lilv_new_uri (world, pluginUri.toRawUTF8()));
            // plugin stays nullptr if the bundle has no plug-in with this URI; main checks for
            // that before any test uses it.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());

            // lilv reads the plug-in's data file (dsp.ttl) on first use of
            // the plug-in, not for queries on the world.
            if (plugin != nullptr)
                lilv_plugin_get_num_ports (plugin);
        }

        // Freeing the world also frees the plug-in objects lilv keeps in it, so plugin must not be
        // used after the Bundle is gone.
        ~Bundle() { lilv_world_free (world); }

        // The plug-in's parameters (patch:writable) by label, with their URIs.
        std::map<juce::String, juce::String> parameters() const
        {
            // The map is keyed by rdfs:label, so tests look parameters up by the name a user sees.
            // A parameter with no label is left out, and if two share a label the later one found
            // wins.
            std::map<juce::String, juce::String> result;
            const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
            const Node label (lilv_new_uri (world, LILV_NS_RDFS "label"));
            // This finds every object of "<plugin> patch:writable ?"; the caller owns the
            // collection and frees it below.
            auto* nodes = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable.get(), nullptr);

            LILV_FOREACH (nodes, i, nodes)
            {
                const auto* parameter = lilv_nodes_get (nodes, i);
                const Node name (lilv_world_get (world, parameter, label.get(), nullptr));

                if (name != nullptr)
                    result[lilv_node_as_string (name.get())] = lilv_node_as_uri (parameter);
            }

            lilv_nodes_free (nodes);
            return result;
        }

        // If a point lacks a label or a value it is skipped, and a URI with no scale points yields
        // an empty list.
        std::vector<ScalePoint> scalePoints (const juce::String& parameterUri) const
        {
            std::vector<ScalePoint> result;
            const Node parameter (lilv_new_uri (world, parameterUri.toRawUTF8()));
            const Node scalePoint (lilv_new_uri (world, LV2_CORE__scalePoint));
            const Node label (lilv_new_uri (world, LILV_NS_RDFS "label"));
            const Node value (lilv_new_uri (world, LILV_NS_RDF "value"));
            auto* nodes = lilv_world_find_nodes (world, parameter.get(), scalePoint.get(), nullptr);

            LILV_FOREACH (nodes, i, nodes)
            {
                const auto* point = lilv_nodes_get (nodes, i);
                const Node pointLabel (lilv_world_get (world, point, label.get(), nullptr));
                const Node pointValue (lilv_world_get (world, point, value.get(), nullptr));

                if (pointLabel != nullptr && pointValue != nullptr)
                    result.push_back ({ lilv_node_as_string (pointLabel.get()), lilv_node_as_float (pointValue.get()) });
            }

            lilv_nodes_free (nodes);
            // The points are sorted by ascending value, so they print and are checked in numeric
            // order; for example On=1 and Off=0 come back as Off=0, then On=1.
            std::sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.value < b.value; });
            return result;
        }

        // The world is initialised in the member declaration, so it exists before the constructor
        // body loads the bundle into it.
        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Bundle)
    };

    // One running instance with its ports connected, fed silence in blocks
    // of 64 frames at 48 kHz. Events queued before a block go to that block
    // at frame 0.
    class Instance
    {
    public:
        // If instantiation fails, the object stays invalid: no ports are connected and the
        // destructor does nothing. Callers must test isValid before calling run.
        explicit Instance (const Bundle& bundle)
        {
            instance = lilv_plugin_instantiate (bundle.plugin, sampleRate, features);

            if (instance == nullptr)
                return;

            // portIndex looks a port up by its symbol in the bundle's data and returns -1 when the
            // port is absent.
            const auto portIndex = [&] (const char* symbol) {
                const Node name (lilv_new_string (bundle.world, symbol));
                const auto* port = lilv_plugin_get_port_by_symbol (bundle.plugin, name.get());
                return port != nullptr ? (int) lilv_port_get_index (bundle.plugin, port) : -1;
            };

            const auto connect = [&] (const char* symbol, void* data) {
                const auto index = portIndex (symbol);
                // A missing port counts as a failure but does not stop the other ports from being
                // connected.
                check (index >= 0, juce::String ("the plug-in has a port \"") + symbol + "\"");

                if (index >= 0)
                    lilv_instance_connect_port (instance, (uint32_t) index, data);
            };

            connect ("audio_in_1", input[0].data());
            connect ("audio_in_2", input[1].data());
            connect ("audio_out_1", output[0].data());
            connect ("audio_out_2", output[1].data());
            connect ("in", control.data());
            connect ("out", notify.data());
            // Each of these control ports is connected to a single float. enabled stays at 1 and
            // freeWheeling at 0 for the whole run.
            connect ("latency", &latency);
            connect ("freeWheeling", &freeWheeling);
            connect ("enabled", &enabled);

            // The forge uses the same URID map that the plug-in gets, so the event types it writes
            // match the IDs the plug-in looks for.
            lv2_atom_forge_init (&forge, &urids.mapFeature);
            // The first event sequence is opened before activation, so events queued before the
            // first run go into it.
            startSequence();
            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        bool isValid() const { return instance != nullptr; }

        // setParameter queues a patch:Set event for the next run, with the parameter's URID as
        // property and a float as value. Several calls before one run append events in order, all
        // at frame 0.
        void setParameter (const juce::String& uri, float value)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (uri.toRawUTF8()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        // Where the transport stands, at 120 bpm in 4/4.
        void sendPosition (bool rolling)
        {
            constexpr double bpm = 120.0;
            // The position is derived from frame, which run advances and nothing resets, so the
            // position carries on across playFor calls. For example, after 48000 frames, beats =
            // 48000/48000*120/60 = 2.
            const auto beats = (double) frame / sampleRate * bpm / 60.0;

            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, frame);
            lv2_atom_forge_key (&forge, map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, rolling ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, (float) bpm);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, map (LV2_TIME__bar));
            // bar is beats/4 rounded down and barBeat is beats mod 4; for example, 9.5 beats gives
            // bar 2 and barBeat 1.5.
            lv2_atom_forge_long (&forge, (int64_t) (beats / 4.0));
            lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat));
            lv2_atom_forge_float (&forge, (float) std::fmod (beats, 4.0));
            lv2_atom_forge_key (&forge, map (LV2_TIME__beat));
            lv2_atom_forge_double (&forge, beats);
            lv2_atom_forge_pop (&forge, &object);
        }

        // One block of silence, its output appended to `left` and `right`.
        void run (std::vector<float>& left, std::vector<float>& right)
        {
            // This closes the sequence that startSequence opened, which writes its final size into
            // the header of the control buffer.
            lv2_atom_forge_pop (&forge, &sequence);

            // Before each run the notify port is reset to an empty Chunk whose size is its whole
            // capacity less the 8-byte header (2048*8 - 8 = 16376 bytes), which is the space the
            // plug-in may write into.
            auto* out = reinterpret_cast<LV2_Atom*> (notify.data());
            out->type = map (LV2_ATOM__Chunk);
            out->size = (uint32_t) (notify.size() * sizeof (notify[0]) - sizeof (LV2_Atom));

            // The input stays silent because nothing here writes to it.
            lilv_instance_run (instance, blockSize);
            frame += blockSize;

            // Output is appended, so repeated runs build one continuous recording per channel.
            left.insert (left.end(), output[0].begin(), output[0].end());
            right.insert (right.end(), output[1].begin(), output[1].end());
            // An empty sequence is reopened so that events sent before the next run go to that
            // block only.
            startSequence();
        }

        // The plug-in's saved parameter values, by parameter identifier.
        std::map<juce::String, float> savedParameters()
        {
            // Only a value stored with type atom:String is captured; other types are ignored, and
            // if several strings are stored the last one wins.
            std::map<juce::String, float> result;
            const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            check (state != nullptr, "the plug-in has the state interface");

            if (state == nullptr)
                return result;

            struct Store
            {
                Instance& self;
                juce::String text;
            } store { *this, {} };

            // The lambda captures nothing, so it converts to the C function pointer that save
            // expects; it reaches the Instance through the handle instead.
            const auto storeFunction = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type, uint32_t) {
                auto& s = *static_cast<Store*> (handle);

                if (type == s.self.map (LV2_ATOM__String))
                    s.text = juce::String::fromUTF8 (static_cast<const char*> (value), (int) size);

                return LV2_STATE_SUCCESS;
            };

            // save gets the same feature list as instantiation, and flags that allow plain,
            // portable values.
            state->save (lilv_instance_get_handle (instance), storeFunction, &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);

            // The framework's state block: its own base-64 text of a magic
            // number, the length of the XML text and the text.
            juce::MemoryBlock block;
            block.fromBase64Encoding (store.text);

            // The first 8 bytes come before the text, so a block this short holds no XML.
            if (block.getSize() <= 8)
                return result;

            // The length stored at offset 4 is read little-endian and clamped to the bytes
            // actually present. For example, a 100-byte block that claims 500 yields 92 bytes of
            // text.
            const auto length = juce::jmin ((size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4)), block.getSize() - 8);
            const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length));

            // Each PARAM child carries an id and a value attribute. If parsing fails, the result
            // is empty, which callers treat as missing values.
            if (xml != nullptr)
                for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                    result[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

            return result;
        }

    private:
        LV2_URID map (const char* uri) { return urids.map (uri); }

        // This points the forge at the start of control and writes a sequence header whose
        // timestamps are frames, so every event after it needs lv2_atom_forge_frame_time first.
        void startSequence()
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.data()), control.size() * sizeof (control[0]));
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        }

        // urids must be declared before options, because members are built in declaration order
        // and the options' initializers call map.
        UridMap urids;
        // options points at blockLength and rate, so both must be declared before options and must
        // live as long as the instance.
        const int32_t blockLength = blockSize;
        const float rate = (float) sampleRate;

        // What JUCE's LV2 wrapper requires: URID mapping, the block lengths
        // and sample rate as options, and blocks no longer than announced.
        const LV2_Options_Option options[5] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };

        // mapFeature points into urids, which is still alive when the destructor body frees the
        // lilv instance.
        const LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
        const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // This null-terminated feature list is passed both to instantiation and to the state save.
        const LV2_Feature* const features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        // Atom buffers as 64-bit words, aligned as atoms must be; larger
        // than the plug-in's declared minimum of 9488 bytes.
        std::vector<uint64_t> control = std::vector<uint64_t> (2048);
        std::vector<uint64_t> notify = std::vector<uint64_t> (2048);
        // The input stays as stereo silence; run overwrites the output on every block.
        std::vector<float> input[2] { std::vector<float> (blockSize, 0.0f), std::vector<float> (blockSize, 0.0f) };
        std::vector<float> output[2] { std::vector<float> (blockSize, 0.0f), std::vector<float> (blockSize, 0.0f) };
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;

        LV2_Atom_Forge forge {};
        LV2_Atom_Forge_Frame sequence {};
        // frame counts the frames processed so far; sendPosition derives the transport position
        // from it.
        int64_t frame = 0;
        LilvInstance* instance = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Instance)
    };

    // RMS of both channels over 10 ms windows, in dBFS.
    std::vector<double> windowLevels (const std::vector<float>& left, const std::vector<float>& right)
    {
        // A window is 480 samples at 48 kHz, and a trailing partial window is dropped. For
        // example, 750 blocks of 64 give 48000 samples, which is 100 windows.
        constexpr auto window = (size_t) (sampleRate / 100.0);
        std::vector<double> levels;

        for (size_t start = 0; start + window <= left.size(); start += window)
        {
            double sum = 0.0;

            for (size_t i = start; i < start + window; ++i)
                sum += (double) left[i] * left[i] + (double) right[i] * right[i];

            // This is the mean square over both channels, floored at 1e-30 (-300 dB) so that
            // digital silence gives a finite level rather than the log of zero.
            levels.push_back (10.0 * std::log10 (juce::jmax (sum / (2.0 * window), 1.0e-30)));
        }

        return levels;
    }

    // The lowest and highest window and the level over all of them.
    juce::String describe (const std::vector<double>& levels, size_t from)
    {
        // from skips the leading windows, which hold fades.
        if (from >= levels.size())
            return "no windows";

        double lowest = levels[from], highest = levels[from], power = 0.0;

        for (auto i = from; i < levels.size(); ++i)
        {
            lowest = juce::jmin (lowest, levels[i]);
            highest = juce::jmax (highest, levels[i]);
            // Levels are averaged as power, not as dB. For example, windows at -10 and -30 dB
            // average to 10*log10((0.1+0.001)/2), about -13.0 dB.
            power += std::pow (10.0, levels[i] / 10.0);
        }

        const auto overall = 10.0 * std::log10 (power / (double) (levels.size() - from));
        return juce::String (overall, 1) + " dBFS (10 ms windows " + juce::String (lowest, 1) + " .. " + juce::String (highest, 1) + ")";
    }

    // "Noise" 1, the transport started in the first block and stopped after
    // a second: the hiss plays throughout while the host plays, whether it
    // sends the position in every block or only when the transport changes,
    // and is gone once the host stops (10 ms fades at either end).
    void transportTest (const Bundle& bundle)
    {
        constexpr double hissFloorDb = -40.0, silenceDb = -120.0;
        constexpr size_t fadeWindows = 2; // 20 ms
        // operator[] on the temporary map yields an empty string when no parameter is labelled
        // "Noise".
        const auto noise = bundle.parameters()["Noise"];
        check (noise.isNotEmpty(), "the bundle lists a parameter \"Noise\"");

        // The first pass sends the position only at the start of each playFor call, and the second
        // sends it in every block. Each pass gets a fresh instance.
        for (const auto everyBlock : { false, true })
        {
            Instance instance (bundle);
            check (instance.isValid(), "the plug-in instantiates");

            // This return ends both passes, not just the current one.
            if (! instance.isValid() || noise.isEmpty())
                return;

            const auto playFor = [&] (bool rolling, int blocks) {
                std::vector<float> left, right;

                for (int b = 0; b < blocks; ++b)
                {
                    // b == 0 is the first block of each playFor call, so the sparse pass still
                    // sends one position when playing starts and one when it stops.
                    if (b == 0 || everyBlock)
                        instance.sendPosition (rolling);

                    instance.run (left, right);
                }

                return windowLevels (left, right);
            };

            instance.setParameter (noise, 1.0f);
            // Playing runs 48000/64 = 750 blocks, which is 1 s or 100 windows; stopping then runs
            // 375 blocks, which is 0.5 s or 50 windows.
            const auto playing = playFor (true, (int) sampleRate / blockSize);
            const auto stopped = playFor (false, (int) sampleRate / 2 / blockSize);

            const juce::String how = everyBlock ? "a position in every block" : "a position in the first block only";
            std::cout << "hiss at \"Noise\" 1 with " << how << ": " << describe (playing, fadeWindows)
                      << " while playing, " << describe (stopped, fadeWindows) << " after stopping" << std::endl;

            // The windows before fadeWindows hold the fade in or fade out, so only the later ones
            // are held to a threshold.
            for (auto i = fadeWindows; i < playing.size(); ++i)
                check (playing[i] > hissFloorDb, "with " + how + ", hiss at " + juce::String (playing[i], 1) + " dBFS in the window from " + juce::String (i * 10) + " ms");

            for (auto i = fadeWindows; i < stopped.size(); ++i)
                check (stopped[i] < silenceDb, "with " + how + ", " + juce::String (stopped[i], 1) + " dBFS in the window " + juce::String (i * 10) + " ms after stopping");
        }
    }

    // The discrete parameters list their choices at the values the parameter
    // takes (a host's menu sends them as they stand), and each value sent
    // selects the choice of its label.
    void scalePointsTest (const Bundle& bundle)
    {
        // The choices as the plug-in numbers them.
        const std::map<juce::String, juce::StringArray> expected {
            { "Stereo", { "Off", "On" } },
            { "Noise type", { "Type I", "Type II", "Type III" } },
            { "Power", { "Off", "On" } },
        };

        // Only parameters that list at least one scale point are stored here.
        std::map<juce::String, std::vector<ScalePoint>> listed;

        for (const auto& [label, uri] : bundle.parameters())
        {
            auto points = bundle.scalePoints (uri);
            juce::StringArray shown;

            for (const auto& p : points)
                shown.add (p.label + " = " + juce::String (p.value));

            if (! points.empty())
            {
                std::cout << "\"" << label << "\": " << shown.joinIntoString (", ") << std::endl;
                listed[label] = std::move (points);
            }
        }

        check (listed.size() == expected.size(), juce::String (listed.size()) + " parameters list scale points, expected " + juce::String (expected.size()));

        Instance instance (bundle);
        check (instance.isValid(), "the plug-in instantiates");

        if (! instance.isValid())
            return;

        const auto uris = bundle.parameters();

        for (const auto& [name, choices] : expected)
        {
            // operator[] inserts an empty list for an expected parameter that listed none. Its
            // size check then fails and the inner loop does not run, so uris.at below is reached
            // only for names the bundle lists.
            const auto& points = listed[name];
            check ((int) points.size() == choices.size(), "\"" + name + "\" lists " + juce::String (points.size()) + " scale points");

            for (const auto& point : points)
            {
                // A label's position in expected is the value the parameter takes for it. For
                // example, "Type II" is at index 1, so it must be listed at 1, and saving after
                // sending 1 must show 1.
                const auto index = choices.indexOf (point.label);
                check (index >= 0 && point.value == (float) index,
                       "\"" + name + "\" lists \"" + point.label + "\" at " + juce::String (point.value) + ", the parameter takes it at " + juce::String (index));

                instance.setParameter (uris.at (name), point.value);
                std::vector<float> left, right;
                // One block is run so the queued patch:Set reaches the plug-in before its state is
                // read.
                instance.run (left, right);

                const auto saved = instance.savedParameters();
                // -1 marks a parameter that is absent from the saved state; it never equals a
                // valid index.
                const auto chosen = saved.count (name) != 0 ? saved.at (name) : -1.0f;
                check (chosen == (float) index,
                       "\"" + name + "\" set to \"" + point.label + "\"'s value " + juce::String (point.value) + " chose " + juce::String (chosen) + ", expected " + juce::String (index));
            }
        }
    }
}

int main (int argc, char** argv)
{
    const juce::StringArray modes { "transport", "scale-points" };

    if (argc != 4 || ! modes.contains (argv[3]))
    {
        std::cerr << "usage: kalvorine-lilv-host BUNDLE URI transport|scale-points" << std::endl;
        return 2;
    }

    // A relative bundle path is resolved against the working directory.
    const Bundle bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), argv[2]);

    if (bundle.plugin == nullptr)
    {
        std::cerr << "FAIL no plug-in " << argv[2] << " in " << argv[1] << std::endl;
        return 1;
    }

    // Exactly one test runs per invocation; the mode was already checked against the list above.
    if (juce::String (argv[3]) == "transport")
        transportTest (bundle);
    else
        scalePointsTest (bundle);

    std::cout << (failures == 0 ? "passed" : "failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
