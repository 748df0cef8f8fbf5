"""A stand-in for the control system in which the tests run the written NICOS scripts: devices
with a position, limits, a speed and a backlash, the commands maw, move, wait, read and count,
and a log of every call, every motor's way and the time the moves take.

A motor with a backlash runs past its target by the backlash when it comes from the side the
backlash points away from, and back: the way a real motor approaches its target from one side.
The triple-axis device computes (h, k, l, E) from the motors, the crystal tables included, for
a sample whose scattering plane is spanned by (1 0 0) and (0 0 1) of an orthogonal lattice, with
the calculator's convention a3 = psi - phi + 180 deg (psi: the angle of Q to ki, phi: the angle
of Q to a*)."""
import math

E_TO_K2 = 0.4825964487976762


class Fault(Exception):
    """What a device raises when it is told to fail."""


class Device:
    def __init__(self, world, name, value):
        self.world, self.name, self.value = world, name, value

    def __str__(self):
        return self.name

    def read(self, maxage=None):
        return self.value


class Switch(Device):
    def start(self, value):
        self.world.log.append(("switch", self.name, value, self.world.moving()))
        self.value = value
        return None


class Motor(Device):
    def __init__(self, world, name, value, limits, speed, backlash=0.0, fail_at=None):
        super().__init__(world, name, value)
        self.limits, self.speed, self.fail_at = limits, speed, fail_at
        self._backlash, self.starts, self.way = backlash, 0, None
        self.maxtries = 3

    @property
    def backlash(self):
        return self._backlash

    @backlash.setter
    def backlash(self, value):
        self.world.log.append(("backlash", self.name, value))
        self._backlash = value

    def isAllowed(self, pos):
        lo, hi = self.limits
        if lo <= pos <= hi:
            return True, ""
        return False, f"limits are {lo:g} to {hi:g}"

    def start(self, pos):
        ok, why = self.isAllowed(pos)
        if not ok:
            raise Fault(f"{self.name}: {why}")
        self.starts += 1
        if self.fail_at == self.starts:
            raise Fault(f"{self.name} fails at its move {self.starts}")
        way = [self.value]
        b = self._backlash
        if b and (pos - self.value) * b > 0:
            way.append(pos + b)  # past the target, to come back to it from the backlash's side
        way.append(pos)
        self.way = way
        return way

    def finish(self):
        way, self.way = self.way, None
        self.value = way[-1]
        return way


class Wave(Device):
    """kf or ki, read from a crystal table: k = pi / (d sin theta)."""

    def __init__(self, world, name, table, d):
        super().__init__(world, name, None)
        self.table, self.d = table, d

    def read(self, maxage=None):
        return math.pi / (self.d * math.sin(math.radians(abs(self.world[self.table].value))))


class Tas(Device):
    def __init__(self, world, name, lattice, dmono, dana, roles):
        super().__init__(world, name, None)
        self.lattice, self.dmono, self.dana, self.roles = lattice, dmono, dana, roles

    def read(self, maxage=None):
        w, r = self.world, self.roles
        ki = math.pi / (self.dmono * math.sin(math.radians(abs(w[r["mth"]].value))))
        kf = math.pi / (self.dana * math.sin(math.radians(abs(w[r["ath"]].value))))
        a4, a3 = math.radians(w[r["stt"]].value), math.radians(w[r["sth"]].value)
        qx, qy = ki - kf * math.cos(a4), -kf * math.sin(a4)
        q, psi = math.hypot(qx, qy), math.atan2(qy, qx)
        phi = psi - a3 + math.pi
        a, _, c = self.lattice
        return [q * math.cos(phi) * a / (2 * math.pi), 0.0, q * math.sin(phi) * c / (2 * math.pi),
                (ki ** 2 - kf ** 2) / E_TO_K2]


class World:
    """The devices by name, the commands of a script's namespace, and what happened."""

    def __init__(self):
        self.devices, self.log, self.clock = {}, [], 0.0

    def __getitem__(self, name):
        return self.devices[name]

    def add(self, device):
        self.devices[device.name] = device
        return device

    def moving(self):
        return sorted(d.name for d in self.devices.values() if isinstance(d, Motor) and d.way is not None)

    def motors(self):
        return [d for d in self.devices.values() if isinstance(d, Motor)]

    def _pairs(self, args):
        if len(args) % 2:
            raise TypeError("expected device, value pairs")
        return [(args[i], args[i + 1]) for i in range(0, len(args), 2)]

    def move(self, *args):
        for dev, value in self._pairs(args):
            dev.start(value)

    def wait(self, *devs):
        moved = {}
        for dev in devs or self.motors():
            if isinstance(dev, Motor) and dev.way is not None:
                moved[dev.name] = dev.finish()
        if moved:
            # the motors run at once: the move takes as long as its slowest motor's way
            seconds = max(sum(abs(b - a) for a, b in zip(way, way[1:])) / self[name].speed
                          for name, way in moved.items())
            self.clock += seconds
            self.log.append(("moved", moved, seconds))

    def maw(self, *args):
        pairs = self._pairs(args)
        self.log.append(("maw", [(str(dev), value) for dev, value in pairs]))
        self.move(*args)
        self.wait(*(dev for dev, _ in pairs))

    def read(self, *devs):
        self.log.append(("read", [str(d) for d in devs]))

    def count(self, *args):
        tas = next(d for d in self.devices.values() if isinstance(d, Tas))
        self.log.append(("count", tuple(tas.read()), args))

    def namespace(self):
        ns = dict(self.devices)
        ns.update(maw=self.maw, move=self.move, wait=self.wait, read=self.read, count=self.count)
        return ns

    def run(self, text):
        """Runs the script text; the exception it ends with, or None."""
        try:
            exec(compile(text, "<script>", "exec"), self.namespace())
        except Exception as err:  # what the control system would show
            return err
        return None

    # what the log shows
    def moves(self):
        return [entry for entry in self.log if entry[0] == "moved"]

    def overshoots(self):
        """(motor, target, a point of its way beyond the target) of every way that passes its
        target."""
        out = []
        for _, moved, _ in self.moves():
            for name, way in moved.items():
                lo, hi = sorted((way[0], way[-1]))
                out += [(name, way[-1], p) for p in way[1:-1] if not lo <= p <= hi]
        return out
