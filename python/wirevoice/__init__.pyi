# Layouts: shape (frames,) is mono (it feeds both inputs; the left output is
# returned), (frames, 2) stereo channels last, (2, frames) stereo with
# channels_first=True; (frames, 1) and (1, frames) are mono too. Results are
# new float32 arrays of the input's shape. dtypes: float32 (read in place
# where the layout allows) or float64 (rounded once to float32, to nearest);
# others raise TypeError, other shapes ValueError.
#
# Noise: every process() call, and every Effect from its creation or reset(),
# draws its own noise sequence, started as a fresh thread's: the same calls
# give the same bits on any thread. One Effect serves one thread at a time
# (RuntimeError otherwise). out= takes the result in place of a new array:
# float32, the input's shape, and the input itself or apart from it.
import os
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, os.PathLike[str]]

class RenderError(RuntimeError): ...

class RenderResult:
    @property
    def frames(self) -> int: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def note(self) -> str: ...
    @property
    def clipped_samples(self) -> int: ...

class Effect:
    def __init__(self, sample_rate: float) -> None: ...
    @property
    def sample_rate(self) -> float: ...
    def process(
        self, block: npt.ArrayLike, *, channels_first: bool = False, out: Optional[npt.NDArray[np.float32]] = None
    ) -> npt.NDArray[np.float32]: ...
    def reset(self) -> None: ...

def process(
    samples: npt.ArrayLike,
    sample_rate: float,
    *,
    channels_first: bool = False,
    out: Optional[npt.NDArray[np.float32]] = None,
) -> npt.NDArray[np.float32]: ...

def render_file(
    input: _Path, output: _Path, *, format: Optional[str] = None, float32: bool = False, block: int = 512
) -> RenderResult: ...
