// ordane.analysis.stock.backtest.monotrade: the single-stock daily backtest.
//
// The start-up binds the namespace in a fixed order (imports, the star imports
// of const and corpevents, the logger and cash helpers, urllib3's warning
// switch) and then makes the five functions. Their bodies live beside this file,
// in the order a trader reads them: engine.cpp (costs and the day step),
// update.cpp (the per-date update), runs.cpp (the whole-period run),
// report.cpp (statistics and chart).
#include "runs.hpp"

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;
using rt::Rule;

namespace {

const char* const kStepDoc = "단일 주식의 일간기준 백테스트 결과를 업데이트하는 내부 함수";

const char* const kUpdateDoc = R"(단일 주식의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수

    마지막 결과 날짜 다음 거래일부터 date까지의 일간 주가를 한 번에 조회하고, 거래일마다 백테스트를 1일씩 진행함
    주문은 date 당일에만 실행되며(그 이전 거래일의 주문수량은 0), date가 거래일이 아니면 주문은 실행되지 않음
    상한가 일자의 매수 주문과 하한가 일자의 매도 주문은 거부됨 (경고 및 로그 기록)
    전달받은 데이터프레임은 변경하지 않고 새 데이터프레임을 반환함

    :param str symbol: 종목 단축코드
    :param int order: date 당일 주문수량 (양수: 매수, 음수: 매도, 0: 주문 없음), 디폴트는 0
    :param DATE_IN date: 업데이트할 날짜 (None이면 오늘), 마지막 결과 날짜보다 이후여야 함
    :param Optional[pd.DataFrame] df_result: 이전 호출의 백테스트 결과 데이터프레임 (None이면 새 백테스트 시작)
    :param Optional[pd.DataFrame] df_position: 이전 호출의 포지션 데이터프레임 (None이면 보유 포지션 없음)
    :param int init_cash: 초기 현금, 디폴트는 0 (df_result에 행이 있으면 무시되고 df_result로부터 계산됨)
    :param bool trade_close: True이면 마지막 처리 거래일에 주문수량을 무시하고 보유수량 전량 매도, 디폴트는 False
    :param bool allow_loan: True이면 현금이 음수가 되는 매매 허용, 디폴트는 False
    :param float broker_fee_percent: 증권사 수수료율(%), 매수와 매도에 적용
    :param float exchange_fee_percent: 거래소 및 유관기관 수수료율(%), 매수와 매도에 적용
    :param float trade_tax_percent: 거래세율(%), 매도에만 적용
    :param int slippage_tick: 슬리피지 호가 단위 수 (매수는 높은 가격, 매도는 낮은 가격으로 체결)
    :param bool use_notadj: True이면 수정주가(CLOSE) 대신 비수정주가(CLOSE_NOTADJ)로 매매, 디폴트는 False
    :param Optional[logging.Logger] logger: 로거 (None이면 logname, logpath, loglevel로 생성)
    :param Optional[str] logname: 생성할 로거 이름
    :param Optional[str] logpath: 로그 파일 경로 (None이면 파일에 기록하지 않음)
    :param Optional[int] loglevel: 로그 레벨 (None이면 logging.INFO)
    :param Optional[bool] return_logger: True이면 로거도 반환, 디폴트는 False
    :return tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]: (결과 데이터프레임, 포지션 데이터프레임[, 로거])
    예제:
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 10, "20230102", init_cash=10_000_000)
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", -5, "20230105", df_result, df_position)
    )";

