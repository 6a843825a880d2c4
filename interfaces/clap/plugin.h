// The CLAP binary interface, part 2: the module's entry, the plug-in factory,
// the descriptor, the host as the plug-in sees it, and the instance's table.
#pragma once

#include "base.h"

extern "C" {

// Declares the C tables through which a host finds, creates and runs plug-ins. The host calls the
// entry's init, asks get_factory for the factory, reads descriptors from it and passes a chosen id
// to create_plugin, which returns an instance's table. On that instance the order is init,
// activate, start_processing, process, then stop_processing, deactivate and destroy. Calls back to
// the host go through the clap_host given at creation. The two sides are built separately, so
// member order, types and calling convention must not change; the static asserts pin sizes and
// offsets.
struct clap_plugin_entry {
    clap_version clap_version;
    bool(WV_CLAP_CALL* init)(const char* plugin_path);
    void(WV_CLAP_CALL* deinit)(void);
    // The result is untyped, and the caller casts it by the ID it asked for: kPluginFactoryId
    // stands for a clap_plugin_factory. An ID the module does not know gives null.
    const void*(WV_CLAP_CALL* get_factory)(const char* factory_id);
};

struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};

// A plug-in may not call these functions from within create_plugin; its own init is the first
// place where it may.
struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(WV_CLAP_CALL* get_extension)(const clap_host* host, const char* extension_id);
    // The three requests only ask. The host responds later: with a deactivate and activate cycle,
    // by resuming process, or by calling on_main_thread.
    void(WV_CLAP_CALL* request_restart)(const clap_host* host);
    void(WV_CLAP_CALL* request_process)(const clap_host* host);
    void(WV_CLAP_CALL* request_callback)(const clap_host* host);
};

struct clap_process;

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    // The plug-in's own pointer: each function below receives only the table, and finds its
    // instance through this.
    void* plugin_data;
    bool(WV_CLAP_CALL* init)(const clap_plugin* plugin);
    void(WV_CLAP_CALL* destroy)(const clap_plugin* plugin);
    // The rate and the frame range hold until deactivate. Memory sized for max_frames_count here
    // spares process, which runs on the audio thread, from allocating.
    bool(WV_CLAP_CALL* activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                                 std::uint32_t max_frames_count);
    void(WV_CLAP_CALL* deactivate)(const clap_plugin* plugin);
    bool(WV_CLAP_CALL* start_processing)(const clap_plugin* plugin);
    void(WV_CLAP_CALL* stop_processing)(const clap_plugin* plugin);
    void(WV_CLAP_CALL* reset)(const clap_plugin* plugin);
    clap_process_status(WV_CLAP_CALL* process)(const clap_plugin* plugin, const clap_process* process);
    const void*(WV_CLAP_CALL* get_extension)(const clap_plugin* plugin, const char* id);
    void(WV_CLAP_CALL* on_main_thread)(const clap_plugin* plugin);
};

struct clap_plugin_factory {
    std::uint32_t(WV_CLAP_CALL* get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor*(WV_CLAP_CALL* get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                                     std::uint32_t index);
    // Null means failure. A returned instance still needs its init call, and lives until its
    // destroy is called.
    const clap_plugin*(WV_CLAP_CALL* create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                                    const char* plugin_id);
};

}  // extern "C"

namespace clap_abi {

inline constexpr char kEntrySymbol[] = "clap_entry";
inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

}  // namespace clap_abi

#if defined(WV_CLAP_LAYOUT_64)
// The version takes 12 bytes, so 4 bytes of padding put the first pointer at 16; three pointers
// end at 40.
static_assert(sizeof(clap_plugin_entry) == 40 && alignof(clap_plugin_entry) == 8);
static_assert(offsetof(clap_plugin_entry, init) == 16 && offsetof(clap_plugin_entry, get_factory) == 32);
static_assert(sizeof(clap_plugin_factory) == 24);
static_assert(offsetof(clap_plugin_factory, create_plugin) == 16);
// Nine pointers follow the padded version: 16 + 9 * 8 = 88.
static_assert(sizeof(clap_plugin_descriptor) == 88 && alignof(clap_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_descriptor, id) == 16 && offsetof(clap_plugin_descriptor, name) == 24);
static_assert(offsetof(clap_plugin_descriptor, version) == 64 && offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_host) == 88 && alignof(clap_host) == 8);
static_assert(offsetof(clap_host, host_data) == 16 && offsetof(clap_host, version) == 48);
static_assert(offsetof(clap_host, get_extension) == 56 && offsetof(clap_host, request_callback) == 80);
static_assert(sizeof(clap_plugin) == 96 && alignof(clap_plugin) == 8);
static_assert(offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, activate) == 32);
static_assert(offsetof(clap_plugin, process) == 72 && offsetof(clap_plugin, on_main_thread) == 88);
#elif defined(WV_CLAP_LAYOUT_WIN32)
// Pointers need only 4-byte alignment here, so no gap follows the version: 12 + 3 * 4 = 24.
static_assert(sizeof(clap_plugin_entry) == 24 && alignof(clap_plugin_entry) == 4);
static_assert(offsetof(clap_plugin_entry, init) == 12 && offsetof(clap_plugin_entry, get_factory) == 20);
static_assert(sizeof(clap_plugin_factory) == 12);
static_assert(offsetof(clap_plugin_factory, create_plugin) == 8);
static_assert(sizeof(clap_plugin_descriptor) == 48 && alignof(clap_plugin_descriptor) == 4);
static_assert(offsetof(clap_plugin_descriptor, id) == 12 && offsetof(clap_plugin_descriptor, name) == 16);
static_assert(offsetof(clap_plugin_descriptor, features) == 44);
static_assert(sizeof(clap_host) == 48 && alignof(clap_host) == 4);
static_assert(offsetof(clap_host, host_data) == 12 && offsetof(clap_host, version) == 28);
static_assert(offsetof(clap_host, get_extension) == 32 && offsetof(clap_host, request_callback) == 44);
// Twelve pointers of 4 bytes; process is the tenth, at 9 * 4 = 36.
static_assert(sizeof(clap_plugin) == 48 && alignof(clap_plugin) == 4);
static_assert(offsetof(clap_plugin, init) == 8 && offsetof(clap_plugin, process) == 36);
static_assert(offsetof(clap_plugin, on_main_thread) == 44);
#endif
