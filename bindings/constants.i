// Module constants and enumeration values.

%{
#include "instrument/file_ident.h"
%}
%constant const char* PROG_IDENT = g_prog_ident;
%constant const char* MOVRANE_TITLE = "Movrane";
%include "version.i"
%constant const char* FILE_BASENAME = "movrane.";
// Shortest-path implementation used by the path search.
%constant int MOVRANE_SSSP_IMPL = 2;

%include "paths/enums.h"
