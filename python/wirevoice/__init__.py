"""Wirevoice: the narrow, coarse sound of a voice channel, on numpy arrays.

    import soundfile, wirevoice
    samples, rate = soundfile.read("speech.wav", dtype="float32")
    soundfile.write("phone.wav", wirevoice.process(samples, rate), rate, subtype="FLOAT")

process() and Effect give the bits of `wirevoice render --float`;
render_file() is the program's own render of a file. For whole corpora on a
Dask cluster: python3 -m wirevoice.corpus --help.
"""
from ._wirevoice import Effect, RenderError, RenderResult, __version__, process, render_file

__all__ = ["Effect", "RenderError", "RenderResult", "__version__", "process", "render_file"]
