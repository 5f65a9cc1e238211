#pragma once
// The browser engine's library is opened the first time a web control needs
// it, not linked into the program: linking it would load and relocate its
// hundred-odd libraries at every start and keep tens of MiB of them resident,
// also in a client that never shows a page. Code of the program reaches the
// engine only through the functions bound here (the program's link fails on
// a direct call, since it does not link the engine).
#include <webkit2/webkit2.h>

// Every engine function the web controls call.
#define QUELORA_ENGINE_FUNCTIONS(X)                                  \
    X(jsc_value_to_string)                                           \
    X(webkit_cookie_manager_set_persistent_storage)                  \
    X(webkit_javascript_result_get_js_value)                         \
    X(webkit_navigation_action_get_navigation_type)                  \
    X(webkit_navigation_action_get_request)                          \
    X(webkit_navigation_policy_decision_get_navigation_action)       \
    X(webkit_network_error_quark)                                    \
    X(webkit_policy_decision_ignore)                                 \
    X(webkit_uri_request_get_uri)                                    \
    X(webkit_user_content_manager_add_script)                        \
    X(webkit_user_content_manager_new)                               \
    X(webkit_user_content_manager_register_script_message_handler)   \
    X(webkit_user_content_manager_remove_all_scripts)                \
    X(webkit_user_content_manager_unregister_script_message_handler) \
    X(webkit_user_script_new)                                        \
    X(webkit_user_script_unref)                                      \
    X(webkit_web_context_allow_tls_certificate_for_host)             \
    X(webkit_web_context_new_with_website_data_manager)              \
    X(webkit_web_view_get_title)                                     \
    X(webkit_web_view_get_type)                                      \
    X(webkit_web_view_get_uri)                                       \
    X(webkit_web_view_get_zoom_level)                                \
    X(webkit_web_view_load_uri)                                      \
    X(webkit_web_view_reload)                                        \
    X(webkit_web_view_set_background_color)                          \
    X(webkit_web_view_set_zoom_level)                                \
    X(webkit_web_view_stop_loading)                                  \
    X(webkit_website_data_manager_get_cookie_manager)                \
    X(webkit_website_data_manager_new)

namespace webview {

struct EngineLibrary {
#define QUELORA_ENGINE_FIELD(name) decltype(&::name) name = nullptr;
    QUELORA_ENGINE_FUNCTIONS(QUELORA_ENGINE_FIELD)
#undef QUELORA_ENGINE_FIELD
};

// Opens the engine's library and binds its functions on the first call; later
// calls answer the same. nullptr when the library cannot be opened or lacks
// one of the functions (logged once): web controls then have no view.
const EngineLibrary* Engine();

} // namespace webview
