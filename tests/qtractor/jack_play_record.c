/* A JACK client for the Qtractor test: plays a raw stereo float file into two
 * ports and records two others for as long, plus some frames more, sample by
 * sample in the same cycles, so that what a host does to exact samples can be
 * compared with our own render.
 *     jack_play_record SERVER IN.f32 OUT.f32 PLAY_L PLAY_R RECORD_L RECORD_R EXTRA_FRAMES
 * IN.f32 holds interleaved left and right floats; OUT.f32 gets the recorded
 * pair the same way. Playing starts once every connection is made. Exits 1
 * with a reason when the server or a port is missing, or the run takes
 * longer than the file's length and 20 s. */
#include <jack/jack.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static jack_port_t *play[2], *record[2];
static float *input, *output;
static size_t inputFrames, totalFrames;
static size_t position;
static atomic_int started, done;

static int process(jack_nframes_t frames, void *arg)
{
    (void)arg;
    float *to[2] = {jack_port_get_buffer(play[0], frames), jack_port_get_buffer(play[1], frames)};
    const float *from[2] = {jack_port_get_buffer(record[0], frames), jack_port_get_buffer(record[1], frames)};
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const size_t at = position + i;
        const int playing = atomic_load(&started) && !atomic_load(&done);
        for (int c = 0; c < 2; ++c) {
            to[c][i] = playing && at < inputFrames ? input[2 * at + c] : 0.0f;
            if (playing && at < totalFrames) output[2 * at + c] = from[c][i];
        }
    }
    if (atomic_load(&started) && !atomic_load(&done)) {
        position += frames;
        if (position >= totalFrames) atomic_store(&done, 1);
    }
    return 0;
}

static int fail(const char *why, const char *what)
{
    fprintf(stderr, "jack_play_record: %s%s\n", why, what ? what : "");
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 9) {
        fprintf(stderr, "usage: jack_play_record SERVER IN.f32 OUT.f32 PLAY_L PLAY_R RECORD_L RECORD_R EXTRA_FRAMES\n");
        return 2;
    }
    FILE *f = fopen(argv[2], "rb");
    if (!f) return fail("cannot read ", argv[2]);
    fseek(f, 0, SEEK_END);
    const long bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    inputFrames = (size_t)bytes / (2 * sizeof(float));
    totalFrames = inputFrames + (size_t)strtoul(argv[8], NULL, 10);
    input = calloc(inputFrames * 2 + 2, sizeof(float));
    output = calloc(totalFrames * 2 + 2, sizeof(float));
    if (!input || !output) return fail("out of memory", NULL);
    if (fread(input, sizeof(float), inputFrames * 2, f) != inputFrames * 2) return fail("cannot read ", argv[2]);
    fclose(f);

    jack_status_t status;
    jack_client_t *client =
        jack_client_open("wirevoice_test", JackServerName | JackNoStartServer, &status, argv[1]);
    if (!client) return fail("no JACK server named ", argv[1]);
    const char *names[4] = {"play_1", "play_2", "record_1", "record_2"};
    for (int c = 0; c < 2; ++c) {
        play[c] = jack_port_register(client, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        record[c] = jack_port_register(client, names[2 + c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!play[c] || !record[c]) return fail("cannot register a port", NULL);
    }
    jack_set_process_callback(client, process, NULL);
    if (jack_activate(client) != 0) return fail("cannot activate the client", NULL);
    for (int c = 0; c < 2; ++c) {
        if (jack_connect(client, jack_port_name(play[c]), argv[4 + c]) != 0) return fail("cannot connect to ", argv[4 + c]);
        if (jack_connect(client, argv[6 + c], jack_port_name(record[c])) != 0)
            return fail("cannot connect from ", argv[6 + c]);
    }
    const double seconds = (double)totalFrames / (double)jack_get_sample_rate(client) + 20.0;
    atomic_store(&started, 1);
    const struct timespec tick = {0, 10 * 1000 * 1000};
    for (double waited = 0; !atomic_load(&done); waited += 0.01) {
        if (waited > seconds) {
            jack_client_close(client);
            return fail("the server ran too slowly", NULL);
        }
        nanosleep(&tick, NULL);
    }
    jack_deactivate(client);
    jack_client_close(client);
    FILE *out = fopen(argv[3], "wb");
    if (!out || fwrite(output, sizeof(float), totalFrames * 2, out) != totalFrames * 2 || fclose(out) != 0)
        return fail("cannot write ", argv[3]);
    return 0;
}
