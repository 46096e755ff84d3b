/*
 * Presents a YAFA animation held in memory through gdk-pixbuf's animation and iterator classes.
 * yafa_pixbuf_animation_new opens the bytes, adds up the frames' delays and decodes frame 0, so an
 * animation it returns has at least one frame and a still image. An iterator holds a reference to
 * its animation: advance turns the clock into a position and a frame number, and get_pixbuf
 * decodes when that number has moved. Iterators of one animation share its yafa handle.
 */
#include "animation.h"

#include <yafa/yafa.h>

/* Filled in by open_frames. Until then the fields are the zeros of a new GObject, which finalize
   relies on when opening fails halfway. */
typedef struct {
    GdkPixbufAnimation parent_instance;
    GBytes *bytes; /* what yafa reads from, kept as long as it */
    yafa_animation *yafa;
    int width, height;
    guint frames;
    guint64 *ends; /* ends[i]: ms from a loop's start to the end of frame i */
    GdkPixbuf *first;
} YafaPixbufAnimation;

typedef struct {
    GdkPixbufAnimationClass parent_class;
} YafaPixbufAnimationClass;

typedef struct {
    GdkPixbufAnimationIter parent_instance;
    YafaPixbufAnimation *animation;
    gint64 start_us;   /* when the current run of loops started */
    guint64 position;  /* ms into the current loop */
    /* The frame the clock asks for; it runs ahead of pixbuf_frame until get_pixbuf is next called. */
    guint frame;
    GdkPixbuf *pixbuf; /* what is on show: frame pixbuf_frame, or the last one that decoded */
    guint pixbuf_frame;
} YafaPixbufIter;

typedef struct {
    GdkPixbufAnimationIterClass parent_class;
} YafaPixbufIterClass;

static GType yafa_pixbuf_animation_get_type(void);
static GType yafa_pixbuf_iter_get_type(void);

G_DEFINE_TYPE(YafaPixbufAnimation, yafa_pixbuf_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(YafaPixbufIter, yafa_pixbuf_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

#define YAFA_PIXBUF_ANIMATION(o) (G_TYPE_CHECK_INSTANCE_CAST((o), yafa_pixbuf_animation_get_type(), YafaPixbufAnimation))
#define YAFA_PIXBUF_ITER(o) (G_TYPE_CHECK_INSTANCE_CAST((o), yafa_pixbuf_iter_get_type(), YafaPixbufIter))

static guint64 loop_ms(const YafaPixbufAnimation *self) { return self->ends[self->frames - 1]; }

/* Microseconds of time, or of the wall clock for NULL. The cast comes before the multiplication
   because tv_sec is 32 bits wide on some platforms: 5 s and 250000 us give 5250000. */
static gint64 time_us(const GTimeVal *time) {
    return time != NULL ? (gint64)time->tv_sec * G_USEC_PER_SEC + time->tv_usec : g_get_real_time();
}

/* A new pixbuf with frame `frame`; NULL when it cannot be decoded or memory
 * runs out. */
static GdkPixbuf *decode_frame(YafaPixbufAnimation *self, guint frame) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, self->width, self->height);
    if (pixbuf == NULL) return NULL;
    /* The pixbuf picks its own row length, so its rowstride is passed on rather than width * 4. */
    if (!yafa_frame_rgba(self->yafa, frame, gdk_pixbuf_get_pixels(pixbuf), (size_t)gdk_pixbuf_get_rowstride(pixbuf))) {
        g_object_unref(pixbuf);
        return NULL;
    }
    return pixbuf;
}

/* Also runs for an animation that failed to open, so yafa, ends and first may be NULL here. The
   yafa handle is closed before the bytes it reads from are released. */
static void yafa_pixbuf_animation_finalize(GObject *object) {
    YafaPixbufAnimation *self = YAFA_PIXBUF_ANIMATION(object);
    g_clear_object(&self->first);
    if (self->yafa != NULL) yafa_close(self->yafa);
    g_free(self->ends);
    g_bytes_unref(self->bytes);
    G_OBJECT_CLASS(yafa_pixbuf_animation_parent_class)->finalize(object);
}

static gboolean yafa_pixbuf_animation_is_static_image(GdkPixbufAnimation *animation) {
    return YAFA_PIXBUF_ANIMATION(animation)->frames == 1;
}

/* Lent to the caller, who must take a reference to keep it longer than the animation. */
static GdkPixbuf *yafa_pixbuf_animation_get_static_image(GdkPixbufAnimation *animation) {
    return YAFA_PIXBUF_ANIMATION(animation)->first;
}

