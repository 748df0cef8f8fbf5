// The instrument's floor plan at a configuration-space position, placed as the image places it
// or, with the tables given, as the move check places a drive, for the module's pictures.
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
///
/// floor_plan(space, mono_moves, a4, a2, table, sample_table) places the tables where the motors
/// hold them, as MoveCheck places a drive's pose: the moving crystal's table (its internal angle)
/// at table and the sample table (the sample's internal angle, a3) at sample_table, radians with
/// the senses applied as the instrument reads them; the other crystal's table at half its arm.
collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2);
// The tables given (see above).
collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2, t_real table,
                                t_real sample_table);
