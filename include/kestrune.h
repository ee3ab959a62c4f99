/* Kestrune public C API: the exported functions a host program calls, the
 * player command codes it posts and the host message numbers it receives. */
#ifndef KESTRUNE_H
#define KESTRUNE_H

#include <stdint.h>

#ifdef _WIN32
#define KESTRUNE_CALL __stdcall
#else
#define KESTRUNE_CALL
#endif

#ifndef KESTRUNE_EXPORT
#if defined(_WIN32)
#define KESTRUNE_EXPORT
#else
#define KESTRUNE_EXPORT __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host callbacks. Both are called on the player's own thread. */
typedef void(KESTRUNE_CALL *KestruneOnMessage)(int32_t number, const char *text);
typedef void(KESTRUNE_CALL *KestruneOnLog)(int32_t kind, int32_t level, const char *text);

/* Load/unload entry: reason 1 (process attach) turns every message switch on. Returns 1. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL LibMain(void *instance, int32_t reason, void *reserved);
/* Starts a player run with a whole command line ("kestrune -Ow -o out.wav song.mid").
 * 0 started, 1 busy, 2 empty command line, 3 the thread could not be created. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestrunePlay(const char *commandLine);
/* Posts one player command (KESTRUNE_CMD_...) with its value. */
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneControl(int32_t command, int32_t value);
/* Nonzero while a player run is in progress. */
KESTRUNE_EXPORT uint32_t KESTRUNE_CALL kestrunePlaying(void);
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetOnMessage(KestruneOnMessage callback);
/* Turns host message `number` (0..26) on (nonzero) or off (0). */
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetSpecificMessage(int32_t number, int32_t on);
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneGetVersion(int32_t *major, int32_t *minor, int32_t *patch,
                                                      int32_t *build);
/* Extensions: the texts of the message channel (kind, level, text), and the
 * result of the last finished run (0 normal end, small positive start-up failure). */
KESTRUNE_EXPORT void KESTRUNE_CALL kestruneSetOnLog(KestruneOnLog callback);
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneGetResult(void);
/* Extension: the own sample rate of the output mode with this -O letter, the
 * rate it runs at when neither an -s option nor a configuration (opt -s) sets
 * one. The library's own: 'd' 33075, 'w' and 'r' 32000, 'u' 8000, 'a', 'F'
 * and 'v' 44100. Call it while no player runs; 0, or -1 for an unknown
 * letter, a mode without sound ('l', 'm'), a rate outside 4000..65000, or a
 * run in progress. A run's -s value stays the mode's rate afterwards. */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneSetOutputRate(int32_t mode, int32_t rate);
/* The signal that stopped the last finished run: KESTRUNE_STOP_INTERRUPT (a
 * break, Ctrl-C), KESTRUNE_STOP_TERMINATE (the terminate signal), or 0 when
 * no signal stopped it. The library only ends the run; a program maps this to
 * its own exit status (a shell expects 128 + the signal number). */
KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneGetStopSignal(void);
#define KESTRUNE_STOP_INTERRUPT 2
#define KESTRUNE_STOP_TERMINATE 15

/* Results of kestrunePlay. */
#define KESTRUNE_PLAY_STARTED 0
#define KESTRUNE_PLAY_BUSY 1
#define KESTRUNE_PLAY_EMPTY 2
#define KESTRUNE_PLAY_NO_THREAD 3

/* Player commands and the meaning of their values. */
#define KESTRUNE_CMD_NONE 0
#define KESTRUNE_CMD_QUIT 1
#define KESTRUNE_CMD_NEXT 2
#define KESTRUNE_CMD_PREVIOUS 3
#define KESTRUNE_CMD_SEEK_AHEAD 4 /* seconds */
#define KESTRUNE_CMD_SEEK_BACK 5  /* seconds */
#define KESTRUNE_CMD_SEEK_TO 6    /* seconds */
#define KESTRUNE_CMD_PAUSE_TOGGLE 7
#define KESTRUNE_CMD_RESTART 8
#define KESTRUNE_CMD_PREVIOUS_FILE 11
#define KESTRUNE_CMD_VOLUME_DELTA 12 /* percent */
#define KESTRUNE_CMD_SKIP_FILE 13
#define KESTRUNE_CMD_SONG_END 14
#define KESTRUNE_CMD_KEY_RAISE 15       /* semitones */
#define KESTRUNE_CMD_KEY_LOWER 16       /* semitones */
#define KESTRUNE_CMD_TEMPO_FASTER 17    /* steps of 2^(1/12) */
#define KESTRUNE_CMD_TEMPO_SLOWER 18    /* steps of 2^(1/12) */
#define KESTRUNE_CMD_VOICES_ADD 19      /* count */
#define KESTRUNE_CMD_VOICES_REMOVE 20   /* count */
#define KESTRUNE_CMD_DRUM_TOGGLE 21     /* channel 0..31 */
#define KESTRUNE_CMD_RELOAD 22
#define KESTRUNE_CMD_RATE_CHANGE_AT_LOAD 23 /* new rate in Hz */
#define KESTRUNE_CMD_RESYNC 26
#define KESTRUNE_CMD_RATE_CHANGE 28 /* new rate in Hz */
#define KESTRUNE_CMD_OUTPUT_SWITCH 29
#define KESTRUNE_CMD_STOP_FILE 30

/* Host message numbers (first argument of the message callback). */
#define KESTRUNE_MSG_FILE_NAME 0
#define KESTRUNE_MSG_LOAD_RESULT 1
#define KESTRUNE_MSG_TOTAL_TIME 2
#define KESTRUNE_MSG_PLAY_END 3
#define KESTRUNE_MSG_TEMPO 4
#define KESTRUNE_MSG_BEAT 5
#define KESTRUNE_MSG_CURRENT_TIME 6
#define KESTRUNE_MSG_VOICES 7
#define KESTRUNE_MSG_NOTE 8
#define KESTRUNE_MSG_AMPLIFICATION 9
#define KESTRUNE_MSG_PROGRAM 10
#define KESTRUNE_MSG_VOLUME 11
#define KESTRUNE_MSG_EXPRESSION 12
#define KESTRUNE_MSG_PAN 13
#define KESTRUNE_MSG_SUSTAIN 14
#define KESTRUNE_MSG_PITCH_BEND 15
#define KESTRUNE_MSG_MODULATION 16
#define KESTRUNE_MSG_CHORUS 17
#define KESTRUNE_MSG_REVERB 18
#define KESTRUNE_MSG_LYRIC 19
#define KESTRUNE_MSG_REFRESH 20
#define KESTRUNE_MSG_RESET 21
#define KESTRUNE_MSG_RESERVED_22 22
#define KESTRUNE_MSG_PAUSE 23
#define KESTRUNE_MSG_LCD 24
#define KESTRUNE_MSG_VOICE_LIMIT 25
#define KESTRUNE_MSG_DRUM_PART 26
#define KESTRUNE_MSG_COUNT 27

/* Kinds and levels of the log callback. */
#define KESTRUNE_LOG_INFO 0
#define KESTRUNE_LOG_WARNING 1
#define KESTRUNE_LOG_ERROR 2
#define KESTRUNE_LOG_FATAL 3
#define KESTRUNE_LOG_TEXT 8
#define KESTRUNE_LEVEL_NORMAL 0
#define KESTRUNE_LEVEL_VERBOSE 1
#define KESTRUNE_LEVEL_NOISY 2
#define KESTRUNE_LEVEL_DEBUG 3
#define KESTRUNE_LEVEL_DEBUG_SILLY 4

#ifdef __cplusplus
}
#endif

#endif
