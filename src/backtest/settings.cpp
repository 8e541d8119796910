// What is derived from the declarations of the backtest's settings.
#include "settings.hpp"

#include "checked.hpp"
#include "seams.hpp"

#include <stdexcept>

namespace ordane::backtest {

namespace {

// Held as a float whatever the constant's type; a text fails here, as float() does.
py::object float_constant(const py::dict& ns, const char* name) { return py::float_(rt::as_double(ns[name])); }

py::object int_constant(const py::dict& ns, const char* name) {
  py::object v = ns[name];
  require_int_or_none(v);
  return v;
}

// The default a function that does not take the setting runs with.
py::object fixed_default(const SettingDecl& d) {
  switch (d.default_from) {
    case DefaultFrom::None: return py::none();
    case DefaultFrom::False: return py::bool_(false);
    default: break;
  }
  // A module constant is read when a function that takes the setting is made.
  throw std::logic_error(std::string("every function that reads settings takes ") + d.name);
}

// The rows of a group, in declaration order.
std::vector<const SettingDecl*> rows_of(SettingGroup group) {
  std::vector<const SettingDecl*> out;
  for (const SettingDecl& d : kSettings) {
    if (d.group == group) out.push_back(&d);
  }
  return out;
}

// The default of a row taken from its module constant or fixed.
py::object default_of(const py::dict& ns, const SettingDecl& d) {
  switch (d.default_from) {
    case DefaultFrom::FloatConstant: return float_constant(ns, d.constant);
    case DefaultFrom::IntConstant: return int_constant(ns, d.constant);
    default: return fixed_default(d);
  }
}

// The cost settings as numbers: the percentages were made floats by binding (Rule::Float).
Costs costs_of(const Settings& s) {
  Costs costs;
  costs.broker_fee_percent = PyFloat_AS_DOUBLE(s.get<"broker_fee_percent">().ptr());
  costs.exchange_fee_percent = PyFloat_AS_DOUBLE(s.get<"exchange_fee_percent">().ptr());
  costs.trade_tax_percent = PyFloat_AS_DOUBLE(s.get<"trade_tax_percent">().ptr());
  costs.slippage_tick = s.get<"slippage_tick">();
  costs.slippage_ticks = fitting_int64(costs.slippage_tick);
  return costs;
}

}  // namespace

const py::object& Settings::ensure_logger(const Seams& seams) {
  py::object& logger = bound[setting_index("logger")];
  if (logger.is_none()) logger = seams.get_logger(get<"logname">(), get<"logpath">(), get<"loglevel">());
  return logger;
}

std::vector<rt::Param> setting_params(const py::dict& ns, SettingGroup group, bool required) {
  const std::vector<const SettingDecl*> rows = rows_of(group);
  std::vector<rt::Param> out;
  for (const SettingDecl* d : rows) out.push_back(rt::required(d->name, d->annotation, d->rule));
  if (required) return out;
  // The defaults, read in the order the start-up reads them: the int constants
  // (their type test first), then the others.
  for (bool int_constants : {true, false}) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if ((rows[i]->default_from == DefaultFrom::IntConstant) == int_constants) {
        out[i].default_value = default_of(ns, *rows[i]);
      }
    }
  }
  return out;
}

std::vector<DocumentedParam> documented(const py::dict& ns, SettingGroup group) {
  const std::vector<const SettingDecl*> rows = rows_of(group);
  std::vector<rt::Param> params = setting_params(ns, group);
  std::vector<DocumentedParam> out;
  for (size_t i = 0; i < rows.size(); ++i) out.push_back({std::move(params[i]), rows[i]->doc, ""});
  return out;
}

SettingsReader::SettingsReader(const std::vector<rt::Param>& params) {
  for (size_t k = 0; k < kSettingCount; ++k) {
    positions_[k] = kNotTaken;
    for (size_t position = 0; position < params.size(); ++position) {
      if (params[position].name == kSettings[k].name) positions_[k] = position;
    }
    if (positions_[k] == kNotTaken) fixed_default(kSettings[k]);  // a table fault fails the import
  }
}

Settings SettingsReader::read(const rt::Call& c) const {
  Settings s;
  for (size_t k = 0; k < kSettingCount; ++k) {
    s.bound[k] = positions_[k] == kNotTaken ? fixed_default(kSettings[k]) : c[positions_[k]];
  }
  s.costs = costs_of(s);
  return s;
}

}  // namespace ordane::backtest
