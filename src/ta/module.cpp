// One indicator module, built with its category's table source: the module
// name (ORDANE_TA_MODULE) and the row's place come from CMake.  Only the entry
// point is here; the engine (compiled once) runs the start-up.
#include "entry.hpp"

#ifndef ORDANE_TA_MODULE
#error "ORDANE_TA_MODULE must name the indicator module"
#endif

ORDANE_MODULE_ENTRY(ORDANE_TA_MODULE, &ordane::ta::exec_row_module)
