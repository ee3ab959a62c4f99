/* Kestrune renderer API: the calling thread renders a song into the caller's
 * buffer, frame by frame, with seeking and loops. No thread of the library's
 * own runs and no device opens. Several renderers may be open at once, each
 * used from one thread at a time, beside each other and beside a run of the
 * exports of kestrune.h.
 *
 *   KestruneRenderer *r = kestruneRenderOpen("-s 48000");
 *   if (!r) { puts(kestruneRenderError(NULL)); return 1; }
 *   if (kestruneRenderLoad(r, "song.mid") != KESTRUNE_RENDER_OK) puts(kestruneRenderError(r));
 *   int16_t buf[1024 * 2];
 *   int32_t n;
 *   while ((n = kestruneRenderRead(r, buf, 1024)) > 0) consume(buf, n);
 *   kestruneRenderClose(r);
 *
 * Frames are counted at the renderer's rate; a frame holds one sample per
 * channel (2, or 1 with -OM). */
#ifndef KESTRUNE_RENDER_H
#define KESTRUNE_RENDER_H

#include "kestrune.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KestruneRenderer KestruneRenderer;

/* Receives the renderer's messages (kind KESTRUNE_LOG_..., level
 * KESTRUNE_LEVEL_...) on the thread that made the call; `user` is what
 * kestruneRenderSetLog was given. Without a callback nothing is reported. */
typedef void(KESTRUNE_CALL *KestruneRenderLog)(void *user, int32_t kind, int32_t level, const char *text);

/* Results. */
#define KESTRUNE_RENDER_OK 0
#define KESTRUNE_RENDER_ERROR (-1)
/* kestruneRenderSeek: the frame lay past the end; the renderer stands at the end. */
#define KESTRUNE_RENDER_CLAMPED 1
/* kestruneRenderLength of a song that loops forever. */
#define KESTRUNE_RENDER_UNBOUNDED (-2)

/* What a loop repeats (kestruneRenderSetLoop). */
#define KESTRUNE_LOOP_POINTS 0 /* the song's loop points; a song without them loops as a whole */
#define KESTRUNE_LOOP_WHOLE 1  /* the whole song, whatever loop points it has */

/* Where a song's loop points come from (KestruneSongInfo.loopSource). */
#define KESTRUNE_LOOP_FROM_NONE 0
#define KESTRUNE_LOOP_FROM_CONTROLLER 1 /* controller 111: from its last occurrence to the song's end */
#define KESTRUNE_LOOP_FROM_MARKERS 2    /* the marker meta events "loopStart" and "loopEnd" */

typedef struct KestruneSongInfo {
    const char *title;  /* the song's title in UTF-8, "" when it has none; valid until the next load or close */
    int64_t length;     /* frames of one pass, up to the song's end (the sound's last ring-out follows) */
    int64_t loopStart;  /* frames; -1 when the song has no loop points */
    int64_t loopEnd;    /* frames; -1 when the song has no loop points */
    int32_t loopSource; /* KESTRUNE_LOOP_FROM_... */
    int32_t rate;       /* frames per second */
    int32_t channels;   /* samples per frame */
} KestruneSongInfo;

/* Opens a renderer from options in the kestrune command's own language
 * ("-c my.cfg -s 48000 -EFreverb=0"); null or "" for none. Without -c the
 * configuration installed beside the library is read. The rate is 44100 Hz
 * unless -s or the configuration sets one; -OM renders one channel. The
 * options name no songs. Null on failure: kestruneRenderError(NULL) says why. */
KESTRUNE_EXPORT KestruneRenderer *KESTRUNE_CALL kestruneRenderOpen(const char *options);
/* Closes the renderer and frees what it holds. A null or closed handle is ignored. */
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneRenderClose(KestruneRenderer *r);
/* The text of the renderer's last error, "" when it had none. With a null
 * (or closed) handle: the calling thread's last failed open or call with an
 * invalid handle. Valid until the next call on the same handle or thread. */
