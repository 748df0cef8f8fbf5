// The floor plan of the instrument at a configuration-space position, placed as the image places
// it, for the module's pictures.
#pragma once

#include "instrument/floor_plan.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"

/// The instrument's floor plan where the configuration-space image places it at (a4, a2), the
/// instrument's angles in radians with the scattering senses: the sample's arm at a4, the moving
/// crystal's arm (the monochromator's when mono_moves is True, else the analyser's) at a2, the
/// other crystal's arm where it stands in space, every table at half its arm's angle, the
/// incoming angles as they stand. Checked with the default epsilon and polygon method, as the
/// image is. The result is the dict that InstrumentSpace.GetFloorPlan gives; ValueError for an
/// angle that is not a finite number.
collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2);
