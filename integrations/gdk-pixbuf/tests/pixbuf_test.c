/* The loader as GTK programs meet it: through the loaders cache named by
 * GDK_PIXBUF_MODULE_FILE, by file, by GdkPixbufLoader fed in pieces, and
 * through gdk-pixbuf-thumbnailer. Every frame and delay is compared with
 * libyafa's own. pixbuf_test [GTEST-OPTIONS] FIXTURE-DIR THUMBNAILER */
#include <stdlib.h>
#include <string.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <yafa/yafa.h>

/* Both are set by main from the command line before a test runs. */
static const char *fixtures;
static const char *thumbnailer;
/* Counted atomically, as the player threads of one test add to it at the same time. */
static gint undecodable_frames; /* met while playing, so that the damaged fixture is known to be one */

/* The fixtures that open, by name (refused-* are those that must not). */
static GPtrArray *animation_paths(void) {
    GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
    GDir *dir = g_dir_open(fixtures, 0, NULL);
    g_assert_nonnull(dir);
    const char *name;
    while ((name = g_dir_read_name(dir)) != NULL) {
        if (g_str_has_suffix(name, ".yafa") && !g_str_has_prefix(name, "refused-")) {
            /* The name belongs to the directory handle and is replaced by the next read, so the
               array gets a built path of its own, freed along with the array. */
            g_ptr_array_add(paths, g_build_filename(fixtures, name, NULL));
        }
    }
    g_dir_close(dir);
    /* Keeps the tests that loop over the paths from passing on an empty or wrong directory. */
    g_assert_cmpuint(paths->len, >=, 10);
    return paths;
}

/* Frame i as libyafa decodes it, in RGBA rows without padding; NULL for a
 * frame that fails. */
static guint8 *reference_frame(yafa_animation *yafa, guint i) {
    const size_t stride = (size_t)yafa_width(yafa) * 4;
    guint8 *rgba = g_malloc(stride * yafa_height(yafa));
    /* Frees the buffer and sets it to NULL in one go, so the caller sees either a full frame or
       none. */
    if (!yafa_frame_rgba(yafa, i, rgba, stride)) g_clear_pointer(&rgba, g_free);
    return rgba;
}

/* rgba must hold rows for the pixbuf's own width and height. Rows are compared one at a time
   because the pixbuf's may end in padding, which the reference does not have and which is left
   out. */
static void assert_pixels(GdkPixbuf *pixbuf, const guint8 *rgba, const char *path, guint frame) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    g_assert_cmpint(gdk_pixbuf_get_n_channels(pixbuf), ==, 4);
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        const guint8 *got = pixels + (gsize)y * (gsize)gdk_pixbuf_get_rowstride(pixbuf);
        const guint8 *want = rgba + (gsize)y * (gsize)width * 4;
        if (memcmp(got, want, (gsize)width * 4) != 0) {
            g_error("%s: frame %u differs from libyafa's in row %d", path, frame, y);
        }
    }
}

/* Moves ms onto a fixed base, so that tests run on a clock of their own and not on real time. For
   ms 1234 the seconds are the base plus 1 and tv_usec is 234000. */
static void set_time(GTimeVal *time, guint64 ms) {
    time->tv_sec = (glong)(1700000000 + ms / 1000);
    time->tv_usec = (glong)(ms % 1000) * 1000;
}

/* Plays the animation by its own clock: each frame at its start time shows
 * libyafa's pixels (or, where libyafa fails, the last frame that decoded)
 * and waits libyafa's delay; after the last, frame 0 again. */