const char* const kRunDoc = R"(단일 주식의 일간기준 백테스트 수행

    일간 종가 기준으로 하루 한 번 체결되며, 같은 날 같은 종목의 매수와 매도는 하지 않음
    실현손익은 선입선출(FIFO)로 계산하며, 수수료와 거래세는 매매금액 기준으로 각각 올림 처리함
    공매도, 현금 부족 매매(allow_loan이 False일 때), 상한가 매수와 하한가 매도는 거부됨 (경고 및 로그 기록)

    :param str symbol: 종목 단축코드
    :param Union[pd.DataFrame, Callable] order: 주문 데이터프레임 또는 매매 함수
        - 주문 데이터프레임: DATE(주문일), ORDER(주문수량, 양수 매수, 음수 매도) 열을 가진 데이터프레임
        - 매매 함수: func(symbol: str, date: dt.date, df_result: pd.DataFrame, df_position: pd.DataFrame, logger: logging.Logger) -> int
          거래일마다 호출되어 그날의 주문수량(int)을 반환
    :param DATE_IN start_date: 시작일 (주문 데이터프레임이면 None일 때 최초 주문일)
    :param DATE_IN end_date: 종료일 (주문 데이터프레임이면 None일 때 최종 주문일)
    :param int init_cash: 초기 현금, 디폴트는 0
    :param bool close_on_end: True이면 마지막 거래일에 보유수량 전량 매도, 디폴트는 False
    :param bool allow_loan: True이면 현금이 음수가 되는 매매 허용, 디폴트는 False
    :param float broker_fee_percent: 증권사 수수료율(%)
    :param float exchange_fee_percent: 거래소 및 유관기관 수수료율(%)
    :param float trade_tax_percent: 거래세율(%), 매도에만 적용
    :param int slippage_tick: 슬리피지 호가 단위 수
    :param bool return_position: True이면 포지션 데이터프레임도 반환, 디폴트는 False
    :param bool use_notadj: True이면 비수정주가(CLOSE_NOTADJ)로 매매, 디폴트는 False
    :param Optional[logging.Logger] logger: 로거 (None이면 생성)
    :param Optional[str] logname: 생성할 로거 이름
    :param Optional[str] logpath: 로그 파일 경로
    :param Optional[int] loglevel: 로그 레벨 (None이면 logging.INFO)
    :param Optional[bool] return_logger: True이면 로거도 반환, 디폴트는 False
    :return: 결과 데이터프레임, return_position과 return_logger에 따라 (결과, 포지션), (결과, 로거), (결과, 포지션, 로거)
        존재하지 않는 종목코드이면 데이터프레임 대신 None
    결과 데이터프레임 컬럼:
        DATE: 거래일 (datetime64[ns]), SYMBOL: 종목코드 (string), PRICE: 가격 (int64),
        ORDER: 주문수량 (int64), QTY: 매매수량 (int64), TRADE_PRICE: 체결가격 (int64),
        POSITION: 매매후 보유수량 (int64), AVG_PRICE: 평균매수가격 (float64), FEE: 수수료 (int64),
        TRADE_TAX: 거래세 (int64), SLIPPAGE: 슬리피지 비용 (int64), CASHFLOW: 현금흐름 (int64),
        CASH: 현금 (int64), HIST_VALUE: 매수금액 기준 평가액 (int64), STOCK_VALUE: 주식 평가액 (int64),
        TOTAL_VALUE: 총 평가액 (int64), REAL_PROFIT: 실현손익 (int64), UNREAL_PROFIT: 평가손익 (int64),
        PROFIT: 누적손익 (int64), HIGHWATERMARK: 총 평가액 최고값 (int64), DRAWDOWN: 최고값 대비 하락액 (int64)
    포지션 데이터프레임 컬럼:
        DATE: 매수일, SYMBOL: 종목코드, QTY: 잔여수량, TRADE_PRICE: 매수가격, HIST_VALUE: 매수금액,
        FEE: 잔여수량의 매수 수수료, NOT_DELETE: 내부 플래그
    예제:
        >>> df_order = pd.DataFrame({"DATE": ["20230102", "20230110"], "ORDER": [10, -10]})
        >>> df_result = od.backtest_stock_daily("005930", df_order, init_cash=10_000_000)
    )";

const char* const kPlotDoc = R"(백테스트 결과를 챠트로 시각화하는 함수

    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임
    :param Optional[str] title: 제목 문자열, 디폴트는 None
    :param Optional[int] height: 높이, 디폴트는 to 800
    :param Optional[int] width: 폭, 디폴트는 None
    :return go.Figure: 차트 객체
    )";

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

// Held as a float whatever the constant's type; a text fails here, as float() does.
py::object percent_default(const py::dict& ns, const char* name) {
  return py::float_(rt::as_double(ns[name]));
}

py::object tick_default(const py::dict& ns) {
  py::object v = ns["BACKTEST_SLIPPAGE_TICK"];
  if (!v.is_none() && !PyLong_CheckExact(v.ptr())) {
    rt::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(v.ptr())->tp_name);
  }
  return v;
}

// The four cost parameters of the update and the run. Their defaults are read
// from the module's constants each time, in this order: the tick, then the three
// percentages, so each function keeps the values of the moment it was made.
std::vector<rt::Param> cost_params(const py::dict& ns) {
  py::object tick = tick_default(ns);
  py::object broker = percent_default(ns, "BACKTEST_BROKER_FEE_PERCENT");
  py::object exchange = percent_default(ns, "BACKTEST_EXCHANGE_FEE_PERCENT");
  py::object tax = percent_default(ns, "BACKTEST_TRADE_TAX_PERCENT");
  return {rt::optional("broker_fee_percent", "float", broker, Rule::Float),
          rt::optional("exchange_fee_percent", "float", exchange, Rule::Float),
          rt::optional("trade_tax_percent", "float", tax, Rule::Float),
          rt::optional("slippage_tick", "int", tick, Rule::ExactInt)};
}

// The logging parameters that close the update's and the run's lists.
std::vector<rt::Param> log_params() {
  py::object none = py::none();
  return {rt::optional("logger", "Optional[logging.Logger]", none),
          rt::optional("logname", "Optional[str]", none, Rule::OptStr),
          rt::optional("logpath", "Optional[str]", none, Rule::OptStr),
          rt::optional("loglevel", "Optional[int]", none, Rule::OptInt),
          rt::optional("return_logger", "Optional[bool]", py::bool_(false))};
}

