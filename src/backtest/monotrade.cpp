// ordane.analysis.stock.backtest.monotrade: the single-stock daily backtest.
//
// The start-up binds the namespace in a fixed order (imports, the star imports
// of const and corpevents, the logger and cash helpers, urllib3's warning
// switch) and then makes the five functions. Their parameters and documentation
// come from the declarations of the settings (settings.hpp) and of the frame
// columns (layout.hpp). The bodies live beside this file, in the order a trader
// reads them: costs.cpp, step.cpp (the day), update.cpp (the per-date update),
// runs.cpp (the whole-period run), report.cpp (statistics and chart).
#include "runs.hpp"
#include "seams.hpp"
#include "step_function.hpp"
#include "update.hpp"

#include <memory>
#include <string>

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;
using bt::DocumentedParam;
using rt::Rule;

namespace {

const char* const kStepDoc = "단일 주식의 일간기준 백테스트 결과를 업데이트하는 내부 함수";

const char* const kUpdateSummary = R"(단일 주식의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수

    마지막 결과 날짜 다음 거래일부터 date까지의 일간 주가를 한 번에 조회하고, 거래일마다 백테스트를 1일씩 진행함
    주문은 date 당일에만 실행되며(그 이전 거래일의 주문수량은 0), date가 거래일이 아니면 주문은 실행되지 않음
    상한가 일자의 매수 주문과 하한가 일자의 매도 주문은 거부됨 (경고 및 로그 기록)
    전달받은 데이터프레임은 변경하지 않고 새 데이터프레임을 반환함

)";

// Tail of the update docstring, placed after the parameter lines. It starts with the same
// four-space indent that param_lines writes, so the `:return` line lines up with the `:param`
// lines above it.
const char* const kUpdateEnd = R"(    :return tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]: (결과 데이터프레임, 포지션 데이터프레임[, 로거])
    예제:
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 10, "20230102", init_cash=10_000_000)
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", -5, "20230105", df_result, df_position)
    )";

const char* const kRunSummary = R"(단일 주식의 일간기준 백테스트 수행

    일간 종가 기준으로 하루 한 번 체결되며, 같은 날 같은 종목의 매수와 매도는 하지 않음
    실현손익은 선입선출(FIFO)로 계산하며, 수수료와 거래세는 매매금액 기준으로 각각 올림 처리함
    공매도, 현금 부족 매매(allow_loan이 False일 때), 상한가 매수와 하한가 매도는 거부됨 (경고 및 로그 기록)

)";

const char* const kRunReturn = R"(    :return: 결과 데이터프레임, return_position과 return_logger에 따라 (결과, 포지션), (결과, 로거), (결과, 포지션, 로거)
        존재하지 않는 종목코드이면 데이터프레임 대신 None
)";

// Last piece of the run docstring, after both column tables.
const char* const kRunExample = R"(    예제:
        >>> df_order = pd.DataFrame({"DATE": ["20230102", "20230110"], "ORDER": [10, -10]})
        >>> df_result = od.backtest_stock_daily("005930", df_order, init_cash=10_000_000)
    )";

// Documentation of the run's `order` parameter. Its continuation lines are indented eight spaces
// so they sit under the `:param` line that param_lines writes for it.
const char* const kOrderDoc = R"(주문 데이터프레임 또는 매매 함수
        - 주문 데이터프레임: DATE(주문일), ORDER(주문수량, 양수 매수, 음수 매도) 열을 가진 데이터프레임
        - 매매 함수: func(symbol: str, date: dt.date, df_result: pd.DataFrame, df_position: pd.DataFrame, logger: logging.Logger) -> int
          거래일마다 호출되어 그날의 주문수량(int)을 반환)";

const char* const kPlotDoc = R"(백테스트 결과를 챠트로 시각화하는 함수

    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임
    :param Optional[str] title: 제목 문자열, 디폴트는 None
    :param Optional[int] height: 높이, 디폴트는 to 800
    :param Optional[int] width: 폭, 디폴트는 None
    :return go.Figure: 차트 객체
    )";

