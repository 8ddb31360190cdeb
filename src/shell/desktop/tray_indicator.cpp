/*
 * Derives a GObject type from AppIndicator whose class replaces the two fallback hooks with ones
 * that do nothing, and builds indicators of that type.
 */
#include "shell/desktop/tray_indicator.h"

namespace {

// GObject casts between the types by pointer, so the parent must stay the first member, here and
// in the class struct.
struct QuillTrayIndicator {
    AppIndicator parent;
};

struct QuillTrayIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(QuillTrayIndicator, quill_tray_indicator, APP_INDICATOR_TYPE)

GtkStatusIcon* no_fallback(AppIndicator*) {
    return nullptr;
}

void no_unfallback(AppIndicator*, GtkStatusIcon*) {}

void quill_tray_indicator_class_init(QuillTrayIndicatorClass* klass) {
    APP_INDICATOR_CLASS(klass)->fallback = &no_fallback;
    APP_INDICATOR_CLASS(klass)->unfallback = &no_unfallback;
}

void quill_tray_indicator_init(QuillTrayIndicator*) {}

} // namespace

namespace quill::shell::desktop {

AppIndicator* make_tray_indicator(const char* id, const char* icon_name) {
    // The properties app_indicator_new sets, on our type.
    return APP_INDICATOR(g_object_new(quill_tray_indicator_get_type(), "id", id, "category", "ApplicationStatus",
                                      "icon-name", icon_name, nullptr));
}

} // namespace quill::shell::desktop
