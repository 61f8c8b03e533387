kv_add_catalogue(KV_Resources_Fonts "${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts")
kv_generate_assets(make_art.py "${KV_GENERATED_ASSETS}/art")
kv_add_catalogue(KV_Resources_Images "${KV_GENERATED_ASSETS}/art/images")
kv_add_catalogue(KV_Resources_Cassette_Images "${KV_GENERATED_ASSETS}/art/cassette")
