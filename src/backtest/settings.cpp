// The declarations of the backtest's settings, and what is derived from them.
#include "settings.hpp"

#include <array>

namespace ordane::backtest {

using rt::Rule;

namespace {

double percent(const py::object& v) { return PyFloat_AS_DOUBLE(v.ptr()); }  // bound by Rule::Float: a float

std::optional<int64_t> fitting_int64(const py::object& v) {
  int overflow = 0;
  const long long r = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
  if (r == -1 && PyErr_Occurred()) rt::throw_pending();
  if (overflow != 0) return std::nullopt;
  return r;
}

const SettingDecl kTrade[] = {
    {"allow_loan", "bool", DefaultFrom::False, nullptr, Rule::Untested,
     "True이면 현금이 음수가 되는 매매 허용, 디폴트는 False",
     [](Settings& s, const py::object& v) { s.allow_loan = v; }},
    {"broker_fee_percent", "float", DefaultFrom::FloatConstant, "BACKTEST_BROKER_FEE_PERCENT", Rule::Float,
     "증권사 수수료율(%), 매수와 매도에 적용",
     [](Settings& s, const py::object& v) { s.costs.broker_fee_percent = percent(v); }},
    {"exchange_fee_percent", "float", DefaultFrom::FloatConstant, "BACKTEST_EXCHANGE_FEE_PERCENT", Rule::Float,
     "거래소 및 유관기관 수수료율(%), 매수와 매도에 적용",
     [](Settings& s, const py::object& v) { s.costs.exchange_fee_percent = percent(v); }},
    {"trade_tax_percent", "float", DefaultFrom::FloatConstant, "BACKTEST_TRADE_TAX_PERCENT", Rule::Float,
     "거래세율(%), 매도에만 적용",
     [](Settings& s, const py::object& v) { s.costs.trade_tax_percent = percent(v); }},
    {"slippage_tick", "int", DefaultFrom::IntConstant, "BACKTEST_SLIPPAGE_TICK", Rule::ExactInt,
     "슬리피지 호가 단위 수 (매수는 높은 가격, 매도는 낮은 가격으로 체결)",
     [](Settings& s, const py::object& v) {
       s.costs.slippage_tick = v;
       s.costs.slippage_ticks = fitting_int64(v);
     }},
};

const SettingDecl kPrice[] = {
    {"use_notadj", "bool", DefaultFrom::False, nullptr, Rule::Untested,
     "True이면 수정주가(CLOSE) 대신 비수정주가(CLOSE_NOTADJ)로 매매, 디폴트는 False",
     [](Settings& s, const py::object& v) { s.use_notadj = v; }},
};

const SettingDecl kLog[] = {
    {"logger", "Optional[logging.Logger]", DefaultFrom::None, nullptr, Rule::Untested,
     "로거 (None이면 logname, logpath, loglevel로 생성)",
     [](Settings& s, const py::object& v) { s.logger = v; }},
    {"logname", "Optional[str]", DefaultFrom::None, nullptr, Rule::OptStr, "생성할 로거 이름",
     [](Settings& s, const py::object& v) { s.logname = v; }},
    {"logpath", "Optional[str]", DefaultFrom::None, nullptr, Rule::OptStr,
     "로그 파일 경로 (None이면 파일에 기록하지 않음)",
     [](Settings& s, const py::object& v) { s.logpath = v; }},
    {"loglevel", "Optional[int]", DefaultFrom::None, nullptr, Rule::OptInt, "로그 레벨 (None이면 logging.INFO)",
     [](Settings& s, const py::object& v) { s.loglevel = v; }},
};

// Held as a float whatever the constant's type; a text fails here, as float() does.
py::object float_constant(const py::dict& ns, const char* name) { return py::float_(rt::as_double(ns[name])); }

py::object int_constant(const py::dict& ns, const char* name) {
  py::object v = ns[name];
  if (!v.is_none() && !PyLong_CheckExact(v.ptr())) {
    rt::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(v.ptr())->tp_name);
  }
  return v;
}

// The defaults of a group, read in the order the start-up reads them: the int
// constants (their type test first), then the float constants.
std::vector<py::object> defaults_of(const py::dict& ns, std::span<const SettingDecl> group) {
  std::vector<py::object> out(group.size());
  for (size_t i = 0; i < group.size(); ++i) {
    if (group[i].default_from == DefaultFrom::IntConstant) out[i] = int_constant(ns, group[i].constant);
  }
  for (size_t i = 0; i < group.size(); ++i) {
    switch (group[i].default_from) {
      case DefaultFrom::None: out[i] = py::none(); break;
      case DefaultFrom::False: out[i] = py::bool_(false); break;
      case DefaultFrom::FloatConstant: out[i] = float_constant(ns, group[i].constant); break;
      case DefaultFrom::IntConstant: break;
    }
  }
  return out;
}

}  // namespace

const std::span<const SettingDecl> kTradeSettings(kTrade);
const std::span<const SettingDecl> kPriceSettings(kPrice);
const std::span<const SettingDecl> kLogSettings(kLog);

const py::object& Settings::ensure_logger(const rt::Call& c) {
  if (logger.is_none()) logger = c.global("get_logger")(logname, logpath, loglevel);
  return logger;
}

std::vector<rt::Param> setting_params(const py::dict& ns, std::span<const SettingDecl> group, bool required) {
  std::vector<rt::Param> out;
  if (required) {
    for (const SettingDecl& d : group) out.push_back(rt::required(d.name, d.annotation, d.rule));
    return out;
  }
  const std::vector<py::object> defaults = defaults_of(ns, group);
  for (size_t i = 0; i < group.size(); ++i) {
    out.push_back(rt::optional(group[i].name, group[i].annotation, defaults[i], group[i].rule));
  }
  return out;
}

std::vector<DocumentedParam> documented(const py::dict& ns, std::span<const SettingDecl> group) {
  std::vector<rt::Param> params = setting_params(ns, group);
  std::vector<DocumentedParam> out;
  for (size_t i = 0; i < group.size(); ++i) out.push_back({std::move(params[i]), group[i].doc, ""});
  return out;
}

SettingsReader::SettingsReader(const std::vector<rt::Param>& params) {
  for (size_t position = 0; position < params.size(); ++position) {
    for (const auto& group : {kTradeSettings, kPriceSettings, kLogSettings}) {
      for (size_t k = 0; k < group.size(); ++k) {
        if (params[position].name != group[k].name) continue;
        slots_.push_back({position, &group[k], group.data() == kTradeSettings.data() ? k : kNotTrade});
      }
    }
  }
}

Settings SettingsReader::read(const rt::Call& c) const {
  Settings s;
  s.allow_loan = s.use_notadj = py::bool_(false);
  s.logger = s.logname = s.logpath = s.loglevel = py::none();
  s.trade_arguments.resize(kTradeSettings.size());
  for (const Slot& slot : slots_) {
    const py::object& value = c[slot.position];
    slot.decl->store(s, value);
    if (slot.trade_index != kNotTrade) s.trade_arguments[slot.trade_index] = value;
  }
  return s;
}

}  // namespace ordane::backtest
