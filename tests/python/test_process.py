# wirevoice.process and wirevoice.Effect against `wirevoice render --float`:
# the same bits in every layout, from float64, in blocks and on many threads;
# and the errors for what they do not take.
import threading

import numpy as np
import pytest

import wirevoice
from conftest import bits, program_render, varied

RATES = [8000, 44100, 96000]
FRAMES = 24000  # every part of the varied signal, loud, silent and subnormal ones included


@pytest.fixture(params=RATES)
def case(request, folder):
    rate = request.param
    x = varied(FRAMES, rate, folder)
    # A NaN and an infinity: the chain recovers at the end of a block, where
    # the program's blocks of 512 end too.
    x[5000, 0] = np.nan
    x[7000, 1] = np.inf
    return rate, x, program_render(x, rate, folder)


def layouts(x):
    """The same stereo samples as callers hold them, with the way back to (frames, 2)."""
    wide = np.zeros((x.shape[0], 5), np.float32)
    wide[:, 1], wide[:, 3] = x[:, 0], x[:, 1]
    return {
        "frames, 2": (x, {}, lambda y: y),
        "frames, 2 Fortran order": (np.asfortranarray(x), {}, lambda y: y),
        "2, frames": (np.ascontiguousarray(x.T), {"channels_first": True}, lambda y: y.T),
        "2, frames strided view": (x.T, {"channels_first": True}, lambda y: y.T),
        "columns of a wider array": (wide[:, 1:4:2], {}, lambda y: y),
        "negative strides": (x[::-1].copy()[::-1], {}, lambda y: y),
        "float64": (x.astype(np.float64), {}, lambda y: y),
        "big-endian float32": (x.astype(">f4"), {}, lambda y: y),
        "big-endian float64": (x.astype(">f8"), {}, lambda y: y),
    }


@pytest.mark.parametrize("layout", list(layouts(np.zeros((1, 2), np.float32))))
def test_process_gives_the_programs_bits_in_every_layout(case, layout):
    rate, x, expected = case
    samples, kwargs, back = layouts(x)[layout]
    y = wirevoice.process(samples, rate, **kwargs)
    assert y.dtype == np.float32 and y.shape == samples.shape
    assert np.array_equal(bits(back(y)), bits(expected))
    # Into an array of the caller's, of either order, and in place.
    for order in "CF":
        given = np.full(samples.shape, np.nan, np.float32, order=order)
        assert wirevoice.process(samples, rate, out=given, **kwargs) is given
        assert np.array_equal(bits(back(given)), bits(expected))
    if samples.dtype == np.float32:
        own = samples.copy(order="K")
        wirevoice.Effect(rate).process(own, out=own, **kwargs)
        assert np.array_equal(bits(back(own)), bits(expected))


def test_mono_feeds_both_inputs_and_gives_the_left_output(folder):
    rate = 22050
    mono = varied(FRAMES, rate, folder)[:, 0].copy()
    expected = program_render(mono, rate, folder)
    assert np.array_equal(bits(wirevoice.process(mono, rate)), bits(expected))
    column = wirevoice.process(mono[:, None], rate)
    assert column.shape == (FRAMES, 1) and np.array_equal(bits(column[:, 0]), bits(expected))
    row = wirevoice.process(mono[None, :], rate, channels_first=True)
    assert row.shape == (1, FRAMES) and np.array_equal(bits(row[0]), bits(expected))


def test_float64_is_rounded_once_to_float32(folder):
    x = varied(FRAMES, 44100, folder).astype(np.float64) * (1 + 1e-9)  # values between floats
    assert np.array_equal(bits(wirevoice.process(x, 44100)), bits(wirevoice.process(x.astype(np.float32), 44100)))


def test_a_rate_is_designed_for_as_a_hosts_float_rate(folder):
    x = varied(4000, 44100, folder)
    # A float rate is truncated to whole hertz, as the plug-in does: 44100.7
    # designs for 44100 Hz; but 44100.9999999 is 44101 as a float.
    assert np.array_equal(bits(wirevoice.process(x, 44100.7)), bits(wirevoice.process(x, 44100)))
    assert np.array_equal(bits(wirevoice.process(x, 44100.9999999)), bits(wirevoice.process(x, 44101)))
    assert not np.array_equal(bits(wirevoice.process(x, 44100)), bits(wirevoice.process(x, 44101)))


def test_blocks_give_the_bits_of_one_call(folder):
    x = varied(FRAMES, 48000, folder)
    whole = wirevoice.process(x, 48000)
    effect = wirevoice.Effect(48000)
    for round in range(2):  # reset starts it afresh
        pieces, at = [], 0
        for size in [1, 7, 511, 512, 513, 1000, 4096]:
            pieces.append(effect.process(x[at:at + size]))
            at += size
        pieces.append(effect.process(x[at:]))
        assert np.array_equal(bits(np.concatenate(pieces)), bits(whole))
        effect.reset()
    planar = wirevoice.Effect(48000)
    halves = [planar.process(np.ascontiguousarray(x[:9000].T), channels_first=True),
              planar.process(np.ascontiguousarray(x[9000:].T), channels_first=True)]
    assert np.array_equal(bits(np.concatenate(halves, axis=1).T), bits(whole))


