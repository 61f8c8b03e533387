kv_add_catalogue(KV_Resources_Fonts "${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts")
