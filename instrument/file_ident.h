// The identifier that an instrument file carries in its "ident" element; the module offers it
// to scripts as PROG_IDENT.
#pragma once

inline constexpr char g_prog_ident[] = "brenlo_movrane";