static void assert_plays(GdkPixbufAnimation *animation, yafa_animation *yafa, const char *path) {
    const guint frames = yafa_frame_count(yafa);
    g_assert_cmpint(gdk_pixbuf_animation_get_width(animation), ==, (int)yafa_width(yafa));
    g_assert_cmpint(gdk_pixbuf_animation_get_height(animation), ==, (int)yafa_height(yafa));
    g_assert_cmpint(gdk_pixbuf_animation_is_static_image(animation), ==, frames == 1);
    GTimeVal now;
    set_time(&now, 0);
    GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &now);
    /* Sum of the delays before frame i, which is the very millisecond at which the iterator should
       switch to it. */
    guint64 start = 0;
    /* Serves as the fallback picture from the start. The loader refuses a file whose frame 0 does
       not decode, so for an animation that opened there is one. */
    guint8 *shown = reference_frame(yafa, 0);
    for (guint i = 0; i < frames; ++i) {
        const guint delay = yafa_frame_delay_ms(yafa, i);
        /* A frame of no time is never on screen. */
        if (delay == 0) continue;
        set_time(&now, start);
        gdk_pixbuf_animation_iter_advance(iter, &now);
        /* Asked at the frame's first millisecond, so the remaining time is the whole delay. A
           single frame has nothing after it and gives -1. */
        g_assert_cmpint(gdk_pixbuf_animation_iter_get_delay_time(iter), ==, frames == 1 ? -1 : (int)delay);
        guint8 *frame = reference_frame(yafa, i);
        /* shown takes over the new buffer. When libyafa fails, the old one stays and is what the
           iterator must still be showing. */
        if (frame != NULL) {
            g_free(shown);
            shown = frame;
        } else {
            g_atomic_int_inc(&undecodable_frames);
        }
        assert_pixels(gdk_pixbuf_animation_iter_get_pixbuf(iter), shown, path, i);
        start += delay;
    }
    g_free(shown);
    /* One full loop later the position wraps: delays 100 and 50 put the clock at 150, and 150 %
       150 is 0. With a single frame, or no time at all, there is no wrap to test. */
    if (start > 0 && frames > 1) {
        set_time(&now, start);
        gdk_pixbuf_animation_iter_advance(iter, &now);
        guint8 *want = reference_frame(yafa, 0);
        assert_pixels(gdk_pixbuf_animation_iter_get_pixbuf(iter), want, path, 0);
        g_free(want);
    }
    g_object_unref(iter);
}

static yafa_animation *open_reference(const char *path) {
    char why[256];
    yafa_animation *yafa = yafa_open_path(path, why, sizeof why);
    /* g_error ends the process, so callers need no check for NULL. */
    if (yafa == NULL) g_error("libyafa refuses %s: %s", path, why);
    return yafa;
}

static void test_the_cache_names_the_loader_for_yafa_files(void) {
    GSList *formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat *yafa = NULL;
    for (GSList *f = formats; f != NULL; f = f->next) {
        gchar *name = gdk_pixbuf_format_get_name(f->data);
        /* The format belongs to gdk-pixbuf; freeing the list below releases only the list, and
           yafa stays usable. */
        if (strcmp(name, "yafa") == 0) yafa = f->data;
        g_free(name);
    }
    g_slist_free(formats);
    g_assert_nonnull(yafa);
    gchar **mime = gdk_pixbuf_format_get_mime_types(yafa);
    g_assert_cmpstr(mime[0], ==, "video/x-yafa");
    g_strfreev(mime);
    gchar **extensions = gdk_pixbuf_format_get_extensions(yafa);
    g_assert_cmpstr(extensions[0], ==, "yafa");
    g_strfreev(extensions);

    /* Found by its bytes, whatever the file is called. */
    gchar *sample = g_build_filename(fixtures, "sample.yafa", NULL);
    gchar *bytes;
    gsize size;
    g_assert_true(g_file_get_contents(sample, &bytes, &size, NULL));
    /* The ending also keeps the copy out of animation_paths, which takes only names in .yafa. */
    gchar *renamed = g_build_filename(fixtures, "sample-renamed.img", NULL);
    g_assert_true(g_file_set_contents(renamed, bytes, (gssize)size, NULL));
    int width = 0, height = 0;
    GdkPixbufFormat *found = gdk_pixbuf_get_file_info(renamed, &width, &height);
    g_assert_nonnull(found);
    gchar *name = gdk_pixbuf_format_get_name(found);
    g_assert_cmpstr(name, ==, "yafa");
    g_assert_cmpint(width, ==, 160);
    g_assert_cmpint(height, ==, 120);
    g_free(name);
    g_unlink(renamed);
    g_free(renamed);
    g_free(bytes);
    g_free(sample);
}

static void test_every_frame_and_delay_match_libyafa(void) {
    GPtrArray *paths = animation_paths();
    for (guint n = 0; n < paths->len; ++n) {
        const char *path = paths->pdata[n];
        yafa_animation *yafa = open_reference(path);
        GError *error = NULL;
        GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
        if (animation == NULL) g_error("%s: %s", path, error->message);
        assert_plays(animation, yafa, path);
        g_object_unref(animation);

        /* Goes through the module's load, where the animation above went through load_animation.
           error can be used again because a failure above would have ended the process. */
        GdkPixbuf *still = gdk_pixbuf_new_from_file(path, &error);
        if (still == NULL) g_error("%s: %s", path, error->message);
        guint8 *first = reference_frame(yafa, 0);
        assert_pixels(still, first, path, 0);
        g_free(first);
        g_object_unref(still);
        yafa_close(yafa);
    }
    g_ptr_array_unref(paths);
    /* At least one fixture must have a frame that fails to decode; otherwise the fallback in
       assert_plays would go untested without anyone noticing. */
    g_assert_cmpint(g_atomic_int_get(&undecodable_frames), >, 0);
}

