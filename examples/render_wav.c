/* Converts a song to a WAV file through the library's C API:
 *
 *   render_wav -c kestrune.cfg song.mid out.wav
 *
 * The library runs the conversion on a thread of its own; this program
 * starts it with a command line in the kestrune command's own language,
 * shows the library's messages, waits for the run to end and reports its
 * result. Build it against an installed Kestrune with
 *   cc render_wav.c $(pkg-config --cflags --libs kestrune) -o render_wav
 * or through CMakeLists.txt beside it (find_package(Kestrune)). */
#include <kestrune.h>

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
static void pause_briefly(void) { Sleep(10); }
#else
#include <time.h>
static void pause_briefly(void) {
    struct timespec t = {0, 10 * 1000 * 1000};
    nanosleep(&t, NULL);
}
#endif

/* Warnings and errors of the run, as the kestrune command shows them. */
static void KESTRUNE_CALL show_log(int32_t kind, int32_t level, const char *text) {
    if (level == KESTRUNE_LEVEL_NORMAL && kind != KESTRUNE_LOG_INFO) fprintf(stderr, "%s\n", text);
}

int main(int argc, char **argv) {
    const char *config = NULL;
    int first = 1;
    if (argc >= 3 && strcmp(argv[1], "-c") == 0) {
        config = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        fprintf(stderr, "usage: %s [-c kestrune.cfg] song.mid out.wav\n", argv[0]);
        return 2;
    }
    const char *song = argv[first], *out = argv[first + 1];

    /* Each path in double quotes, so that a blank inside it stays. */
    char line[4096];
    int n = config ? snprintf(line, sizeof line, "kestrune -Ow -o \"%s\" -c \"%s\" \"%s\"", out, config, song)
                   : snprintf(line, sizeof line, "kestrune -Ow -o \"%s\" \"%s\"", out, song);
    if (n < 0 || (size_t)n >= sizeof line) {
        fprintf(stderr, "%s: the names are too long\n", argv[0]);
        return 2;
    }

    kestruneSetOnLog(show_log);
    if (kestrunePlay(line) != KESTRUNE_PLAY_STARTED) {
        fprintf(stderr, "%s: the player could not start\n", argv[0]);
        return 1;
    }
    /* The run tells its end by kestrunePlaying() turning 0. */
    while (kestrunePlaying() != 0) pause_briefly();
    kestruneSetOnLog(NULL);

    int32_t result = kestruneGetResult();
    printf("%s: result %d\n", out, (int)result);
    return result == 0 ? 0 : 1;
}
