// One indicator module: only its entry point. CMake gives the module's name
// (ORDANE_TA_MODULE), its category and its row's place in the category's table.
#include "entry.hpp"

#if !defined(ORDANE_TA_MODULE) || !defined(ORDANE_TA_CATEGORY) || !defined(ORDANE_TA_ROW)
#error "ORDANE_TA_MODULE, ORDANE_TA_CATEGORY and ORDANE_TA_ROW must name the indicator module"
#endif

ORDANE_TA_ENTRY(ORDANE_TA_MODULE, ORDANE_TA_CATEGORY, ORDANE_TA_ROW)