/* As GTK's widgets and viewers read files: a GdkPixbufLoader fed in
 * pieces of odd sizes, the format found by the bytes. */
static void test_a_loader_fed_in_pieces_plays_every_frame(void) {
    GPtrArray *paths = animation_paths();
    for (guint n = 0; n < paths->len; ++n) {
        const char *path = paths->pdata[n];
        gchar *bytes;
        gsize size;
        g_assert_true(g_file_get_contents(path, &bytes, &size, NULL));
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
        GError *error = NULL;
        /* The last piece is whatever is left: 2000 bytes go in as 997, 997 and 6. */
        for (gsize at = 0; at < size; at += 997) {
            if (!gdk_pixbuf_loader_write(loader, (const guchar *)bytes + at, MIN(997, size - at), &error)) {
                g_error("%s: %s", path, error->message);
            }
        }
        /* The module only collects bytes while they are written; closing calls its stop_load,
           which opens the animation, so errors in the contents show up here. */
        if (!gdk_pixbuf_loader_close(loader, &error)) g_error("%s: %s", path, error->message);
        yafa_animation *yafa = open_reference(path);
        /* The animation is lent by the loader, which therefore has to outlive the playing. */
        assert_plays(gdk_pixbuf_loader_get_animation(loader), yafa, path);
        yafa_close(yafa);
        g_object_unref(loader);
        g_free(bytes);
    }
    g_ptr_array_unref(paths);
}

/* Body of one player thread. The paths are shared but only read; the animation and the libyafa
   reference are opened afresh for each file in each thread. */
static gpointer play_every_file(gpointer data) {
    GPtrArray *paths = data;
    for (guint n = 0; n < paths->len; ++n) {
        const char *path = paths->pdata[n];
        GError *error = NULL;
        GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
        if (animation == NULL) g_error("%s: %s", path, error->message);
        yafa_animation *yafa = open_reference(path);
        assert_plays(animation, yafa, path);
        yafa_close(yafa);
        g_object_unref(animation);
    }
    return NULL;
}

/* The loader says it is thread-safe, so file managers may thumbnail on
 * several threads at once: each thread has animations of its own. */
static void test_several_threads_play_at_once(void) {
    GPtrArray *paths = animation_paths();
    GThread *threads[4];
    for (gsize i = 0; i < G_N_ELEMENTS(threads); ++i) threads[i] = g_thread_new("player", play_every_file, paths);
    /* All threads must be done before the array is released, since they read the paths from it. */
    for (gsize i = 0; i < G_N_ELEMENTS(threads); ++i) g_thread_join(threads[i]);
    g_ptr_array_unref(paths);
}

