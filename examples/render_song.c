/* Renders a song into a 16-bit WAV file through the renderer API
 * (kestrune_render.h): this program's own thread pulls the frames into its
 * buffer and writes them out; the library runs no thread and opens no device.
 *
 *   render_song [-o "options"] [-l passes] song.mid out.wav
 *
 * The options are the kestrune command's own ("-s 48000 -EFreverb=0"). With
 * no -c among them the renderer reads the configuration installed beside the
 * library. -l plays the song's loop section that many times in all (its loop
 * points, or the whole song when it has none). Build it against an installed
 * Kestrune with
 *   cc render_song.c $(pkg-config --cflags --libs kestrune) -o render_song
 * or through CMakeLists.txt beside it (find_package(Kestrune)). */
#include <kestrune_render.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static void put32(unsigned char *p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

/* Writes, at the file's start, the 44-byte header of a RIFF WAVE file of
 * 16-bit PCM whose data chunk holds `bytes` bytes. */
static int write_header(FILE *f, int32_t rate, int32_t channels, uint32_t bytes) {
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + bytes); /* the rest of the file */
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16); /* the fmt chunk's size */
    put16(h + 20, 1);  /* PCM */
    put16(h + 22, (uint32_t)channels);
    put32(h + 24, (uint32_t)rate);                /* frames per second */
    put32(h + 28, (uint32_t)rate * channels * 2); /* bytes per second */
    put16(h + 32, (uint32_t)channels * 2);        /* bytes per frame */
    put16(h + 34, 16);                            /* bits per sample */
    memcpy(h + 36, "data", 4);
    put32(h + 40, bytes);
    return fseek(f, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof h, f) == sizeof h;
}

/* Warnings and errors, as the kestrune command shows them. */
static void KESTRUNE_CALL show_log(void *user, int32_t kind, int32_t level, const char *text) {
    (void)user;
    if (level == KESTRUNE_LEVEL_NORMAL && kind != KESTRUNE_LOG_INFO) fprintf(stderr, "%s\n", text);
}

int main(int argc, char **argv) {
    const char *options = NULL;
    long passes = 1;
    int a = 1;
    for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
        if (strcmp(argv[a], "-o") == 0) {
            options = argv[a + 1];
        } else if (strcmp(argv[a], "-l") == 0) {
            passes = strtol(argv[a + 1], NULL, 10);
        } else {
            break;
        }
    }
    if (argc - a != 2 || passes < 1 || passes > 1000) {
        fprintf(stderr, "usage: %s [-o \"options\"] [-l passes (1..1000)] song.mid out.wav\n", argv[0]);
        return 2;
    }
    const char *song = argv[a], *path = argv[a + 1];

    KestruneRenderer *r = kestruneRenderOpen(options);
    if (!r) {
        fprintf(stderr, "%s: %s\n", argv[0], kestruneRenderError(NULL));
        return 1;
    }
    kestruneRenderSetLog(r, show_log, NULL);
    if (kestruneRenderSetLoop(r, (int32_t)passes, KESTRUNE_LOOP_POINTS) != KESTRUNE_RENDER_OK ||
        kestruneRenderLoad(r, song) != KESTRUNE_RENDER_OK) {
        fprintf(stderr, "%s: %s\n", argv[0], kestruneRenderError(r));
        kestruneRenderClose(r);
        return 1;
    }
    int32_t rate = kestruneRenderRate(r), channels = kestruneRenderChannels(r);
    FILE *out = fopen(path, "wb");
    if (!out) {
        perror(path);
        kestruneRenderClose(r);
        return 1;
    }

    /* The header goes first with a size of 0, and again at the end with the real one. */
    int16_t samples[4096];
    unsigned char bytes[sizeof samples];
    const int32_t frames = (int32_t)(sizeof samples / sizeof samples[0]) / channels;
    uint64_t size = 0;
    int32_t n = 0;
    const char *error = write_header(out, rate, channels, 0) ? NULL : "cannot write the file";
    while (!error && (n = kestruneRenderRead(r, samples, frames)) > 0) {
        size_t count = (size_t)n * (size_t)channels;
        for (size_t i = 0; i < count; i++) { /* little-endian, whatever this machine's order */
            bytes[2 * i] = (unsigned char)((uint16_t)samples[i] & 0xff);
            bytes[2 * i + 1] = (unsigned char)((uint16_t)samples[i] >> 8);
        }
        size += 2 * count;
        if (size > 0xffffffffu - 36)
            error = "the song is too long for a WAV file";
        else if (fwrite(bytes, 2, count, out) != count)
            error = "cannot write the file";
    }
    if (!error && n < 0) error = kestruneRenderError(r);
    if (!error && !write_header(out, rate, channels, (uint32_t)size)) error = "cannot write the file";
    if (fclose(out) != 0 && !error) error = "cannot write the file";
    if (error) {
        fprintf(stderr, "%s: %s\n", path, error);
        remove(path);
        kestruneRenderClose(r);
        return 1;
    }
    printf("%s: %.1f s, %d Hz, %d channels\n", path, (double)size / (2.0 * channels * rate), (int)rate, (int)channels);
    kestruneRenderClose(r);
    return 0;
}
