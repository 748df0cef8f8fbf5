// The dense check of a drive, for the motors' bent moves between path vertices. After the
// exporters, whose vertex lists from Python pairs it reads.
%{
#include "paths/move_check.h"
%}
%feature("docstring") MoveCheck "The dense check of moves on a builder's mesh and instrument: samples along a polyline of (a4, a2) without the scattering senses, each asked of the configuration-space image and of the instrument itself (angular limits, collisions). It keeps the builder alive; the builder's mesh must not change while the check is used.";
%feature("docstring") MoveCheck::MoveCheck "A check on the current mesh and instrument space of builder.";
%feature("docstring") MoveCheck::FirstBlockedSample "The first sample (a4, a2) of polyline, a sequence of (a4, a2) pairs in radians (degrees when deg is True), that lies on a forbidden pixel, outside the limits or in a collision, or (with keep above 0) nearer than keep to the walls, in the unit of the builder's minimum wall distance; or None. The samples are the vertices and the points that divide each piece into ceil(length / step) equal parts. Runs without the interpreter lock.";
%feature("docstring") MoveCheck::PolylineClearance "The least wall distance of the samples of polyline, a sequence of (a4, a2) pairs in radians (degrees when deg is True), sampled as FirstBlockedSample samples it every step; in the unit of the builder's minimum wall distance. Runs without the interpreter lock.";
%ignore MoveCheck::FirstBlocked;
%ignore MoveCheck::Clearance;
%pythonappend MoveCheck::MoveCheck %{
    _movrane_keep(self, "builder", builder)
%}
%include "paths/move_check.h"
%extend MoveCheck {
    PyObject* FirstBlockedSample(PyObject* polyline, double step, bool deg = false, double keep = 0) const {
        const std::vector<t_vec2> points = Vec2List_FromPairs(polyline);
        std::optional<t_vec2> hit;
        {
            // the check reads only immutable data: other script threads run meanwhile
            SWIG_Python_Thread_Allow allow;
            hit = $self->FirstBlocked(points, step, deg, keep);
        }
        if (!hit)
            Py_RETURN_NONE;
        return Py_BuildValue("(dd)", (*hit)[0], (*hit)[1]);
    }
    double PolylineClearance(PyObject* polyline, double step, bool deg = false) const {
        const std::vector<t_vec2> points = Vec2List_FromPairs(polyline);
        SWIG_Python_Thread_Allow allow;
        return $self->Clearance(points, step, deg);
    }
}