static void test_the_thumbnailer_draws_the_first_frame(void) {
    gchar *sample = g_build_filename(fixtures, "sample.yafa", NULL);
    gchar *thumbnail = g_build_filename(fixtures, "sample-thumbnail.png", NULL);
    /* Removes what an earlier run may have left, so that the picture read below is one this run
       made. */
    g_unlink(thumbnail);
    const gchar *argv[] = {thumbnailer, "-s", "64", sample, thumbnail, NULL};
    /* A copy of the environment. g_environ_setenv takes the array over and may return a different
       one, hence the assignments below. */
    gchar **env = g_get_environ();
#ifdef YAFA_SANITIZER_RUNTIME
    /* The thumbnailer loads the instrumented loader: the sanitizer's runtime
     * comes first, and the thumbnailer's own leaks are not this test's. */
    env = g_environ_setenv(env, "LD_PRELOAD", YAFA_SANITIZER_RUNTIME, TRUE);
    env = g_environ_setenv(env, "ASAN_OPTIONS", "detect_leaks=0", TRUE);
#endif
    gint status = 0;
    GError *error = NULL;
    gchar *err = NULL;
    g_assert_true(g_spawn_sync(NULL, (gchar **)argv, env, G_SPAWN_STDOUT_TO_DEV_NULL, NULL, NULL, NULL, &err,
                               &status, &error));
    /* g_spawn_sync succeeds once the program has been run, whatever its outcome; the exit status
       is checked apart. */
    if (!g_spawn_check_wait_status(status, NULL)) g_error("%s failed: %s", thumbnailer, err);
    g_free(err);
    g_strfreev(env);

    GdkPixbuf *made = gdk_pixbuf_new_from_file(thumbnail, &error);
    if (made == NULL) g_error("%s: %s", thumbnail, error->message);
    g_assert_cmpint(gdk_pixbuf_get_width(made), ==, 64);
    /* The sample is 160 by 120, so fitting it into 64 by 64 gives a height of 120 * 64 / 160 = 48. */
    g_assert_cmpint(gdk_pixbuf_get_height(made), ==, 48);
    /* Scaled from libyafa's frame 0: the same picture within the scalers' rounding. */
    yafa_animation *yafa = open_reference(sample);
    guint8 *first = reference_frame(yafa, 0);
    /* The pixbuf uses the buffer without copying it, and no destroy function is given, so first is
       freed by hand and only after full. */
    GdkPixbuf *full = gdk_pixbuf_new_from_data(first, GDK_COLORSPACE_RGB, TRUE, 8, 160, 120, 160 * 4, NULL, NULL);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(full, 64, 48, GDK_INTERP_BILINEAR);
    /* The PNG may come back with or without alpha, so its pixels are stepped through by its own
       channel count; the scaled reference has 4. */
    const int channels = gdk_pixbuf_get_n_channels(made);
    guint64 difference = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const guint8 *a = gdk_pixbuf_read_pixels(made) + y * gdk_pixbuf_get_rowstride(made) + x * channels;
            const guint8 *b = gdk_pixbuf_read_pixels(scaled) + y * gdk_pixbuf_get_rowstride(scaled) + x * 4;
            /* Red, green and blue only; alpha is left out. */
            for (int c = 0; c < 3; ++c) difference += (guint64)abs(a[c] - b[c]);
        }
    }
    /* Mean difference per colour value. There are 64 * 48 * 3 = 9216 values, so the sum must stay
       below 9216 * 8 = 73728. */
    g_assert_cmpuint(difference / (64 * 48 * 3), <, 8);
    g_object_unref(scaled);
    g_object_unref(full);
    g_free(first);
    yafa_close(yafa);
    g_object_unref(made);
    g_unlink(thumbnail);
    g_free(thumbnail);
    g_free(sample);
}

/* Through the loader itself, as when a viewer asks for the type by name:
 * each outcome is an image or a GError. */
static gboolean load_as_yafa(const guint8 *bytes, gsize size, GError **error) {
    /* Naming the type skips the search by signature, so that even bytes without a YAFA header
       reach the module. */
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("yafa", error);
    g_assert_nonnull(loader);
    gboolean ok = gdk_pixbuf_loader_write(loader, bytes, size, error);
    /* A loader has to be closed before it is released, even after a failed write, so the close
       stands first in the expression. If the write failed, error is already set and must not be
       set twice, so NULL is passed. */
    ok = gdk_pixbuf_loader_close(loader, ok ? error : NULL) && ok;
    if (ok) {
        /* Every frame decoded: damage past the first frame must not crash either. */
        GdkPixbufAnimation *animation = gdk_pixbuf_loader_get_animation(loader);
        GTimeVal now;
        set_time(&now, 0);
        GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &now);
        /* 100 steps, from 0 to 1980 ms. A frame that fails to decode leaves an earlier picture on
           show, so a pixbuf is expected at each step. */
        for (guint64 ms = 0; ms < 2000; ms += 20) {
            set_time(&now, ms);
            gdk_pixbuf_animation_iter_advance(iter, &now);
            g_assert_nonnull(gdk_pixbuf_animation_iter_get_pixbuf(iter));
        }
        g_object_unref(iter);
    }
    g_object_unref(loader);
    return ok;
}

/* Refusal means more than a FALSE result: an error must be set, and in gdk-pixbuf's own domain. */
static void assert_refused(const guint8 *bytes, gsize size, const char *what) {
    GError *error = NULL;
    if (load_as_yafa(bytes, size, &error)) g_error("%s opened", what);
    g_assert_nonnull(error);
    g_assert_true(error->domain == GDK_PIXBUF_ERROR);
    g_clear_error(&error);
}

