"""Output files that appear whole or not at all: each is written to a temporary file beside it
and renamed over the final name only once every output is complete."""
import os
import tempfile


class AtomicOutputs:
    """Temporary files for the given final paths, created at once so that an unwritable
    directory shows before any work is done. commit() renames them all; discard() (also on
    leaving a with-block by an exception, or without commit) removes them."""

    def __init__(self, *finals):
        self.finals = [os.path.abspath(f) for f in finals]
        self.temps = []
        for final in self.finals:
            try:
                fd, temp = tempfile.mkstemp(dir=os.path.dirname(final), prefix="." + os.path.basename(final) + ".",
                                            suffix=".tmp")
            except OSError as err:
                self.discard()
                raise OSError(err.errno, err.strerror, final) from None
            os.close(fd)
            self.temps.append(temp)

    def temp(self, final):
        return self.temps[self.finals.index(os.path.abspath(final))]

    def commit(self):
        umask = os.umask(0)
        os.umask(umask)
        for temp, final in zip(self.temps, self.finals):
            # the temporary file is private; the result gets the usual permissions of a new file
            try:
                os.chmod(temp, 0o666 & ~umask)
                os.replace(temp, final)
            except OSError as err:
                raise OSError(err.errno, err.strerror, final) from None
        self.temps = []

    def discard(self):
        for temp in self.temps:
            try:
                os.remove(temp)
            except FileNotFoundError:
                pass
        self.temps = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.discard()
        return False
