// One indicator module: the row is chosen at compile time by ORDANE_TA_MODULE
// (the module's file name, e.g. _trend_01).
#include "engine.hpp"

#ifndef ORDANE_TA_MODULE
#error "ORDANE_TA_MODULE must name the indicator module"
#endif

#define ORDANE_TA_STR_(x) #x
#define ORDANE_TA_STR(x) ORDANE_TA_STR_(x)

ORDANE_MODULE(ORDANE_TA_MODULE, m) { ordane::ta::init_module(m, ORDANE_TA_STR(ORDANE_TA_MODULE)); }