// Lists every key stats_body may put. When the first SYMBOL of the frame is "TOTAL", the series it
// returns has no WINNING_*, LOSING_* or WIN_RATE entries.
const char* const kStatsDoc = R"(백테스트의 성능 평가를 위한 함수

    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임
    :param int days_in_year: 1년의 거래일 수, 디폴트는 252
    :return pd.Series: 백테스트의 성능 평가 결과를 담은 Pandas 시리즈(Series)
    성능평가 항목은 다음과 같습니다.
    START_DATE: 시작일
    END_DATE: 종료일
    DAYS: 거래일 수
    START_PRICE: 시작일 가격
    END_PRICE: 종료일 가격
    BENCHMARK_RETURN: 보유 전략(Buy and Hold) 수익률
    INIT_CASH: 초기 현금
    START_VALUE: 시작 평가액
    END_VALUE: 최종 평가액
    MAX_VALUE: 최대 평가액
    MAX_VALUE_DATE: 최대 평가액 일자
    MIN_VALUE: 최소 평가액
    MIN_VALUE_DATE: 최소 평가액 일자
    PROFIT: 누적 손익
    TOTAL_RETURN: 총 수익률
    ANNUALIZED_RETURN: 연 환산 수익률
    VOLATILITY: 연 환산 변동성
    SHARPE_RATIO: 샤프 비율
    TOTAL_FEE: 총 수수료
    TOTAL_TRADE_TAX: 총 거래세
    TOTAL_SLIPPAGE: 총 슬리피지 비용
    TOTAL_COST: 총 비용 (수수료 + 거래세 + 슬리피지)
    WINNING_TRADE_COUNT: 이익 매도 횟수
    LOSING_TRADE_COUNT: 손실 매도 횟수 (실현손익 0 포함)
    WIN_RATE: 승률
    WINNING_PL_SUM: 이익 매도의 실현손익 합계
    LOSING_PL_SUM: 손실 매도의 실현손익 합계
    WINNING_PL_AVG: 이익 매도의 평균 실현손익
    LOSING_PL_AVG: 손실 매도의 평균 실현손익
    MAXDRAWDOWN: 최대 낙폭 (음수)
    MAXDRAWDOWN_DATE: 최대 낙폭 일자
    )";

// ":param <type> <name>: <text>" lines, one per parameter.
std::string param_lines(const std::vector<DocumentedParam>& params) {
  // A non-empty doc_type replaces the annotation in the text only. For example, the run's `order`
  // is annotated with the long `Union[pd.DataFrame, Callable[[...], int]]`, but its line reads
  // `:param Union[pd.DataFrame, Callable] order: ...`.
  std::string out;
  for (const DocumentedParam& p : params) {
    const std::string& type = p.doc_type.empty() ? p.param.annotation : p.doc_type;
    out += "    :param " + type + " " + p.param.name + ": " + p.doc + "\n";
  }
  return out;
}

// The columns of a frame, three to a line: "NAME: text (dtype)".
template <class R, size_t N>
std::string column_lines(const char* title, const bt::Column<R> (&columns)[N]) {
  std::string out = std::string("    ") + title + "\n";
  // The separator goes before each item and the ending after it. With four columns A to D the loop
  // writes "        A: a (t), B: b (t), C: c (t),\n        D: d (t)\n". Index 3 starts a new
  // indented line, and the last item ends with "\n" and no comma.
  for (size_t i = 0; i < N; ++i) {
    out += (i % 3 == 0 ? "        " : " ");
    out += std::string(columns[i].name) + ": " + columns[i].doc + " (" + bt::dtype_name(columns[i].dtype) + ")";
    out += i + 1 == N ? "\n" : (i % 3 == 2 ? ",\n" : ",");
  }
  return out;
}

