"""Output files that appear whole or not at all: each is written to a temporary file beside it
and renamed over the final name only once every output is complete."""
import errno
import os
import tempfile


def check_targets(*finals):
    for final in finals:
        check_target(os.path.abspath(final))


def check_target(final):
    """Raises OSError (with final as its file name) unless final can be replaced by a new file:
    its directory exists and is writable, its name fits there, and it is not a directory or
    another kind of special file."""
    def refuse(code, text=None):
        raise OSError(code, text or os.strerror(code), final)

    directory, name = os.path.split(final)
    if not os.path.isdir(directory):
        refuse(errno.ENOENT)
    if os.path.isdir(final):
        refuse(errno.EISDIR)
    if os.path.lexists(final) and not os.path.isfile(final):
        refuse(errno.EINVAL, "Not a regular file")
    if not os.access(directory, os.W_OK | os.X_OK):
        refuse(errno.EACCES)
    if len(os.fsencode(name)) > os.pathconf(directory, "PC_NAME_MAX"):
        refuse(errno.ENAMETOOLONG)


class AtomicOutputs:
    """Temporary files for the given final paths. Every target is checked at once, so that an
    unwritable place shows before any work is done; a temporary file is made when it is first
    asked for. commit() checks the targets again and then renames all temporary files;
    discard() (also on leaving a with-block by an exception, or without commit) removes them."""

    # short, so that a final name near the longest one allowed still has a temporary name
    PREFIX, SUFFIX = ".movrane-", ".tmp"

    def __init__(self, *finals):
        self.finals = [os.path.abspath(f) for f in finals]
        self.temps = {}
        check_targets(*self.finals)

    def temp(self, final):
        final = os.path.abspath(final)
        if final not in self.finals:
            raise ValueError(f"{final} is not one of the outputs")
        if final not in self.temps:
            try:
                fd, temp = tempfile.mkstemp(dir=os.path.dirname(final), prefix=self.PREFIX, suffix=self.SUFFIX)
            except OSError as err:
                raise OSError(err.errno, err.strerror, final) from None
            os.close(fd)
            self.temps[final] = temp
        return self.temps[final]

    def commit(self):
        """Renames every temporary file over its final name; all targets are checked first, so
        that a bad one fails before any output is replaced."""
        unwritten = [f for f in self.finals if f not in self.temps]
        if unwritten:
            raise ValueError(f"{unwritten[0]} was never written")
        check_targets(*self.finals)
        umask = os.umask(0)
        os.umask(umask)
        for final, temp in self.temps.items():
            # the temporary file is private; the result gets the usual permissions of a new file
            try:
                os.chmod(temp, 0o666 & ~umask)
                os.replace(temp, final)
            except OSError as err:
                raise OSError(err.errno, err.strerror, final) from None
        self.temps = {}

    def discard(self):
        for temp in self.temps.values():
            try:
                os.remove(temp)
            except FileNotFoundError:
                pass
        self.temps = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.discard()
        return False
