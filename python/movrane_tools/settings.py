"""How the mesh is built and searched: one record with the defaults, which the commands' options
fill in and which scripts pass to the planning functions."""
import dataclasses

# The picture's width and height in pixels when none is asked for.
PICTURE_SIZE = (1000, 800)


@dataclasses.dataclass(frozen=True)
class MeshSettings:
    step: float = 0.25                  # degrees per pixel, along both axes
    a4_range: tuple = (0.0, 180.0)      # |a4| in degrees, the senses taken out
    a2_range: tuple = (0.0, 180.0)      # |a2| of the moving crystal, likewise
    backend: str = "boost"              # Voronoi backend of the roadmap
    strategy: str = "penalise-walls"    # path search on the roadmap
    threads: int = 4                    # of the configuration space
    # degrees that the roadmap keeps from obstacles, or "auto": the widest way, each path keeping
    # a share of the largest clearance that any way between its ends keeps
    min_wall_dist: object = "auto"
    # the closest approach of two objects that every driven move keeps, in the lengths of the
    # instrument file; 0: none asked
    min_clearance: float = 0.0

    def __post_init__(self):
        # ranges as tuples whatever sequence was given, so that records compare and hash
        object.__setattr__(self, "a4_range", tuple(self.a4_range))
        object.__setattr__(self, "a2_range", tuple(self.a2_range))

    @property
    def widest(self):
        """Whether the wall distance is chosen per move (the widest way) rather than fixed."""
        return self.min_wall_dist == "auto"

    @classmethod
    def names(cls):
        return tuple(f.name for f in dataclasses.fields(cls))

    @classmethod
    def of(cls, opts):
        """The settings of parsed options (an object with an attribute per setting)."""
        return cls(**{name: getattr(opts, name) for name in cls.names()})
