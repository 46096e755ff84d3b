/* The gdk-pixbuf loader module for YAFA animations: whole files (load,
 * load_animation) and the incremental loader that GdkPixbufLoader, the
 * thumbnailers and GTK's image widgets feed. Every way reads the file into
 * memory first: frames are found through tables anywhere in it. */
#include <stdio.h>
#include <string.h>

#include "animation.h"

#include <gdk-pixbuf/gdk-pixbuf-io.h>

/* The file's bytes as they arrive, up to the end of its IFF FORM: what lies
 * past it is no part of the animation and is not kept. A GByteArray holds at
 * most G_MAXUINT bytes; what comes after them is dropped, not appended. */
typedef struct {
    GByteArray *bytes;
    guint64 limit;
} Intake;

static void intake_init(Intake *intake) {
    intake->bytes = g_byte_array_new();
    intake->limit = G_MAXUINT;
}

static void intake_add(Intake *intake, const guint8 *data, gsize size) {
    const guint64 room = intake->limit - MIN(intake->limit, (guint64)intake->bytes->len);
    const gsize taken = (gsize)MIN((guint64)size, room);
    const guint had = intake->bytes->len;
    g_byte_array_append(intake->bytes, data, (guint)taken);
    if (had < 8 && intake->bytes->len >= 8 && memcmp(intake->bytes->data, "FORM", 4) == 0) {
        const guint8 *b = intake->bytes->data;
        const guint64 form = ((guint64)b[4] << 24) | ((guint64)b[5] << 16) | ((guint64)b[6] << 8) | b[7];
        intake->limit = MIN(8 + form + (form & 1), (guint64)G_MAXUINT);
        if (intake->bytes->len > intake->limit) g_byte_array_set_size(intake->bytes, (guint)intake->limit);
    }
}

static GBytes *intake_take(Intake *intake) {
    GBytes *bytes = g_byte_array_free_to_bytes(intake->bytes);
    intake->bytes = NULL;
    return bytes;
}

static GdkPixbufAnimation *animation_from_file(FILE *file, GError **error) {
    Intake intake;
    intake_init(&intake);
    guint8 chunk[65536];
    size_t got;
    while ((guint64)intake.bytes->len < intake.limit && (got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        intake_add(&intake, chunk, got);
    }
    if (ferror(file)) {
        g_byte_array_unref(intake.bytes);
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot read the YAFA file");
        return NULL;
    }
    GBytes *bytes = intake_take(&intake);
    GdkPixbufAnimation *animation = yafa_pixbuf_animation_new(bytes, error);
    g_bytes_unref(bytes);
    return animation;
}

static GdkPixbuf *load(FILE *file, GError **error) {
    GdkPixbufAnimation *animation = animation_from_file(file, error);
    if (animation == NULL) return NULL;
    GdkPixbuf *first = g_object_ref(yafa_pixbuf_animation_first_frame(animation));
    g_object_unref(animation);
    return first;
}

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    Intake intake;
} Context;

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
    (void)error;
    Context *context = g_new0(Context, 1);
    context->size_func = size_func;
    context->prepared_func = prepared_func;
    context->updated_func = updated_func;
    context->user_data = user_data;
    intake_init(&context->intake);
    return context;
}

static gboolean load_increment(gpointer data, const guchar *buf, guint size, GError **error) {
    (void)error;
    Context *context = data;
    intake_add(&context->intake, buf, size);
    return TRUE;
}

static gboolean stop_load(gpointer data, GError **error) {
    Context *context = data;
    GBytes *bytes = intake_take(&context->intake);
    GdkPixbufAnimation *animation = yafa_pixbuf_animation_new(bytes, error);
    g_bytes_unref(bytes);
    gboolean ok = animation != NULL;
    if (ok) {
        int width = gdk_pixbuf_animation_get_width(animation), height = gdk_pixbuf_animation_get_height(animation);
        if (context->size_func != NULL) context->size_func(&width, &height, context->user_data);
        /* A size of 0 asks for the size alone. */
        if (width != 0 && height != 0) {
            GdkPixbuf *first = yafa_pixbuf_animation_first_frame(animation);
            if (context->prepared_func != NULL) context->prepared_func(first, animation, context->user_data);
            if (context->updated_func != NULL) {
                context->updated_func(first, 0, 0, gdk_pixbuf_get_width(first), gdk_pixbuf_get_height(first),
                                      context->user_data);
            }
        }
        g_object_unref(animation);
    }
    g_free(context);
    return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = load;
    module->load_animation = animation_from_file;
    module->begin_load = begin_load;
    module->load_increment = load_increment;
    module->stop_load = stop_load;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    /* An IFF FORM of type YAFA; its length is any. */
    static GdkPixbufModulePattern signature[] = {
        {"FORM    YAFA", "    xxxx    ", 100},
        {NULL, NULL, 0},
    };
    static gchar *mime_types[] = {"video/x-yafa", NULL};
    static gchar *extensions[] = {"yafa", NULL};
    info->name = "yafa";
    info->signature = signature;
    info->description = "YAFA animation";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "LGPL";
}
