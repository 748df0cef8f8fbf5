// Module constants and enumeration values.

%constant const char* PROG_IDENT = "brenlo_movrane";
%constant const char* MOVRANE_TITLE = "Movrane";
%include "version.i"
%constant const char* FILE_BASENAME = "movrane.";
// Shortest-path implementation used by the path search.
%constant int MOVRANE_SSSP_IMPL = 2;

%include "paths/enums.h"

// Geometry and axis enumerations, until the instrument model is bound.
%constant int GeometryType_BOX = 0;
%constant int GeometryType_CYLINDER = 1;
%constant int GeometryType_SPHERE = 2;
%constant int AxisAngle_INCOMING = 0;
%constant int AxisAngle_INTERNAL = 1;
%constant int AxisAngle_OUTGOING = 2;
