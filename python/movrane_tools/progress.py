"""The work's progress as the user sees it: on a terminal one bar per step, updated in place;
elsewhere one line per step when it ends (its name, done or failed, its time).

The builder's console handler is the only progress it reports, and it writes to the process's
standard output while the interpreter lock is held. So its lines are sent through a pipe to a
small helper process, which draws them as bars while the step runs, or, off a terminal, writes
one line as each step ends. The handler itself, which scripts connect, writes as it always has.

Run as `python -m movrane_tools.progress [--lines]`, it is that helper: the handler's lines on
standard input, bars (or the step lines) on standard output."""
import contextlib
import importlib.util
import os
import re
import signal
import subprocess
import sys
import time

# "[ 33%] message" or "[100% -- SUCCESS] message": the console handler's line
LINE = re.compile(r"^\[\s*(\d+)%(?: -- (START|FAIL|SUCCESS))?\] (.*)$")
BAR_FORMAT = "{desc:<36} {percentage:3.0f}% |{bar}| {elapsed_s:5.2f} s"
COUNT_FORMAT = "{desc:<36} {percentage:3.0f}% |{bar}| {n}/{total}"
BAR_COLUMNS = 80
WORKFLOW_END = "Workflow has finished."


def on_terminal(stream=None):
    stream = sys.stdout if stream is None else stream
    try:
        return stream.isatty()
    except (AttributeError, ValueError):  # replaced or closed
        return False


def can_draw_bars():
    return importlib.util.find_spec("tqdm") is not None


@contextlib.contextmanager
def steps(wanted=True):
    """While the block runs, standard output goes to the helper that turns the console handler's
    lines into bars on a terminal (when a bar library is installed), else into one line per step;
    unless wanted, or without a helper, the block's output is left as it is."""
    if not wanted:
        yield
        return
    mode = [] if on_terminal() and can_draw_bars() else ["--lines"]
    sys.stdout.flush()
    read, write = os.pipe()
    try:
        helper = subprocess.Popen([sys.executable, "-m", "movrane_tools.progress", *mode], stdin=read, close_fds=True)
    except OSError:
        os.close(read)
        os.close(write)
        yield
        return
    os.close(read)
    try:
        shown = os.dup(1)
    except OSError:  # no standard output: nothing to show the steps on
        os.close(write)
        helper.wait()
        yield
        return
    os.dup2(write, 1)
    os.close(write)
    try:
        yield
    finally:
        sys.stdout.flush()
        os.dup2(shown, 1)  # the pipe's last writer closes: the helper writes what is left and ends
        os.close(shown)
        helper.wait()


def descriptor(stream):
    try:
        return stream.fileno()
    except (AttributeError, ValueError, OSError):  # replaced, closed, or not a file
        return None


@contextlib.contextmanager
def handler_muted(wanted=True):
    """While the block runs, the console handler's lines are left out of standard output: after
    the mesh's steps the builder reports through it only what the job's own messages say better
    (a query that finds no path, the searches for a wall distance that opens one). Python's own
    output in the block goes out as before. Unless wanted, the block's output is left as it is."""
    if not wanted:
        yield
        return
    sys.stdout.flush()
    try:
        shown, null = os.dup(1), os.open(os.devnull, os.O_WRONLY)
    except OSError:  # no standard output, or no descriptor left
        yield
        return
    previous = own = None
    if descriptor(sys.stdout) == 1:  # Python writes where the handler does: around it, to the same place
        previous = sys.stdout
        own = open(shown, "w", buffering=1, encoding=previous.encoding, errors=previous.errors, closefd=False)
        sys.stdout = own
    os.dup2(null, 1)
    os.close(null)
    try:
        yield
    finally:
        if own is not None:
            own.close()  # its descriptor stays: closed below
            sys.stdout = previous
        os.dup2(shown, 1)
        os.close(shown)


def parse(line):
    """(percent, state, message) of a console handler's line, state None but for the workflow's
    START, FAIL and SUCCESS; None for any other line."""
    match = LINE.match(line)
    if not match:
        return None
    return int(match.group(1)), match.group(2), match.group(3)


