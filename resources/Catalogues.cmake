set(KV_FONT "${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/Montserrat-SemiBold.ttf")
file(GLOB KV_ART_MODULES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/art/*.py")
set(KV_ART_INPUTS ${KV_ART_MODULES} "${KV_FONT}" "${KV_DECK_LAYOUT_TABLE}")
# Where the pictures' file names are decided.
set(KV_ART_LISTS "${PROJECT_SOURCE_DIR}/tools/art/pictures.py" "${PROJECT_SOURCE_DIR}/tools/art/layout.py")

kv_add_folder_catalogue(KV_Resources_Fonts assets/fonts)
kv_add_generated_catalogue(KV_Resources_Images "${KV_GENERATED_ASSETS}/art/images"
    SCRIPT make_art.py GROUP images DEPENDS ${KV_ART_INPUTS} LISTED_BY ${KV_ART_LISTS})
kv_add_generated_catalogue(KV_Resources_Cassette_Images "${KV_GENERATED_ASSETS}/art/cassette"
    SCRIPT make_art.py GROUP cassette DEPENDS ${KV_ART_INPUTS} LISTED_BY ${KV_ART_LISTS})
kv_add_folder_catalogue(KV_FactoryPresets_BASS assets/presets/BASS)
kv_add_folder_catalogue(KV_FactoryPresets_BUS_PROCESSING assets/presets/BUS_PROCESSING)
kv_add_folder_catalogue(KV_FactoryPresets_FX assets/presets/FX)
kv_add_folder_catalogue(KV_FactoryPresets_GUITAR assets/presets/GUITAR)
kv_add_folder_catalogue(KV_FactoryPresets_KEYS assets/presets/KEYS)
kv_add_folder_catalogue(KV_FactoryPresets_MASTERING assets/presets/MASTERING)
kv_add_folder_catalogue(KV_FactoryPresets_OTHER assets/presets/OTHER)
kv_add_folder_catalogue(KV_FactoryPresets_SYNTHS assets/presets/SYNTHS)
kv_add_folder_catalogue(KV_FactoryPresets_DEFAULT assets/presets/DEFAULT)
kv_add_generated_catalogue(KV_Resources_Samples "${KV_GENERATED_ASSETS}/samples" SCRIPT make_samples.py)
