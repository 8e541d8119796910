// The settings a backtest runs with: costs, slippage ticks, the loan switch,
// the price column and the logger. Each is one row of kSettings below (name,
// annotation, group, default, binding rule, documentation line); the parameter
// tables, signatures and documentation of the public functions are derived
// from the rows, and a call's bound arguments become one `Settings` value that
// is passed down unchanged to every update and every trading day.
#pragma once

#include "costs.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::backtest {

class Seams;

// Which functions take a setting; a rebound function is passed the same.
enum class SettingGroup : unsigned char {
  Trade,  // how to trade: the daily step (all required there), the per-date update and the run
  Price,  // which price: the per-date update and the run
  Log,    // where to log: the per-date update and the run (the step takes the logger made)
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
  SettingGroup group;
  DefaultFrom default_from;
  const char* constant;  // the module constant for *Constant defaults
  rt::Rule rule;
  const char* doc;  // the text of its documentation line
};

// Every setting, in the order the functions take them within a group.
inline constexpr SettingDecl kSettings[] = {
    {"allow_loan", "bool", SettingGroup::Trade, DefaultFrom::False, nullptr, rt::Rule::Untested,
     "True이면 현금이 음수가 되는 매매 허용, 디폴트는 False"},
    {"broker_fee_percent", "float", SettingGroup::Trade, DefaultFrom::FloatConstant, "BACKTEST_BROKER_FEE_PERCENT",
     rt::Rule::Float, "증권사 수수료율(%), 매수와 매도에 적용"},
    {"exchange_fee_percent", "float", SettingGroup::Trade, DefaultFrom::FloatConstant,
     "BACKTEST_EXCHANGE_FEE_PERCENT", rt::Rule::Float, "거래소 및 유관기관 수수료율(%), 매수와 매도에 적용"},
    {"trade_tax_percent", "float", SettingGroup::Trade, DefaultFrom::FloatConstant, "BACKTEST_TRADE_TAX_PERCENT",
     rt::Rule::Float, "거래세율(%), 매도에만 적용"},
    {"slippage_tick", "int", SettingGroup::Trade, DefaultFrom::IntConstant, "BACKTEST_SLIPPAGE_TICK",
     rt::Rule::ExactInt, "슬리피지 호가 단위 수 (매수는 높은 가격, 매도는 낮은 가격으로 체결)"},
    {"use_notadj", "bool", SettingGroup::Price, DefaultFrom::False, nullptr, rt::Rule::Untested,
     "True이면 수정주가(CLOSE) 대신 비수정주가(CLOSE_NOTADJ)로 매매, 디폴트는 False"},
    {"logger", "Optional[logging.Logger]", SettingGroup::Log, DefaultFrom::None, nullptr, rt::Rule::Untested,
     "로거 (None이면 logname, logpath, loglevel로 생성)"},
    {"logname", "Optional[str]", SettingGroup::Log, DefaultFrom::None, nullptr, rt::Rule::OptStr,
     "생성할 로거 이름"},
    {"logpath", "Optional[str]", SettingGroup::Log, DefaultFrom::None, nullptr, rt::Rule::OptStr,
     "로그 파일 경로 (None이면 파일에 기록하지 않음)"},
    {"loglevel", "Optional[int]", SettingGroup::Log, DefaultFrom::None, nullptr, rt::Rule::OptInt,
     "로그 레벨 (None이면 logging.INFO)"},
};
inline constexpr size_t kSettingCount = std::size(kSettings);

// The row of a setting, found at compile time: a misspelt name does not compile.
consteval size_t setting_index(std::string_view name) {
  for (size_t i = 0; i < kSettingCount; ++i) {
    if (kSettings[i].name == name) return i;
  }
  throw "no such setting";
}

struct Settings {
  // Every setting as bound, in row order; a setting the function does not take holds its row's default.
  std::array<py::object, kSettingCount> bound;
  // The cost settings as numbers, derived from their rows when the arguments are read.
  Costs costs;

  template <rt::Name N>
  const py::object& get() const {
    return bound[setting_index(N.view())];
  }
  // Truth of use_notadj: trade at CLOSE_NOTADJ instead of CLOSE.
  bool use_notadj() const { return rt::truth(get<"use_notadj">()); }
  // None until made by get_logger(logname, logpath, loglevel).
  const py::object& logger() const { return get<"logger">(); }
  // The logger given, or the one get_logger makes (once).
  const py::object& ensure_logger(const Seams& seams);
};

// The parameters of a group, with their defaults read now from the module's
// constants (the int constants first, then the floats) or, with `required`,
// without defaults.
std::vector<rt::Param> setting_params(const py::dict& ns, SettingGroup group, bool required = false);

// A parameter of a function with the line that documents it.
struct DocumentedParam {
  rt::Param param;
  std::string doc;
  std::string doc_type;  // the type the line names; empty: the annotation
};
std::vector<DocumentedParam> documented(const py::dict& ns, SettingGroup group);

// Reads the settings of a function's bound arguments: the positions of the
// setting parameters in its table are found once, when the function is made.
class SettingsReader {
 public:
  explicit SettingsReader(const std::vector<rt::Param>& params);
  Settings read(const rt::Call& c) const;

 private:
  // The bound value's position for each row (kNotTaken: the function does not take it).
  static constexpr size_t kNotTaken = static_cast<size_t>(-1);
  std::array<size_t, kSettingCount> positions_;
};

}  // namespace ordane::backtest