def step_name(message):
    """A step's message as the bar's name: "Calculating Voronoi diagram..." -> "Voronoi diagram"."""
    return message.removeprefix("Calculating ").removesuffix("...").strip()


def step_line(line, write):
    """(percent, state, message) of a console handler's line about the steps; any other line is
    written as it is (a blank one dropped) and, like the workflow's START, gives None."""
    line = line.rstrip("\n")
    parsed = parse(line)
    if parsed is None:
        if line:
            write(line)
        return None
    return None if parsed[1] == "START" else parsed


class Bars:
    """Turns the console handler's lines into bars, one per step, each left in place when its step
    ends; other lines pass through above the bars. new_bar(name) makes a bar of 100 units."""

    def __init__(self, new_bar, write):
        self.new_bar, self.write = new_bar, write
        self.bar, self.step = None, None

    def feed(self, line):
        parsed = step_line(line, self.write)
        if parsed is None:
            return
        percent, state, message = parsed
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


class StepLines:
    """Turns the console handler's lines into one line per step, written when the step ends: its
    name, done or failed, and the seconds since its first line (clock() in seconds); other lines
    pass through. A step ends done at its 100 % or when the next one starts, failed at a FAIL."""

    def __init__(self, write, clock=time.monotonic):
        self.write, self.clock = write, clock
        self.step, self.began = None, None

    def feed(self, line):
        parsed = step_line(line, self.write)
        if parsed is None:
            return
        percent, state, message = parsed
        if state == "FAIL":
            # the step's own message, or the workflow's end, says no more than "failed"
            said = None if message in (self.step, WORKFLOW_END) else message
            if self.step is not None:
                self.end("failed", said)
            elif said:
                self.write(said)
            return
        if state == "SUCCESS":
            self.end("done")
            return
        if message != self.step:
            self.end("done")
            self.step, self.began = message, self.clock()
        if percent >= 100:
            self.end("done")

    def end(self, outcome, why=None):
        if self.step is None:
            return
        seconds = self.clock() - self.began
        self.write(f"{step_name(self.step)}: {outcome} in {seconds:.2f} s" + (f": {why}" if why else ""))
        self.step, self.began = None, None

    def close(self):
        """The pipe has closed with a step still running: the work stopped there."""
        self.end("stopped")


def write_lines():
    def write(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()  # each step's line when it ends, also into a file that is being read

    lines = StepLines(write)
    try:
        for line in sys.stdin:
            lines.feed(line)
        lines.close()
    except (BrokenPipeError, OSError):  # the reader went away: nothing left to show
        pass


def new_bar(name, total=100, bar_format=BAR_FORMAT):
    """A bar on standard output that stays when it closes."""
    from tqdm import tqdm

    try:
        size = os.get_terminal_size(sys.stdout.fileno())
    except (OSError, ValueError):
        size = os.terminal_size((0, 0))
    # a terminal that tells no size (0 x 0) still shows bars, as wide as one that does
    columns, rows = min(BAR_COLUMNS, size.columns) or BAR_COLUMNS, size.lines or 24
    return tqdm(total=total, desc=name, bar_format=bar_format, file=sys.stdout, ncols=columns, nrows=rows, leave=True,
                mininterval=0.05)


class Count:
    """What a counted step does per item done: a bar's tick on a terminal, else the item's line
    (if it has one) to say()."""

    def __init__(self, bar, say):
        self.bar, self.say = bar, say

    def tick(self, line=None):
        if self.bar is not None:
            self.bar.update(1)
        elif line is not None:
            self.say(line)


@contextlib.contextmanager
def counted(name, total, say, wanted=True):
    """A step of total items drawn by this process: when wanted and on a terminal one bar,
    updated in place per item, else a line per item to say(); yields its Count."""
    bar = new_bar(name, total, COUNT_FORMAT) if wanted and total and on_terminal() and can_draw_bars() else None
    try:
        yield Count(bar, say)
    finally:
        if bar is not None:
            bar.close()


def main():
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # Ctrl-C is the planner's: it ends the pipe
    if sys.argv[1:] == ["--lines"]:
        write_lines()
        return
    from tqdm import tqdm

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
