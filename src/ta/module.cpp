// One indicator module, built with its category's table source: the module
// name (ORDANE_TA_MODULE) and the row's place come from CMake.
#include "engine.hpp"

#ifndef ORDANE_TA_MODULE
#error "ORDANE_TA_MODULE must name the indicator module"
#endif

ORDANE_MODULE(ORDANE_TA_MODULE, m) { ordane::ta::init_module(m, ordane::ta::module_row()); }
