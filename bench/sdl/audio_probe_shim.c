/* Preloaded into the program by audio_latency.py (LD_PRELOAD): records, on CLOCK_MONOTONIC, every presentation,
 * every window title that names a frame ("Corvalis - Frame N"), and every audio callback together with the sound
 * it handed to the device. Nothing is written while the program runs; at exit the records go to
 * $AUDIO_PROBE_OUT.events (text, one record a line) and $AUDIO_PROBE_OUT.raw (the device's sound, 16-bit stereo).
 *
 *   present NS          SDL_RenderPresent called
 *   title NS N          the window title named frame N (set just before that frame's presentation)
 *   callback NS FRAMES  the device took FRAMES frames; their sound follows the previous callbacks' in .raw
 *   opened RATE FRAMES  the obtained device rate and buffer
 *
 * Standard output is made line-buffered, so that a reader on a pipe sees each line when it is printed.
 *
 * $AUDIO_PROBE_SECONDS (default 120) sizes the buffers, which are taken at start-up; what does not fit is not
 * recorded. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct record {
    uint64_t ns;
    uint32_t kind; /* 0 present, 1 title, 2 callback */
    uint32_t value;
};

/* The main thread's records and the audio thread's are kept apart, so neither waits for the other. */
static struct record* main_records;
static size_t main_count, main_capacity;
static struct record* audio_records;
static size_t audio_count, audio_capacity;
static int16_t* sound;
static size_t sound_frames, sound_capacity;
static int opened_rate, opened_frames;
static volatile int stopped;

static SDL_AudioCallback program_callback;

static uint64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void* resolve(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "audio_probe_shim: no %s\n", name);
        abort();
    }
    return f;
}

__attribute__((constructor)) static void probe_start(void) {
    /* Line by line, so that the bench can time the once-a-second statistics lines as they come. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* text = getenv("AUDIO_PROBE_SECONDS");
    const size_t seconds = text && atoi(text) > 0 ? (size_t)atoi(text) : 120;
    main_capacity = seconds * 400;
    audio_capacity = seconds * 200;
    sound_capacity = seconds * 48000;
    main_records = calloc(main_capacity, sizeof *main_records);
    audio_records = calloc(audio_capacity, sizeof *audio_records);
    sound = calloc(sound_capacity * 2, sizeof *sound);
    if (!main_records || !audio_records || !sound) main_capacity = audio_capacity = sound_capacity = 0;
}

static void probe_callback(void* userdata, Uint8* stream, int length) {
    program_callback(userdata, stream, length);
    if (stopped || length <= 0) return;
    const size_t frames = (size_t)length / 4;
    if (audio_count < audio_capacity && sound_frames + frames <= sound_capacity) {
        audio_records[audio_count++] = (struct record){now_ns(), 2, (uint32_t)frames};
        memcpy(sound + sound_frames * 2, stream, frames * 4);
        sound_frames += frames;
    }
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
    static SDL_AudioDeviceID (*real)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    if (!real) real = resolve("SDL_OpenAudioDevice");
    SDL_AudioSpec wanted = *desired;
    if (!iscapture && wanted.callback) {
        program_callback = wanted.callback;
        wanted.callback = probe_callback;
    }
    const SDL_AudioDeviceID id = real(device, iscapture, &wanted, obtained, allowed_changes);
    if (id && obtained && !iscapture) {
        opened_rate = obtained->freq;
        opened_frames = obtained->samples;
    }
    return id;
}

static void add_main_record(uint32_t kind, uint32_t value) {
    if (!stopped && main_count < main_capacity) main_records[main_count++] = (struct record){now_ns(), kind, value};
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static void (*real)(SDL_Renderer*);
    if (!real) real = resolve("SDL_RenderPresent");
    add_main_record(0, 0);
    real(renderer);
}

void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
    static void (*real)(SDL_Window*, const char*);
    if (!real) real = resolve("SDL_SetWindowTitle");
    int frame = 0;
    char rest = 0;
    if (title && sscanf(title, "Corvalis - Frame %d%c", &frame, &rest) == 1) add_main_record(1, (uint32_t)frame);
    real(window, title);
}

__attribute__((destructor)) static void probe_finish(void) {
    stopped = 1;
    const char* out = getenv("AUDIO_PROBE_OUT");
    if (!out) return;
    char path[4096];
    snprintf(path, sizeof path, "%s.events", out);
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "opened %d %d\n", opened_rate, opened_frames);
    static const char* const names[] = {"present", "title", "callback"};
    for (size_t i = 0; i < main_count; ++i) {
        const struct record* r = &main_records[i];
        if (r->kind == 0)
            fprintf(f, "present %llu\n", (unsigned long long)r->ns);
        else
            fprintf(f, "%s %llu %u\n", names[r->kind], (unsigned long long)r->ns, r->value);
    }
    for (size_t i = 0; i < audio_count; ++i)
        fprintf(f, "callback %llu %u\n", (unsigned long long)audio_records[i].ns, audio_records[i].value);
    fclose(f);
    snprintf(path, sizeof path, "%s.raw", out);
    f = fopen(path, "wb");
    if (!f) return;
    fwrite(sound, 4, sound_frames, f);
    fclose(f);
}
