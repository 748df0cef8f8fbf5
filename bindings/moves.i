// The dense check of a drive, for the motors' bent moves between path vertices. After the
// exporters, whose vertex lists from Python pairs it reads.
%{
#include "paths/move_check.h"
#include "bindings/py_tuples.h"

// The poses of a drive from a sequence of (a4, a2, crystal table, sample table) numbers.
std::vector<MoveCheck::DrivePose> movrane_drive_poses(PyObject* poses) {
    return movrane_swig::items_of_numbers<MoveCheck::DrivePose>(
        poses, 4, "expected a sequence of (a4, a2, table, sample table) poses", "pose", "is not four numbers");
}

PyObject* movrane_approach_tuple(const MoveCheck::Approach& approach) {
    PyObject* sample = approach.sample ? movrane_swig::real_pair(*approach.sample) : (Py_INCREF(Py_None), Py_None);
    if (!sample)
        return nullptr;
    return Py_BuildValue("(dNNN)", approach.distance, movrane_name_or_none(approach.a),
                         movrane_name_or_none(approach.b), sample);
}
%}
%feature("docstring") MoveCheck::FirstBlockedSample "The first sample (a4, a2) of polyline, a sequence of (a4, a2) pairs in radians (degrees when deg is True), that lies on a forbidden pixel, outside the limits or in a collision, or (with keep above 0) nearer than keep to the walls, in the unit of the builder's minimum wall distance, or (with clearance above 0) where two objects come nearer to each other than clearance, in floor units (the instrument file's lengths; see InstrumentSpace.GetClosestApproach); or None. The samples are the vertices and the points that divide each piece into ceil(length / step) equal parts. Runs without the interpreter lock.";
%feature("docstring") MoveCheck::PolylineClosestApproach "The least closest approach of two objects over the samples of polyline, a sequence of (a4, a2) pairs in radians (degrees when deg is True), sampled as FirstBlockedSample samples it every step: (distance in floor units, name of one object, name of the other, the first sample (a4, a2) where it occurs). The distance is inf and the names None without a pair of objects, the sample None for an empty polyline; a sample that is no number has distance 0 and no names. Runs without the interpreter lock.";
%feature("docstring") MoveCheck::PolylineClearance "The least wall distance of the samples of polyline, a sequence of (a4, a2) pairs in radians (degrees when deg is True), sampled as FirstBlockedSample samples it every step; in the unit of the builder's minimum wall distance. Runs without the interpreter lock.";
%feature("docstring") MoveCheck::FirstBlockedDriveSample "The first sample (a4, a2, table, sample table) of a drive in which the tables move with the arms: poses is a sequence of (a4, a2, the moving crystal's table, the sample table) in radians (degrees when deg is True), each without the scattering senses like a4 and a2 (the moving crystal's sense for its table, the sample's for the sample table). Each sample is placed with the tables where the pose has them, not at half their arms' angles as the image holds them, and asked of the instrument alone: outside the angular limits, in a collision, or (with clearance above 0) two objects nearer to each other than clearance; or None. Sampled as FirstBlockedSample samples, the length taken over all four angles. Runs without the interpreter lock.";
%feature("docstring") MoveCheck::DriveClosestApproach "The least closest approach of two objects over the samples of a drive (poses as for FirstBlockedDriveSample, in radians, or degrees when deg is True): (distance in floor units, name, name, the (a4, a2) of the first sample where it occurs), as PolylineClosestApproach gives it. Runs without the interpreter lock.";
%ignore MoveCheck::FirstBlocked;
%ignore MoveCheck::FirstBlockedDrive;
%ignore MoveCheck::DrivePose;
%ignore MoveCheck::Clearance;
%ignore MoveCheck::ClosestApproach;
%ignore MoveCheck::Approach;
%pythonappend MoveCheck::MoveCheck %{
    _movrane_keep(self, "builder", builder)
%}
%include "paths/move_check.h"
%extend MoveCheck {
    PyObject* FirstBlockedSample(PyObject* polyline, double step, bool deg = false, double keep = 0,
                                 double clearance = 0) const {
        const std::vector<t_vec2> points = Vec2List_FromPairs(polyline);
        std::optional<t_vec2> hit;
        {
            // the check reads only immutable data: other script threads run meanwhile
            SWIG_Python_Thread_Allow allow;
            hit = $self->FirstBlocked(points, step, deg, keep, clearance);
        }
        if (!hit)
            Py_RETURN_NONE;
        return movrane_swig::real_pair(*hit);
    }
    double PolylineClearance(PyObject* polyline, double step, bool deg = false) const {
        const std::vector<t_vec2> points = Vec2List_FromPairs(polyline);
        SWIG_Python_Thread_Allow allow;
        return $self->Clearance(points, step, deg);
    }
    PyObject* PolylineClosestApproach(PyObject* polyline, double step, bool deg = false) const {
        const std::vector<t_vec2> points = Vec2List_FromPairs(polyline);
        MoveCheck::Approach approach;
        {
            SWIG_Python_Thread_Allow allow;
            approach = $self->ClosestApproach(points, step, deg);
        }
        return movrane_approach_tuple(approach);
    }
    PyObject* FirstBlockedDriveSample(PyObject* poses, double step, bool deg = false, double clearance = 0) const {
        const std::vector<MoveCheck::DrivePose> drive = movrane_drive_poses(poses);
        std::optional<MoveCheck::DrivePose> hit;
        {
            SWIG_Python_Thread_Allow allow;
            hit = $self->FirstBlockedDrive(drive, step, deg, clearance);
        }
        if (!hit)
            Py_RETURN_NONE;
        return Py_BuildValue("(dddd)", (*hit)[0], (*hit)[1], (*hit)[2], (*hit)[3]);
    }
    PyObject* DriveClosestApproach(PyObject* poses, double step, bool deg = false) const {
        const std::vector<MoveCheck::DrivePose> drive = movrane_drive_poses(poses);
        MoveCheck::Approach approach;
        {
            SWIG_Python_Thread_Allow allow;
            approach = $self->ClosestApproach(drive, step, deg);
        }
        return movrane_approach_tuple(approach);
    }
}