def test_each_effect_on_its_own_thread_gives_its_single_thread_bits(folder):
    signals = [(rate, varied(20000 + 999 * k, rate, folder)) for k, rate in
               enumerate([8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000])]
    alone = [wirevoice.process(x, rate) for rate, x in signals]
    results = [None] * len(signals)

    def work(k):
        rate, x = signals[k]
        effect, pieces = wirevoice.Effect(rate), []
        for at in range(0, x.shape[0], 1500):
            pieces.append(effect.process(x[at:at + 1500]))
        results[k] = np.concatenate(pieces)

    for _ in range(3):
        threads = [threading.Thread(target=work, args=(k,)) for k in range(len(signals))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        for k in range(len(signals)):
            assert np.array_equal(bits(results[k]), bits(alone[k])), f"effect {k}"


def test_one_effect_used_by_two_threads_at_once_refuses_the_second(folder):
    x = np.tile(varied(48000, 48000, folder), (60, 1))  # a minute, long enough to be caught running
    expected = wirevoice.process(x, 48000)
    effect = wirevoice.Effect(48000)
    long_result, refusals = [], []
    running = threading.Thread(target=lambda: long_result.append(effect.process(x)))
    running.start()
    while running.is_alive():
        try:
            effect.process(x[:64])
        except RuntimeError as e:
            refusals.append(str(e))
            break
    running.join(timeout=60)
    if not refusals:
        pytest.skip("the long call ended before a second call could meet it (a very fast or loaded machine)")
    assert "another thread" in refusals[0]
    # The refused call changed nothing: the long call's result is whole.
    assert np.array_equal(bits(long_result[0]), bits(expected))


BAD_SAMPLES = [
    (np.zeros(8, np.int16), {}, TypeError, "not int16"),
    (np.zeros(8, np.int32), {}, TypeError, "not int32"),
    (np.zeros(8, np.float16), {}, TypeError, "not float16"),
    (np.zeros(8, np.complex64), {}, TypeError, "not complex64"),
    (np.zeros(8, bool), {}, TypeError, "not bool"),
    (np.float32(0.5), {}, ValueError, "not a 0-d array"),
    (np.zeros((2, 3, 4), np.float32), {}, ValueError, "not a 3-d array of shape (2, 3, 4)"),
    (np.zeros((8, 6), np.float32), {}, ValueError, "not 6 channels (shape (8, 6))"),
    (np.zeros((2, 100), np.float32), {}, ValueError, "pass channels_first=True"),
    (np.zeros((100, 2), np.float32), {"channels_first": True}, ValueError, "not 100 channels"),
    (np.zeros(0, np.float32), {}, ValueError, "no samples (shape (0,))"),
    (np.zeros((0, 2), np.float32), {}, ValueError, "no samples (shape (0, 2))"),
]


@pytest.mark.parametrize("samples, kwargs, error, words", BAD_SAMPLES,
                         ids=[f"{w}" for _, _, _, w in BAD_SAMPLES])
def test_what_is_not_taken_is_named(samples, kwargs, error, words):
    with pytest.raises(error) as raised:
        wirevoice.process(samples, 44100, **kwargs)
    assert words in str(raised.value)
    assert "float32" in str(raised.value) or "(frames, 2)" in str(raised.value)
    with pytest.raises(error):
        wirevoice.Effect(44100).process(samples, **kwargs)


@pytest.mark.parametrize("rate", [0, -44100, float("nan"), float("inf"), 1e300, 0.5, 2.0 ** 31])
def test_a_rate_that_cannot_be_designed_for_is_refused(rate):
    with pytest.raises(ValueError, match="sample_rate must be a positive finite number"):
        wirevoice.process(np.zeros(8, np.float32), rate)
    with pytest.raises(ValueError, match="sample_rate"):
        wirevoice.Effect(rate)
    with pytest.raises(TypeError):
        wirevoice.Effect("44100")


def read_only(a):
    a.flags.writeable = False
    return a


@pytest.mark.parametrize("out, error, words", [
    (np.zeros((100, 2), np.float64), TypeError, "out must be float32, not float64"),
    ([0.0] * 200, TypeError, "out must be a numpy float32 array"),
    (np.zeros((2, 100), np.float32), ValueError, "out has shape (2, 100); it must have the samples' shape (100, 2)"),
    (read_only(np.zeros((100, 2), np.float32)), ValueError, "out is read-only"),
    ("overlap", ValueError, "out overlaps the samples without being them"),
])
def test_an_out_array_that_cannot_take_the_result_is_refused(out, error, words):
    storage = np.zeros((101, 2), np.float32)
    samples = storage[:100]
    if isinstance(out, str):
        out = storage[1:]
    with pytest.raises(error) as raised:
        wirevoice.process(samples, 44100, out=out)
    assert words in str(raised.value)