KESTRUNE_EXPORT const char *KESTRUNE_CALL kestruneRenderError(const KestruneRenderer *r);
/* Sends the renderer's messages to `log` (null: nowhere). */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSetLog(KestruneRenderer *r, KestruneRenderLog log, void *user);
/* The renderer's rate and channel count; KESTRUNE_RENDER_ERROR for an invalid handle. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderRate(KestruneRenderer *r);
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderChannels(KestruneRenderer *r);

/* Loads a song from a file (an archive member as "archive.zip#song.mid") or
 * from `size` bytes of memory (SMF, RMID, Recomposer, tracker modules; `name`,
 * which may be null, names the song, and its extension tells the kind of a
 * tracker module such as "theme.xm"). The song before it is dropped; the
 * instruments stay loaded for the next song unless -U was given. The
 * renderer stands at frame 0. KESTRUNE_RENDER_OK or KESTRUNE_RENDER_ERROR;
 * after an error no song is loaded. The memory is copied. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderLoad(KestruneRenderer *r, const char *path);
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderLoadMemory(KestruneRenderer *r, const void *data, int64_t size,
                                                              const char *name);

/* Renders the next `frames` frames into `out` (frames x channels samples,
 * interleaved). The number of frames written: fewer only at the song's end,
 * 0 after it, KESTRUNE_RENDER_ERROR for an invalid handle, no song or a count
 * below 1. The 16-bit samples are the bytes `kestrune -Or` writes with the
 * same options. The float samples are the mix before its conversion to 16
 * bits, unclipped, with 16-bit full scale at 1.0: where no sample clips,
 * rounding float x 32768 gives the 16-bit sample. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderRead(KestruneRenderer *r, int16_t *out, int32_t frames);
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderReadFloat(KestruneRenderer *r, float *out, int32_t frames);

/* Moves to a frame, counted as kestruneRenderLength counts (loop passes
 * included): the song's control events up to it are applied, notes that
 * start later sound, and the next read starts at that frame. A frame past
 * the end moves to the end (KESTRUNE_RENDER_CLAMPED), after which reads
 * give 0. KESTRUNE_RENDER_OK, or KESTRUNE_RENDER_ERROR. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSeek(KestruneRenderer *r, int64_t frame);
/* The frame the next read starts at. Reading to the end passes the length
 * by the sound's last ring-out. */
KESTRUNE_EXPORT int64_t KESTRUNE_CALL kestruneRenderPosition(KestruneRenderer *r);
/* The song's length in frames with its loop passes, up to its end (the
 * sound's last ring-out follows); KESTRUNE_RENDER_UNBOUNDED when it loops
 * forever. */
KESTRUNE_EXPORT int64_t KESTRUNE_CALL kestruneRenderLength(KestruneRenderer *r);
/* Plays the loop section `count` times in all (0: forever; 1, the default:
 * once, no loop), then the song plays on to its end. `mode` is
 * KESTRUNE_LOOP_POINTS or KESTRUNE_LOOP_WHOLE. At the loop's end the song goes
 * on from the loop's start in the state a seek there gives; the notes that
 * sound are released, not cut, and the reverb's tail carries over. The
 * setting stays for the songs loaded later. Passes already played count.
 * Loop points less than 10 ms apart count as none; a song shorter than that
 * plays once. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSetLoop(KestruneRenderer *r, int32_t count, int32_t mode);
/* Renders the loaded song from its start, with the loop setting (a song that
 * loops forever is refused), into the file `path` through the kestrune
 * command's file output with this -O text: "w" WAV, "F" FLAC, "v" Ogg
 * Vorbis, "a" AIFF, "u" Sun audio, "r" raw, with their options ("F,8"; "wM"
 * for a renderer opened with -OM: the file has the renderer's channels).
 * The file holds the bytes `kestrune -O<mode> -o path` writes with the same
 * options. Afterwards the renderer stands at the end: the position counts
 * the frames written, as reading to the end counts them. KESTRUNE_RENDER_OK or
 * KESTRUNE_RENDER_ERROR. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderWriteFile(KestruneRenderer *r, const char *mode, const char *path);
/* The loaded song's title and loop points. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderGetInfo(KestruneRenderer *r, KestruneSongInfo *info);

#ifdef __cplusplus
}
#endif

#endif