std::vector<rt::Param> joined(std::initializer_list<std::vector<rt::Param>> groups) {
  std::vector<rt::Param> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace

ORDANE_MODULE(monotrade, m) {
  rt::ModuleBuilder mb(m);
  mb.set_all({"backtest_stock_daily", "backtest_update_stock_daily", "backtest_plot_stock_daily",
              "backtest_stats_stock_daily"});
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
  mb.from_import_all("ordane.analysis.stock.backtest.const");
  mb.from_import_all("ordane.analysis.stock.backtest.corpevents");
  mb.from_import("ordane.analysis.stock.backtest.log", {"get_logger"});
  mb.from_import("ordane.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"});
  mb.import_as("urllib3").attr("disable_warnings")();

  py::dict ns = mb.globals();
  py::object step = mb.def({.name = "_backtest_update_stock_daily",
                            .params = {rt::required("date_dt", "dt.date"),
                                       rt::required("symbol", "str", Rule::ExactStr),
                                       rt::required("order", "int", Rule::ExactInt),
                                       rt::required("price", "int", Rule::ExactInt),
                                       rt::required("df_result", "pd.DataFrame"),
                                       rt::required("df_position", "pd.DataFrame"),
                                       rt::required("init_cash", "int", Rule::ExactInt),
                                       rt::required("trade_close", "bool"),
                                       rt::required("allow_loan", "bool"),
                                       rt::required("broker_fee_percent", "float", Rule::Float),
                                       rt::required("exchange_fee_percent", "float", Rule::Float),
                                       rt::required("trade_tax_percent", "float", Rule::Float),
                                       rt::required("slippage_tick", "int", Rule::ExactInt),
                                       rt::required("logger", "logging.Logger")},
                            .returns = "tuple[pd.DataFrame, pd.DataFrame]",
                            .doc = kStepDoc,
                            .body = bt::daily_step_body});
  bt::set_native_step(step);

  py::object zero = py::int_(0);
  py::object none = py::none();
  py::object no = py::bool_(false);
  py::object update = mb.def(
      {.name = "backtest_update_stock_daily",
       .params = joined({{rt::required("symbol", "str", Rule::ExactStr),
                          rt::optional("order", "int", zero, Rule::ExactInt),
                          rt::optional("date", "DATE_IN", none),
                          rt::optional("df_result", "Optional[pd.DataFrame]", none),
                          rt::optional("df_position", "Optional[pd.DataFrame]", none),
                          rt::optional("init_cash", "int", zero, Rule::ExactInt),
                          rt::optional("trade_close", "bool", no),
                          rt::optional("allow_loan", "bool", no)},
                         cost_params(ns),
                         {rt::optional("use_notadj", "bool", no)},
                         log_params()}),
       .returns = "tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]",
       .doc = kUpdateDoc,
       .body = bt::update_body});
  bt::set_native_update(update, ns["calc_init_cash_from_df_result"]);

  mb.def({.name = "backtest_stock_daily",
          .params = joined({{rt::required("symbol", "str", Rule::ExactStr),
                             rt::required("order",
                                          "Union[pd.DataFrame, Callable[[str, dt.datetime, pd.DataFrame, "
                                          "pd.DataFrame, logging.Logger], int]]"),
                             rt::optional("start_date", "DATE_IN", none),
                             rt::optional("end_date", "DATE_IN", none),
                             rt::optional("init_cash", "int", zero, Rule::ExactInt),
                             rt::optional("close_on_end", "bool", no),
                             rt::optional("allow_loan", "bool", no)},
                            cost_params(ns),
                            {rt::optional("return_position", "bool", no), rt::optional("use_notadj", "bool", no)},
                            log_params()}),
          .returns = "Union[pd.DataFrame, tuple[pd.DataFrame, pd.DataFrame], tuple[pd.DataFrame, logging.Logger], "
                     "tuple[pd.DataFrame, pd.DataFrame, logging.Logger]]",
          .doc = kRunDoc,
          .body = bt::backtest_stock_daily_body});
  mb.def({.name = "backtest_plot_stock_daily",
          .params = {rt::required("df_result", "pd.DataFrame"),
                     rt::optional("title", "Optional[str]", none, Rule::OptStr),
                     rt::optional("height", "Optional[int]", py::int_(800), Rule::OptInt),
                     rt::optional("width", "Optional[int]", none, Rule::OptInt)},
          .returns = "go.Figure",
          .doc = kPlotDoc,
          .body = bt::plot_body});
  mb.def({.name = "backtest_stats_stock_daily",
          .params = {rt::required("df_result", "pd.DataFrame"),
                     rt::optional("days_in_year", "int", py::int_(252), Rule::ExactInt)},
          .returns = "pd.Series",
          .doc = kStatsDoc,
          .body = bt::stats_body});
}