static void test_refused_and_damaged_files_give_an_error(void) {
    const char *refused[] = {"refused-ilbm", "refused-mode5", "refused-no-body", "refused-text", "refused-empty"};
    for (gsize i = 0; i < G_N_ELEMENTS(refused); ++i) {
        gchar *path = g_strdup_printf("%s/%s.yafa", fixtures, refused[i]);
        GError *error = NULL;
        /* First by path, where gdk-pixbuf has to recognise the format itself; below, the same
           bytes are handed to the module by type name. */
        g_assert_null(gdk_pixbuf_animation_new_from_file(path, &error));
        g_assert_true(error->domain == GDK_PIXBUF_ERROR);
        g_clear_error(&error);
        gchar *bytes;
        gsize size;
        g_assert_true(g_file_get_contents(path, &bytes, &size, NULL));
        assert_refused((const guint8 *)bytes, size, path);
        g_free(bytes);
        g_free(path);
    }

    gchar *sample = g_build_filename(fixtures, "sample.yafa", NULL);
    gchar *bytes;
    gsize size;
    g_assert_true(g_file_get_contents(sample, &bytes, &size, NULL));
    /* Cut short anywhere in the header and the tables: refused. */
    for (gsize length = 0; length < 200 && length < size; ++length) {
        gchar *what = g_strdup_printf("the sample cut to %" G_GSIZE_FORMAT " bytes", length);
        assert_refused((const guint8 *)bytes, length, what);
        g_free(what);
    }
    /* Cut or changed anywhere else: an animation or an error, never a crash. */
    GRand *rand = g_rand_new_with_seed(19);
    for (int round = 0; round < 300; ++round) {
        /* A fresh copy each round, so that damage does not pile up. */
        guint8 *changed = g_memdup2(bytes, size);
        /* Rounds 0, 3, 6 and so on are cut as well, to between 0 and size - 1 bytes. */
        const gsize length = round % 3 == 0 ? (gsize)g_rand_int_range(rand, 0, (gint32)size) : size;
        /* Changes 1 to 8 bytes: round 9 is cut and has 1 + 9 % 8 = 2 changed. Positions are drawn
           from the full size, so in a cut round some may fall beyond the end. */
        for (int k = 0; k < 1 + round % 8; ++k) changed[g_rand_int_range(rand, 0, (gint32)size)] = (guint8)g_rand_int(rand);
        GError *error = NULL;
        /* Opening is a valid outcome too, as a changed byte may do no harm; error is then still
           NULL and clearing it does nothing. */
        if (!load_as_yafa(changed, length, &error)) g_assert_true(error != NULL && error->domain == GDK_PIXBUF_ERROR);
        g_clear_error(&error);
        g_free(changed);
    }
    for (int round = 0; round < 50; ++round) {
        guint8 noise[4096];
        for (gsize i = 0; i < sizeof noise; ++i) noise[i] = (guint8)g_rand_int(rand);
        /* Unlike the damaged samples, noise has to be refused in every round. */
        assert_refused(noise, sizeof noise, "random bytes");
    }
    g_rand_free(rand);
    g_free(bytes);
    g_free(sample);
}

int main(int argc, char **argv) {
    /* Takes GLib's own options out of argv, so the count below is the program name and the two
       arguments. */
    g_test_init(&argc, &argv, NULL);
    if (argc != 3) {
        g_printerr("usage: pixbuf_test [GTEST-OPTIONS] FIXTURE-DIR THUMBNAILER\n");
        return 2;
    }
    fixtures = argv[1];
    thumbnailer = argv[2];
    g_test_add_func("/yafa/the-cache-names-the-loader-for-yafa-files", test_the_cache_names_the_loader_for_yafa_files);
    g_test_add_func("/yafa/every-frame-and-delay-match-libyafa", test_every_frame_and_delay_match_libyafa);
    g_test_add_func("/yafa/a-loader-fed-in-pieces-plays-every-frame", test_a_loader_fed_in_pieces_plays_every_frame);
    g_test_add_func("/yafa/several-threads-play-at-once", test_several_threads_play_at_once);
    g_test_add_func("/yafa/the-thumbnailer-draws-the-first-frame", test_the_thumbnailer_draws_the_first_frame);
    g_test_add_func("/yafa/refused-and-damaged-files-give-an-error", test_refused_and_damaged_files_give_an_error);
    return g_test_run();
}
