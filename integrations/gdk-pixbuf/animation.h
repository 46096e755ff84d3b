/* A YAFA animation as a GdkPixbufAnimation: frames decoded when an iterator
 * reaches them, so that a long animation costs one frame of memory per
 * iterator, not all its frames at once. */
#ifndef YAFA_GDK_PIXBUF_ANIMATION_H
#define YAFA_GDK_PIXBUF_ANIMATION_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

/* Takes bytes (a reference of its own) and opens them; on failure NULL with
 * error set in GDK_PIXBUF_ERROR. */
GdkPixbufAnimation *yafa_pixbuf_animation_new(GBytes *bytes, GError **error);

/* Frame 0, owned by the animation. */
GdkPixbuf *yafa_pixbuf_animation_first_frame(GdkPixbufAnimation *animation);

#endif
