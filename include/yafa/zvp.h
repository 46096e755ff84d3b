/* Records and entry points shared by the YAFA loader plug-in (yafa.zvp) and
 * the host that loads it. Plain C so that any host can include it. */
#ifndef YAFA_ZVP_H
#define YAFA_ZVP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host file handle: an opaque value, 0 when an open fails. */
typedef uintptr_t HostFileHandle;

enum {
    HOST_SEEK_RELATIVE = 0,
    HOST_SEEK_ABSOLUTE = 1
};

/* One entry of the tag list given to OpenFileTagged; the list ends with tag 0. */
typedef struct HostTag {
    uint32_t tag;
    uintptr_t value;
} HostTag;

typedef struct PluginInfo PluginInfo;

typedef HostFileHandle (*HostOpenFileFn)(const char *name, int32_t mode);
typedef int32_t (*HostCloseFileFn)(HostFileHandle file);
typedef int32_t (*HostSeekFileFn)(HostFileHandle file, int32_t offset, int32_t mode);
typedef int32_t (*HostReadFileFn)(HostFileHandle file, void *buffer, int32_t count);
typedef int32_t (*HostReadByteFn)(HostFileHandle file);
typedef HostFileHandle (*HostOpenFileTaggedFn)(const char *name, int32_t mode, const HostTag *tags);
typedef int32_t (*HostDeclareFileTypeFn)(PluginInfo *info, int32_t kind, const char *typeName,
                                         const char *reserved, const char *extension,
                                         int32_t arg5, int32_t arg6);

/* The host's tables are arrays of pointer-sized entries; unused entries are
 * kept as placeholders so that every operation sits at its fixed position.
 *
 * What the plug-in makes of the file operations' results:
 * - readFile returns the bytes it delivered, 0 to count. A short count is
 *   read on from; 0 is the end of the file. A count below 0 or above the
 *   count asked for is a failed read: nothing of it counts as read, and the
 *   open or the frame in progress fails (null), without touching the
 *   handle's state. A header chunk or XPKF chunk header read short fails
 *   too; a frame's data read short decodes from what was read, the rest
 *   as zeros.
 * - seekFile returns the position after the move; a result below 0 is a
 *   failed move, and the call in progress fails. Chunk loops check, with
 *   relative moves by 0, that the host's position is where the bytes read
 *   so far put it, so a host that claims reads it did not make ends the
 *   loop at once instead of running it for ever.
 * - readByte returns 0 to 255, or anything at the end of the file (kept to
 *   8 bits); such values cannot be told from data.
 * The file operations of one handle are called from the thread that calls
 * the entry points for that handle; separate handles may be used from
 * separate threads at once. */
typedef struct HostFileServices {
    HostOpenFileFn openFile;             /* 0 */
    HostCloseFileFn closeFile;           /* 1 */
    HostSeekFileFn seekFile;             /* 2 */
    HostReadFileFn readFile;             /* 3 */
    void *unused4;                       /* 4 */
    HostReadByteFn readByte;             /* 5 */
    void *unused6[26];                   /* 6 to 31 */
    HostOpenFileTaggedFn openFileTagged; /* 32 */
} HostFileServices;

typedef struct HostPluginServices {
    void *unused0[19];                     /* 0 to 18 */
    HostDeclareFileTypeFn declareFileType; /* 19 */
} HostPluginServices;

typedef struct HostServices {
    intptr_t version;                        /* 0 */
    void *unused1[2];                        /* 1, 2 */
    const HostPluginServices *pluginServices; /* 3 */
    const HostFileServices *fileServices;     /* 4 */
} HostServices;

/* Registration record; the host may have more fields after these fourteen. */
struct PluginInfo {
    int32_t capabilities;
    int32_t version;
    int32_t revision;
    int32_t hostVersion;
    int32_t hostRevision;
    const char *name;
    const char *moduleName;
    const char *author;
    const char *description;
    const char *licence;
    const char *url;
    const char *date;
    int32_t reserved12;
    int32_t reserved13;
};

/* Bit of requestFlags in both control records. */
enum { REQUEST_PALETTE_INDICES = 2 };

/* The control records name their fields by word; the comments give each
 * field's word, then its byte offset in the 64-bit layout (where the
 * pointer-sized words 6 and 12, and 8 of LoadFrameControl, are 8 bytes on
 * 8-byte boundaries; the compiler's padding before them is part of the
 * layout). sizeof(OpenAnimControl) is 64 and sizeof(LoadFrameControl) 48
 * there. */
typedef struct OpenAnimControl {
    int32_t width;           /* 0, byte 0, out */
    int32_t height;          /* 1, byte 4, out */
    int32_t unused2;         /* 2, byte 8 */
    int32_t frameCount;      /* 3, byte 12, out */
    int32_t zero4;           /* 4, byte 16, out: 0 */
    int32_t zero5;           /* 5, byte 20, out: 0 */
    uintptr_t openTagValue1; /* 6, byte 24, in: host version 6 or more */
    int32_t requestFlags;    /* 7, byte 32, in */
    int32_t unused8;         /* 8, byte 36 */
    int32_t unused9;         /* 9, byte 40 */
    int32_t depth;           /* 10, byte 44, out: host version 9 or more */
    int32_t unused11;        /* 11, byte 48 */
    uintptr_t openTagValue6; /* 12, byte 56, in: host version 10 or more */
} OpenAnimControl;

typedef struct LoadFrameControl {
    int32_t unused0[7];      /* 0 to 6, bytes 0 to 27 */
    int32_t requestFlags;    /* 7, byte 28, in */
    const uint32_t *palette; /* 8, byte 32, out: 256 entries 0x00RRGGBB */
    int32_t unused9;         /* 9, byte 40 */
    int32_t depth;           /* 10, byte 44, out */
} LoadFrameControl;

/* Opaque animation handle. */
typedef struct YafaAnim YafaAnim;

#if defined(_WIN32)
#define YAFA_EXPORT __declspec(dllexport)
#else
#define YAFA_EXPORT __attribute__((visibility("default")))
#endif

YAFA_EXPORT int32_t InitPlugin(PluginInfo *info, const HostServices *services);
YAFA_EXPORT void ClosePlugin(void);
YAFA_EXPORT const char *GetAnimFormat(void);
YAFA_EXPORT int32_t GetExtensions(int32_t capability);
YAFA_EXPORT YafaAnim *OpenAnim(const char *fileName, OpenAnimControl *control);
YAFA_EXPORT void *LoadFrame(YafaAnim *anim, int32_t frame, LoadFrameControl *control);
YAFA_EXPORT void FreeFrame(void *pixels);
YAFA_EXPORT int32_t GetFrameDelay(YafaAnim *anim, int32_t frame);
YAFA_EXPORT void CloseAnim(YafaAnim *anim);

/* Function pointer types, for hosts that load the plug-in at run time. */
typedef int32_t (*InitPluginFn)(PluginInfo *, const HostServices *);
typedef void (*ClosePluginFn)(void);
typedef const char *(*GetAnimFormatFn)(void);
typedef int32_t (*GetExtensionsFn)(int32_t);
typedef YafaAnim *(*OpenAnimFn)(const char *, OpenAnimControl *);
typedef void *(*LoadFrameFn)(YafaAnim *, int32_t, LoadFrameControl *);
typedef void (*FreeFrameFn)(void *);
typedef int32_t (*GetFrameDelayFn)(YafaAnim *, int32_t);
typedef void (*CloseAnimFn)(YafaAnim *);

#ifdef __cplusplus
}
#endif

#endif
