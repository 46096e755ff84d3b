/* libyafa: YAFA animations for applications that embed the decoder.
 *
 * Every call on one handle must come from one thread at a time; separate
 * handles may be used from separate threads at once. The library keeps no
 * global state that one handle's use can disturb for another. */
#ifndef YAFA_YAFA_H
#define YAFA_YAFA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct yafa_animation yafa_animation;

/* Opens an animation. On failure they return NULL and, when error is not
 * NULL, write the cause as one line of text (at most error_size bytes,
 * always zero-terminated). yafa_open_memory copies nothing: the bytes must
 * stay valid and unchanged until yafa_close. */
yafa_animation *yafa_open_path(const char *path, char *error, size_t error_size);
yafa_animation *yafa_open_memory(const void *data, size_t size, char *error, size_t error_size);
void yafa_close(yafa_animation *animation);

uint32_t yafa_width(const yafa_animation *animation);
uint32_t yafa_height(const yafa_animation *animation);
uint32_t yafa_frame_count(const yafa_animation *animation);
/* Bitplanes (1 to 8, HAM6 or HAM8 when yafa_is_ham) or bits per pixel (15, 24). */
int32_t yafa_depth(const yafa_animation *animation);
int yafa_is_ham(const yafa_animation *animation);
/* Display time of one frame, and of the whole animation, in milliseconds.
 * An index outside the animation gives 0. */
uint32_t yafa_frame_delay_ms(const yafa_animation *animation, uint32_t frame);
uint64_t yafa_total_ms(const yafa_animation *animation);

/* Decodes frame `frame` into the caller's buffer: rows of width pixels, row
 * r starting at byte r * stride (stride at least width * 4). RGBA8: bytes
 * R, G, B, A with A 255. XRGB: 32-bit words 0x00RRGGBB in the machine's
 * byte order. Frames may be asked for in any order. Returns 1 on success;
 * 0 on failure, when yafa_error tells why and the buffer's contents are
 * undefined. */
int yafa_frame_rgba(yafa_animation *animation, uint32_t frame, uint8_t *rgba, size_t stride);
int yafa_frame_xrgb(yafa_animation *animation, uint32_t frame, uint32_t *pixels, size_t stride);

/* Palette animations (8 bitplanes or fewer, not HAM) also give each frame
 * as palette indices: one byte a pixel in rows of stride bytes (stride at
 * least width), and the 256 colours 0x00RRGGBB they index as that frame
 * shows them (a frame may carry palette changes of its own). Returns 1 on
 * success; 0 when the animation has no indices or the frame fails, when
 * yafa_error tells why. */
int yafa_has_indices(const yafa_animation *animation);
int yafa_frame_indices(yafa_animation *animation, uint32_t frame, uint8_t *indices, size_t stride,
                       uint32_t palette[256]);

/* Why the last failed call on this handle failed, as one line of text; ""
 * when nothing failed. Valid until the next call on the handle. */
const char *yafa_error(const yafa_animation *animation);

/* The library's version, e.g. "1.2". */
const char *yafa_version(void);

#ifdef __cplusplus
}
#endif

#endif
