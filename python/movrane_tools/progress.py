"""The mesh's progress as the user sees it: on a terminal one bar per step, updated in place;
elsewhere the console handler's plain lines, as a script that connects it gets them.

The builder's console handler is the only progress it reports, and it writes to the process's
standard output while the interpreter lock is held. So on a terminal its lines are sent
through a pipe to a small helper process, which draws them as bars while the step runs.

Run as `python -m movrane_tools.progress`, it is that helper: lines on standard input, bars
on standard output."""
import contextlib
import importlib.util
import os
import re
import signal
import subprocess
import sys

# "[ 33%] message" or "[100% -- SUCCESS] message": the console handler's line
LINE = re.compile(r"^\[\s*(\d+)%(?: -- (START|FAIL|SUCCESS))?\] (.*)$")
BAR_FORMAT = "{desc:<36} {percentage:3.0f}% |{bar}| {elapsed_s:5.2f} s"
BAR_COLUMNS = 80


def on_terminal(stream=None):
    stream = sys.stdout if stream is None else stream
    try:
        return stream.isatty()
    except (AttributeError, ValueError):  # replaced or closed
        return False


def can_draw_bars():
    return importlib.util.find_spec("tqdm") is not None


@contextlib.contextmanager
def bars(wanted=True):
    """While the block runs, standard output goes to the helper that draws the console handler's
    lines as bars, when wanted and on a terminal; elsewhere the block's output is left as it is."""
    if not (wanted and on_terminal() and can_draw_bars()):
        yield
        return
    sys.stdout.flush()
    read, write = os.pipe()
    try:
        helper = subprocess.Popen([sys.executable, "-m", "movrane_tools.progress"], stdin=read, close_fds=True)
    except OSError:
        os.close(read)
        os.close(write)
        yield
        return
    os.close(read)
    terminal = os.dup(1)
    os.dup2(write, 1)
    os.close(write)
    try:
        yield
    finally:
        sys.stdout.flush()
        os.dup2(terminal, 1)  # the pipe's last writer closes: the helper draws what is left and ends
        os.close(terminal)
        helper.wait()


def step_name(message):
    """A step's message as the bar's name: "Calculating Voronoi diagram..." -> "Voronoi diagram"."""
    return message.removeprefix("Calculating ").removesuffix("...").strip()


class Bars:
    """Turns the console handler's lines into bars, one per step, each left in place when its step
    ends; other lines pass through above the bars. new_bar(name) makes a bar of 100 units."""

    def __init__(self, new_bar, write):
        self.new_bar, self.write = new_bar, write
        self.bar, self.step = None, None

    def feed(self, line):
        line = line.rstrip("\n")
        match = LINE.match(line)
        if not match:
            if line:
                self.write(line)
            return
        percent, state, message = int(match.group(1)), match.group(2), match.group(3)
        if state == "START":
            return
        if state is not None:  # the workflow's end: its steps have ended
            self.close()
            if state == "FAIL":
                self.write(message)
            return
        if message != self.step:
            self.close()
            self.bar, self.step = self.new_bar(step_name(message)), message
        self.bar.n = min(percent, 100)
        self.bar.refresh()
        if percent >= 100:
            self.close()

    def close(self):
        if self.bar is not None:
            self.bar.close()
        self.bar, self.step = None, None


def main():
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # Ctrl-C is the planner's: it ends the pipe
    from tqdm import tqdm

    try:
        size = os.get_terminal_size(sys.stdout.fileno())
    except OSError:
        size = os.terminal_size((0, 0))
    # a terminal that tells no size (0 x 0) still shows bars, as wide as one that does
    columns, rows = min(BAR_COLUMNS, size.columns) or BAR_COLUMNS, size.lines or 24

    def new_bar(name):
        return tqdm(total=100, desc=name, bar_format=BAR_FORMAT, file=sys.stdout, ncols=columns, nrows=rows, leave=True,
                    mininterval=0.05)

    drawn = Bars(new_bar, lambda text: tqdm.write(text, file=sys.stdout))
    try:
        for line in sys.stdin:
            drawn.feed(line)
        drawn.close()
    except (BrokenPipeError, OSError):  # the terminal went away: nothing left to show
        pass
    sys.stdout.flush()


if __name__ == "__main__":
    main()