// Concatenates the groups in the order given. That order becomes both the Python signature order
// and the order of the `:param` lines, because the same vector feeds params_of and param_lines.
std::vector<DocumentedParam> joined(std::initializer_list<std::vector<DocumentedParam>> groups) {
  std::vector<DocumentedParam> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Drops the documentation and keeps only the signature parameters. It is called once for the
// reader and once for `.params`, and each call builds its own vector from the same source, so the
// two lists match.
std::vector<rt::Param> params_of(const std::vector<DocumentedParam>& documented) {
  std::vector<rt::Param> out;
  for (const DocumentedParam& p : documented) out.push_back(p.param);
  return out;
}

// An empty doc_type, the default, makes param_lines fall back to the parameter's annotation.
DocumentedParam param(rt::Param p, std::string doc, std::string doc_type = "") {
  return {std::move(p), std::move(doc), std::move(doc_type)};
}

}  // namespace

ORDANE_MODULE(monotrade, m) {
  rt::ModuleBuilder mb(m);
  // Four public names. The internal `_backtest_update_stock_daily` defined below is left out of
  // this list.
  mb.set_all({"backtest_stock_daily", "backtest_update_stock_daily", "backtest_plot_stock_daily",
              "backtest_stats_stock_daily"});
  // The names are bound into the module namespace one after another, in this order.
  mb.import_as("datetime", "dt");
  mb.import_as("inspect");
  mb.import_as("logging");
  mb.import_as("math");
  mb.import_as("warnings");
  mb.from_import("collections", {"OrderedDict"});
  mb.from_import("copy", {"copy"});
  mb.from_import("typing", {"Callable", "Optional", "Union", "cast"});
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.import_as("plotly.graph_objects", "go");
  mb.from_import("ordane._utils", {"_date2dt", "_get_stock_symbols", "_modify_fig_config"});
  mb.from_import("ordane.data.stock.daily", {"daily_stock"});
  mb.from_import("ordane.types", {"DATE_IN", "OrdaneInvalidSymbol", "OrdaneNotAllowLoan", "OrdaneNotAllowShort",
                                  "OrdaneUpperLimit", "OrdaneLowerLimit"});
  mb.from_import("ordane.utils", {"ticksize"});
  mb.from_import("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"});
  mb.from_import("plotly.subplots", {"make_subplots"});
  // These two star imports run after the explicit imports above. Any name they export that matches
  // an earlier binding replaces it.
  mb.from_import_all("ordane.analysis.stock.backtest.const");
  mb.from_import_all("ordane.analysis.stock.backtest.corpevents");
  mb.from_import("ordane.analysis.stock.backtest.log", {"get_logger"});
  mb.from_import("ordane.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"});
  // Runs at import time. Calling urllib3's disable_warnings affects the whole process, not just
  // this module.
  mb.import_as("urllib3").attr("disable_warnings")();

  // The namespace is taken only after every import above is bound. setting_params and documented
  // are handed this namespace below.
  py::dict ns = mb.globals();
  // Shared default values for the optional parameters: None, 0 and False.
  py::object none = py::none();
  py::object zero = py::int_(0);
  py::object no = py::bool_(false);

  // The daily step: every parameter required, the trade settings among them.
  std::vector<rt::Param> step_params = {rt::required("date_dt", "dt.date"),
                                        rt::required("symbol", "str", Rule::ExactStr),
                                        rt::required("order", "int", Rule::ExactInt),
                                        rt::required("price", "int", Rule::ExactInt),
                                        rt::required("df_result", "pd.DataFrame"),
                                        rt::required("df_position", "pd.DataFrame"),
                                        rt::required("init_cash", "int", Rule::ExactInt),
                                        rt::required("trade_close", "bool")};
  // The trade settings go between trade_close and logger. The step's positional order is therefore
  // the eight fixed parameters, the trade settings, then logger.
  for (rt::Param& p : bt::setting_params(ns, bt::SettingGroup::Trade, true)) step_params.push_back(std::move(p));
  step_params.push_back(rt::required("logger", "logging.Logger"));
  // Built from the very list that becomes the signature, so the reader and the binding agree on
  // the parameters. The shared_ptr is captured by the body lambda, so it outlives this init
  // function and serves every call.
  auto step_settings = std::make_shared<bt::SettingsReader>(step_params);
  // The body names only the eight fixed arguments. The trade settings and the logger reach
  // daily_step_body through step_settings, which reads them from the call `c`.
  mb.def({.name = "_backtest_update_stock_daily",
          .params = step_params,
          .returns = "tuple[pd.DataFrame, pd.DataFrame]",
          .doc = kStepDoc,
          .body = [step_settings](rt::Call& c, rt::Arg<"date_dt"> date_dt, rt::Arg<"symbol"> symbol,
                                  rt::Arg<"order"> order, rt::Arg<"price"> price, rt::Arg<"df_result"> df_result,
                                  rt::Arg<"df_position"> df_position, rt::Arg<"init_cash"> init_cash,
                                  rt::Arg<"trade_close"> trade_close) {
            return bt::daily_step_body(c, *step_settings, date_dt, symbol, order, price, df_result, df_position,
                                       init_cash, trade_close);
          }});

  // Group order sets the signature: the seven core parameters, then the Trade, Price and Log
  // settings, then return_logger last.
  const std::vector<DocumentedParam> update_params = joined({
      {param(rt::required("symbol", "str", Rule::ExactStr), "종목 단축코드"),
       param(rt::optional("order", "int", zero, Rule::ExactInt),
             "date 당일 주문수량 (양수: 매수, 음수: 매도, 0: 주문 없음), 디폴트는 0"),
       param(rt::optional("date", "DATE_IN", none), "업데이트할 날짜 (None이면 오늘), 마지막 결과 날짜보다 이후여야 함"),
       param(rt::optional("df_result", "Optional[pd.DataFrame]", none),
             "이전 호출의 백테스트 결과 데이터프레임 (None이면 새 백테스트 시작)"),
       param(rt::optional("df_position", "Optional[pd.DataFrame]", none),
             "이전 호출의 포지션 데이터프레임 (None이면 보유 포지션 없음)"),
       param(rt::optional("init_cash", "int", zero, Rule::ExactInt),
             "초기 현금, 디폴트는 0 (df_result에 행이 있으면 무시되고 df_result로부터 계산됨)"),
       param(rt::optional("trade_close", "bool", no),
             "True이면 마지막 처리 거래일에 주문수량을 무시하고 보유수량 전량 매도, 디폴트는 False")},
      bt::documented(ns, bt::SettingGroup::Trade),
      bt::documented(ns, bt::SettingGroup::Price),
      bt::documented(ns, bt::SettingGroup::Log),
      {param(rt::optional("return_logger", "Optional[bool]", no), "True이면 로거도 반환, 디폴트는 False")},
  });
  auto update_settings = std::make_shared<bt::SettingsReader>(params_of(update_params));
  mb.def({.name = "backtest_update_stock_daily",
          .params = params_of(update_params),
          .returns = "tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]",
          .doc = kUpdateSummary + param_lines(update_params) + kUpdateEnd,
          .body = [update_settings](rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order,
                                    rt::Arg<"date"> date, rt::Arg<"df_result"> df_result,
                                    rt::Arg<"df_position"> df_position, rt::Arg<"init_cash"> init_cash,
                                    rt::Arg<"trade_close"> trade_close, rt::Arg<"return_logger"> return_logger) {
            // Symbol, order, date, init_cash and trade_close travel as one request. The two frames
            // and return_logger are passed separately.
            return bt::update_body(c, *update_settings, {symbol, order, date, init_cash, trade_close}, df_result,
                                   df_position, return_logger);
          }});

  // Unlike the update's list, return_position sits between the Trade settings and the Price
  // settings. Callers passing it by position must count past every trade setting.
  const std::vector<DocumentedParam> run_params = joined({
      {param(rt::required("symbol", "str", Rule::ExactStr), "종목 단축코드"),
       param(rt::required("order", "Union[pd.DataFrame, Callable[[str, dt.datetime, pd.DataFrame, pd.DataFrame, "
                                   "logging.Logger], int]]"),
             kOrderDoc, "Union[pd.DataFrame, Callable]"),
       param(rt::optional("start_date", "DATE_IN", none), "시작일 (주문 데이터프레임이면 None일 때 최초 주문일)"),
       param(rt::optional("end_date", "DATE_IN", none), "종료일 (주문 데이터프레임이면 None일 때 최종 주문일)"),
       param(rt::optional("init_cash", "int", zero, Rule::ExactInt), "초기 현금, 디폴트는 0"),
       param(rt::optional("close_on_end", "bool", no), "True이면 마지막 거래일에 보유수량 전량 매도, 디폴트는 False")},
      bt::documented(ns, bt::SettingGroup::Trade),
      {param(rt::optional("return_position", "bool", no), "True이면 포지션 데이터프레임도 반환, 디폴트는 False")},
      bt::documented(ns, bt::SettingGroup::Price),
      bt::documented(ns, bt::SettingGroup::Log),
      {param(rt::optional("return_logger", "Optional[bool]", no), "True이면 로거도 반환, 디폴트는 False")},
  });
  // Same pattern as the update: the reader and the signature come from one documented list.
  auto run_settings = std::make_shared<bt::SettingsReader>(params_of(run_params));
  mb.def({.name = "backtest_stock_daily",
          .params = params_of(run_params),
          .returns = "Union[pd.DataFrame, tuple[pd.DataFrame, pd.DataFrame], tuple[pd.DataFrame, logging.Logger], "
                     "tuple[pd.DataFrame, pd.DataFrame, logging.Logger]]",
          .doc = kRunSummary + param_lines(run_params) + kRunReturn +
                 column_lines("결과 데이터프레임 컬럼:", bt::kResultColumns) +
                 column_lines("포지션 데이터프레임 컬럼:", bt::kPositionColumns) + kRunExample,
          .body = [run_settings](rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order,
                                 rt::Arg<"start_date"> start_date, rt::Arg<"end_date"> end_date,
                                 rt::Arg<"init_cash"> init_cash, rt::Arg<"close_on_end"> close_on_end,
                                 rt::Arg<"return_position"> return_position, rt::Arg<"return_logger"> return_logger) {
            // Every run argument other than the settings is packed into one request. `run_body`
            // reads the settings through run_settings.
            return bt::run_body(c, *run_settings,
                                {symbol, order, start_date, end_date, init_cash, close_on_end, return_position,
                                 return_logger});
          }});
  // No settings are involved here, so plot_body is bound directly with no reader. height defaults
  // to 800, and title, height and width all accept None.
  mb.def({.name = "backtest_plot_stock_daily",
          .params = {rt::required("df_result", "pd.DataFrame"),
                     rt::optional("title", "Optional[str]", none, Rule::OptStr),
                     rt::optional("height", "Optional[int]", py::int_(800), Rule::OptInt),
                     rt::optional("width", "Optional[int]", none, Rule::OptInt)},
          .returns = "go.Figure",
          .doc = kPlotDoc,
          .body = bt::plot_body});
  // days_in_year defaults to 252 and must be an exact int.
  mb.def({.name = "backtest_stats_stock_daily",
          .params = {rt::required("df_result", "pd.DataFrame"),
                     rt::optional("days_in_year", "int", py::int_(252), Rule::ExactInt)},
          .returns = "pd.Series",
          .doc = kStatsDoc,
          .body = bt::stats_body});
  // Called after every def, so the namespace it receives already holds all five functions. The
  // run's own_update test in runs.cpp depends on what it records.
  bt::Seams::remember_own(ns);
}
