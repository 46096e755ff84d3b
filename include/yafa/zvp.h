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
 * kept as placeholders so that every operation sits at its fixed position. */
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

typedef struct OpenAnimControl {
    int32_t width;           /* 0, out */
    int32_t height;          /* 1, out */
    int32_t unused2;         /* 2 */
    int32_t frameCount;      /* 3, out */
    int32_t zero4;           /* 4, out: 0 */
    int32_t zero5;           /* 5, out: 0 */
    uintptr_t openTagValue1; /* 6, in: host version 6 or more */
    int32_t requestFlags;    /* 7, in */
    int32_t unused8;         /* 8 */
    int32_t unused9;         /* 9 */
    int32_t depth;           /* 10, out: host version 9 or more */
    int32_t unused11;        /* 11 */
    uintptr_t openTagValue6; /* 12, in: host version 10 or more */
} OpenAnimControl;

typedef struct LoadFrameControl {
    int32_t unused0[7];      /* 0 to 6 */
    int32_t requestFlags;    /* 7, in */
    const uint32_t *palette; /* 8, out: 256 entries 0x00RRGGBB */
    int32_t unused9;         /* 9 */
    int32_t depth;           /* 10, out */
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