static void yafa_pixbuf_animation_get_size(GdkPixbufAnimation *animation, int *width, int *height) {
    const YafaPixbufAnimation *self = YAFA_PIXBUF_ANIMATION(animation);
    if (width != NULL) *width = self->width;
    if (height != NULL) *height = self->height;
}

static GdkPixbufAnimationIter *yafa_pixbuf_animation_get_iter(GdkPixbufAnimation *animation, const GTimeVal *start) {
    YafaPixbufIter *iter = g_object_new(yafa_pixbuf_iter_get_type(), NULL);
    iter->animation = g_object_ref(YAFA_PIXBUF_ANIMATION(animation));
    iter->start_us = time_us(start);
    /* Without any time to show, the last frame stands for the animation. */
    iter->frame = loop_ms(iter->animation) == 0 ? iter->animation->frames - 1 : 0;
    /* Frame 0 is at hand already. When nothing has a delay, frame is the last one while
       pixbuf_frame is 0, so the first get_pixbuf decodes the last frame: with three such frames, 2
       against 0. */
    iter->pixbuf = g_object_ref(iter->animation->first);
    iter->pixbuf_frame = 0;
    return GDK_PIXBUF_ANIMATION_ITER(iter);
}

static void yafa_pixbuf_animation_class_init(YafaPixbufAnimationClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = yafa_pixbuf_animation_finalize;
    GdkPixbufAnimationClass *animation = GDK_PIXBUF_ANIMATION_CLASS(klass);
    animation->is_static_image = yafa_pixbuf_animation_is_static_image;
    animation->get_static_image = yafa_pixbuf_animation_get_static_image;
    animation->get_size = yafa_pixbuf_animation_get_size;
    animation->get_iter = yafa_pixbuf_animation_get_iter;
}

static void yafa_pixbuf_animation_init(YafaPixbufAnimation *self) { (void)self; }

static void yafa_pixbuf_iter_finalize(GObject *object) {
    YafaPixbufIter *self = YAFA_PIXBUF_ITER(object);
    g_clear_object(&self->pixbuf);
    g_clear_object(&self->animation);
    G_OBJECT_CLASS(yafa_pixbuf_iter_parent_class)->finalize(object);
}

/* Remaining ms of the frame on show; -1 (for ever) when nothing follows. */
static int yafa_pixbuf_iter_get_delay_time(GdkPixbufAnimationIter *animation_iter) {
    const YafaPixbufIter *self = YAFA_PIXBUF_ITER(animation_iter);
    const YafaPixbufAnimation *animation = self->animation;
    if (animation->frames == 1 || loop_ms(animation) == 0) return -1;
    /* After an advance the frame's end lies above position, so the unsigned difference cannot
       wrap. With ends 100 and 150 and position 120, frame 1 has 30 ms left. */
    return (int)MIN(animation->ends[self->frame] - self->position, (guint64)G_MAXINT);
}

/* A frame that cannot be decoded leaves the last one that could on show, as
 * the yafa player does: the animation plays on. */
static GdkPixbuf *yafa_pixbuf_iter_get_pixbuf(GdkPixbufAnimationIter *animation_iter) {
    YafaPixbufIter *self = YAFA_PIXBUF_ITER(animation_iter);
    if (self->pixbuf_frame != self->frame) {
        /* A fresh pixbuf: a caller may still hold a reference to the last one. */
        GdkPixbuf *pixbuf =
            self->frame == 0 ? g_object_ref(self->animation->first) : decode_frame(self->animation, self->frame);
        if (pixbuf != NULL) {
            g_object_unref(self->pixbuf);
            self->pixbuf = pixbuf;
        }
        /* Set even when decoding failed, so that a bad frame is tried once per visit and not at
           every call. */
        self->pixbuf_frame = self->frame;
    }
    return self->pixbuf;
}

static gboolean yafa_pixbuf_iter_on_currently_loading_frame(GdkPixbufAnimationIter *animation_iter) {
    (void)animation_iter;
    /* The whole file is in memory before an animation exists, so no frame is still arriving. */
    return FALSE;
}

