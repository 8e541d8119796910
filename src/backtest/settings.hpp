// The settings a backtest runs with: costs, slippage ticks, the loan switch,
// the price column and the logger. Each is declared once below (name,
// annotation, default, binding rule, documentation line); the parameter tables,
// signatures and documentation of the public functions are derived from these
// declarations, and a call's bound arguments become one `Settings` value that
// is passed down unchanged to every update and every trading day.
#pragma once

#include "costs.hpp"

#include <span>
#include <string>
#include <vector>

namespace ordane::backtest {

struct Settings {
  Costs costs;
  py::object allow_loan;  // its truth is taken only when the cash would go below zero
  py::object use_notadj;  // truth value: trade at CLOSE_NOTADJ instead of CLOSE
  py::object logger;      // None until made by get_logger(logname, logpath, loglevel)
  py::object logname, logpath, loglevel;
  // The bound objects of the trade settings, in declaration order, for a
  // function the caller rebound (they are passed on unchanged, by keyword).
  std::vector<py::object> trade_arguments;

  // The logger given, or the one get_logger makes (once).
  const py::object& ensure_logger(const rt::Call& c);
};

// Where a setting's default comes from.
enum class DefaultFrom : unsigned char {
  None,
  False,
  FloatConstant,  // a module constant, held as a float from the moment the function is made
  IntConstant,    // a module constant that must be an exact int (or None)
};

struct SettingDecl {
  const char* name;
  const char* annotation;
  DefaultFrom default_from;
  const char* constant;  // the module constant for *Constant defaults
  rt::Rule rule;
  const char* doc;  // the text of its documentation line
  void (*store)(Settings&, const py::object&);
};

// How to trade: taken by the daily step (all required there), the per-date update and the run.
extern const std::span<const SettingDecl> kTradeSettings;
// Which price: the per-date update and the run.
extern const std::span<const SettingDecl> kPriceSettings;
// Where to log: the per-date update and the run.
extern const std::span<const SettingDecl> kLogSettings;

// The parameters of a group, with their defaults read now from the module's
// constants (the int constants first, then the floats) or, with `required`,
// without defaults.
std::vector<rt::Param> setting_params(const py::dict& ns, std::span<const SettingDecl> group, bool required = false);

// A parameter of a function with the line that documents it.
struct DocumentedParam {
  rt::Param param;
  std::string doc;
  std::string doc_type;  // the type the line names; empty: the annotation
};
std::vector<DocumentedParam> documented(const py::dict& ns, std::span<const SettingDecl> group);

// Reads the settings of a function's bound arguments: the positions of the
// setting parameters in its table are found once, when the function is made.
class SettingsReader {
 public:
  explicit SettingsReader(const std::vector<rt::Param>& params);
  Settings read(const rt::Call& c) const;

 private:
  struct Slot {
    size_t position;
    const SettingDecl* decl;
    size_t trade_index;  // its place among the trade settings (none: kNotTrade)
  };
  static constexpr size_t kNotTrade = static_cast<size_t>(-1);
  std::vector<Slot> slots_;
};

}  // namespace ordane::backtest