/* The animation loops for ever, as players show YAFA files. */
static gboolean yafa_pixbuf_iter_advance(GdkPixbufAnimationIter *animation_iter, const GTimeVal *current) {
    YafaPixbufIter *self = YAFA_PIXBUF_ITER(animation_iter);
    const YafaPixbufAnimation *animation = self->animation;
    const guint64 loop = loop_ms(animation);
    /* Leaves the frame chosen by get_iter in place, and keeps a zero out of the remainder below. */
    if (loop == 0) return FALSE;
    const gint64 now = time_us(current);
    /* A clock set back starts the animation again rather than stopping it. */
    if (now < self->start_us) self->start_us = now;
    /* Whole loops drop out here: with a loop of 150 ms, 400 ms after the start is position 100. */
    self->position = (guint64)((now - self->start_us) / 1000) % loop;
    /* Binary search for the first frame whose end lies above position. One exists, since position
       is less than the last end. A frame without delay shares its predecessor's end and is passed
       over: with ends 100, 100, 250 and position 100, the result is frame 2. */
    guint low = 0, high = animation->frames - 1;
    while (low < high) {
        const guint mid = low + (high - low) / 2;
        if (animation->ends[mid] > self->position) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    const gboolean changed = low != self->frame;
    self->frame = low;
    return changed;
}

static void yafa_pixbuf_iter_class_init(YafaPixbufIterClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = yafa_pixbuf_iter_finalize;
    GdkPixbufAnimationIterClass *iter = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
    iter->get_delay_time = yafa_pixbuf_iter_get_delay_time;
    iter->get_pixbuf = yafa_pixbuf_iter_get_pixbuf;
    iter->on_currently_loading_frame = yafa_pixbuf_iter_on_currently_loading_frame;
    iter->advance = yafa_pixbuf_iter_advance;
}

static void yafa_pixbuf_iter_init(YafaPixbufIter *self) { (void)self; }

/* Returns FALSE so that a caller can set the error and leave in one statement. */
static gboolean fail(GError **error, GdkPixbufError code, const char *what, const char *why) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s: %s", what, why);
    return FALSE;
}

/* On failure it leaves what it has built so far in self, for finalize to release. */
static gboolean open_frames(YafaPixbufAnimation *self, GError **error) {
    gsize size = 0;
    const void *data = g_bytes_get_data(self->bytes, &size);
    char why[256];
    self->yafa = yafa_open_memory(data, size, why, sizeof why);
    if (self->yafa == NULL) return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot read the YAFA animation", why);
    const uint32_t width = yafa_width(self->yafa), height = yafa_height(self->yafa);
    self->frames = yafa_frame_count(self->yafa);
    /* Checked before the casts below, since GdkPixbuf sizes are int. At least one frame is needed
       too, as loop_ms reads ends[frames - 1]. */
    if (width == 0 || height == 0 || width > G_MAXINT || height > G_MAXINT || self->frames == 0) {
        return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot read the YAFA animation", "no frames to show");
    }
    self->width = (int)width;
    self->height = (int)height;
    /* Returns NULL where g_new would end the host program over a huge frame count. */
    self->ends = g_try_new(guint64, self->frames);
    if (self->ends == NULL) return fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Cannot read the YAFA animation", "out of memory");
    guint64 end = 0;
    /* Running sum: delays 40, 0, 60 give ends 40, 40, 100. */
    for (guint i = 0; i < self->frames; ++i) self->ends[i] = end += yafa_frame_delay_ms(self->yafa, i);
    /* Done in two steps rather than through decode_frame, whose single NULL would not tell a lack
       of memory from a damaged frame. */
    self->first = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, self->width, self->height);
    if (self->first == NULL) {
        return fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Cannot read the YAFA animation", "no memory for a frame");
    }
    if (!yafa_frame_rgba(self->yafa, 0, gdk_pixbuf_get_pixels(self->first), (size_t)gdk_pixbuf_get_rowstride(self->first))) {
        return fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot decode the YAFA animation's first frame", yafa_error(self->yafa));
    }
    return TRUE;
}

GdkPixbufAnimation *yafa_pixbuf_animation_new(GBytes *bytes, GError **error) {
    YafaPixbufAnimation *self = g_object_new(yafa_pixbuf_animation_get_type(), NULL);
    /* Taken before opening: yafa reads from these bytes, and finalize drops this reference on the
       failure path as well. */
    self->bytes = g_bytes_ref(bytes);
    if (!open_frames(self, error)) {
        g_object_unref(self);
        return NULL;
    }
    return GDK_PIXBUF_ANIMATION(self);
}

/* Adds no reference; load in loader.c takes its own before it lets the animation go. */
GdkPixbuf *yafa_pixbuf_animation_first_frame(GdkPixbufAnimation *animation) {
    return YAFA_PIXBUF_ANIMATION(animation)->first;
}
