"""Documentation texts of every member, line by line.

The expected texts are written out here member by member; lines whose wording
is free are matched by what they must say.
"""

import re

import pytest

import ordane as od
from tests.support.indicators import built_indicator_names


class Like:
    """Equal to a text line that satisfies `test`; `what` names it in failures."""

    def __init__(self, what, test):
        self.what, self.test = what, test

    def __eq__(self, other):
        return isinstance(other, str) and self.test(other)

    def __repr__(self):
        return f"<{self.what}>"


def says(*parts, indent="    "):
    return Like(f"line saying {parts}", lambda s: s.startswith(indent) and s[len(indent):len(indent) + 1] != " "
                and all(p in s for p in parts))


DF = ":param pd.DataFrame df: 가격 데이터를 포함한 pandas 데이터프레임"
COLS = ":param list[str] columns: 입력 컬럼들의 이름 문자열 리스트."
HLC = COLS + ' 디폴트 ["HIGH", "LOW", "CLOSE"].'
HL = COLS + ' 디폴트 ["HIGH", "LOW"].'
COL = ':param str column: 입력 컬럼의 이름 문자열. 디폴트 "CLOSE".'
PRICE_COL = ':param str column: 주가 컬럼의 이름 문자열. 디폴트 "CLOSE".'
HLCVO = COLS + ' 디폴트 ["HIGH", "LOW", "CLOSE", "VOLUME", "OPEN"].'
Y2022 = ("005930", "20220101", "20221231")
H2023 = ("005930", "20230101", "20230630")
ANY = object()  # printed output follows, its content free


def member(title, params, show, *, desc=(), results=(), period=Y2022, call="(df)", output=None, doctest=False):
    return dict(title=title, params=params, show=show, desc=list(desc), results=list(results), period=period,
                call=call, output=output, doctest=doctest)


def doctest_member(title, params, show=None, **kw):
    """A member of the later groups: its own `inplace` and `column` lines, and an
    example that, without `show`, stops after loading the frame."""
    return member(title, params, show, doctest=True, period=Y2022 if show else None, **kw)


def cols_print(*names):
    return "print(df2[[" + ", ".join(f'"{n}"' for n in names) + "]])"


HW = "홀트-윈터 이동평균 계수."

DOCS = {
    "adx": member("ADX (Average Directional Movement)",
                  [HLC, ":param int length: 구간. 디폴트 14.", ":param int lensig: 신호길이. 디폴트 14.",
                   ":param float scalar: 확대계수. 디폴트 100.0.", ":param int drift: 차분구간. 디폴트 1"],
                  cols_print("ADX_14", "DMP_14", "DMN_14")),
    "cksp": member("Chande Kroll Stop",
                   [HLC, ":param int p: 1차 stop 구간. 디폴트 10.", ":param float x: ATR scalar. 디폴트 1.0.",
                    ":param int q: 2차 stop 구간. 디폴트 9."],
                   cols_print("CKSPl_10_1.0_9", "CKSPs_10_1.0_9"), desc=[says("추세추종 지표")], output=ANY),
    "psar": member("Parabolic SAR (Stop and Reverse)",
                   [HLC, ":param float af0: 초기 가속 인수. 디폴트 0.0.", ":param float af: 가속 인수. 디폴트 0.0.",
                    ":param float max_af: 최대 가속 인수. 디폴트 0.0."],
                   'print(df2[["PSARl_0.02_0.2", "PSARs_0.02_0.2", "PSARaf_0.02_0.2", "PSARr_0.02_0.2"]].tail(20))',
                   desc=[says("Parabolic SAR(PSAR)", "기술적 지표", "추세 방향과 가격의 잠재적 반전을 결정하는 데 사용됩니다")],
                   results=["- PSARl: PSAR Long", "- PSARs: PSAR Short", "- PSARaf: PSAR af", "- PSARr: PSAR Reversal"],
                   output=ANY),
    "chop": member("Choppiness Index.",
                   [COLS, ":param int atr_length: 디폴트 14.", ":param int drift: 디폴트 1.",
                    ":param float scalar: 디폴트 100.0."],
                   'df2["CHOP_14_1_100.0"]',
                   desc=[says("트레이더"), "값이 0에 가까울수록 가격이 추세적임을 의미합니다."],
                   output="Name: CHOP_14_1_100.0, Length: 246, dtype: float64"),
    "aroon": member("Aroon 오실레이터 (Aroon Oscillator)",
                    [HL, ":param int length: length 인수. 디폴트 10.", ":param int scalar: scalar 인수. 디폴트 100."],
                    cols_print("AROOND_10", "AROONU_10", "AROONOSC_10"), output="[246 rows x 3 columns]"),
    "vortex": member("Vortex 추세 지표",
                     [COLS, ":param int length: 구간 인수. 디폴트 14.", ":param int drift: 차분구간 인수. 디폴트 1."],
                     cols_print("VTXP_14", "VTXM_14"), desc=["상승 추세와 하락 추세, 두 가지의 추세에 대한 오실레이터 지표"],
                     output="[246 rows x 2 columns]"),
    "amat": member("AMAT (Archer Moving Averages Trends)",
                   [COL, ":param int fast: fast 인수. 디폴트 8.", ":param int slow: slow 인수. 디폴트 21.",
                    ":param int lookback: lookback 인수. 디폴트 2."],
                   cols_print("AMATe_LR_8_21_2", "AMATe_SR_8_21_2"), output="[246 rows x 2 columns]"),
    "ttm_trend": member("TTM 추세", [HLC, ":param int length: 구간 길이. 디폴트 6."], "df2.TTM_TRND_6",
                        desc=[says("책"), "가격이 이전 5개 일봉의 평균 가격보다 높거나 낮은지 확인합니다."],
                        output="Name: TTM_TRND_6, Length: 246, dtype: int64"),
    "decreasing": member("감소 확인",
                         [COL, ":param int length: 구간 길이. 디폴트 1.", ":param bool strict: 단조적 변화. 디폴트 False.",
                          ":param bool asint: 정수 반환. 디폴트 True."],
                         "df2.DEC_1",
                         desc=["일정 기간에 걸쳐 값이 감소하는 경우 True를 반환하고, 그렇지 않으면 False를 반환합니다.",
                               "kwarg 'strict'가 True인 경우, 기간 동안 지속적으로 감소하는 경우 True를 반환합니다.",
                               "kwarg 'asint'를 사용하는 경우 True이면 1을, False이면 0을 반환합니다."],
                         output="Name: DEC_1, Length: 246, dtype: int64"),
    "increasing": member("증가 확인",
                         [COL, ":param int length: 구간 길이. 디폴트 1.", ":param bool strict: 단조적 변화. 디폴트 False.",
                          ":param bool asint: 정수 반환. 디폴트 True."],
                         "df2.INC_1",
                         desc=["일정 기간에 걸쳐 값이 증가하는 경우 True를 반환하고, 그렇지 않으면 False를 반환합니다.",
                               "kwarg 'strict'가 True인 경우, 기간 동안 지속적으로 증가하는 경우 True를 반환합니다.",
                               "kwarg 'asint'를 사용하는 경우 True이면 1을, False이면 0을 반환합니다."],
                         output="Name: INC_1, Length: 246, dtype: int64"),
    "decay": member("Decay",
                    [COL, ":param int length: length 인수. 디폴트 5.",
                     ':param Literal["exp", "lin"] mode: 지수("exp") 혹은 선형("lin") 모드. 디폴트 "lin"'],
                    'print(df2["LDECAY_5"])', desc=["지수함수적 혹은 선형적 감쇄(decay) 신호"],
                    output="Name: LDECAY_5, Length: 246, dtype: float64"),
    "dpo": member("추세제거 가격 오실레이터 (Detrend Price Oscillator)",
                  [COL, ":param int length: length 인수. 디폴트 20.", ":param bool centered: centered 인수. 디폴트 True."],
                  'print(df2["DPO_5"])', desc=["가격에서 추세를 제거하고 주기를 더 쉽게 식별할 수 있도록 설계된 지표입니다."],
                  call="(df, length=5)", output="Name: DPO_5, Length: 246, dtype: float64"),
    "vhf": member("Vertical Horizontal 필터", [COL, ":param int length: 구간 인수. 디폴트 28."], 'df2["VHF_28"]',
                  desc=[Like("ends 추세확인용 지표입니다.", lambda s: s.startswith("    ") and s.endswith("추세확인용 지표입니다."))]),
    "thermo": member("엘더 온도 지표 (Elders Thermometer). 변동성 측정 지표",
                     [HL, ":param int length: 구간 인수. 디폴트 20.", ":param int drift: 차분구간. 디폴트 1.",
                      ":param float long: 장기인수. 디폴트 2.0.", ":param float short: 단기인수. 디폴트 0.5."],
                     cols_print("THERMO_20_2_0.5", "THERMOma_20_2_0.5", "THERMOl_20_2_0.5", "THERMOs_20_2_0.5"),
                     desc=["- EMA = Exponential Moving Average", "- thermoL = (low.shift(drift) - low).abs()",
                           "- thermoH = (high - high.shift(drift)).abs()",
                           "- thermo = np.where(thermoH > thermoL, thermoH, thermoL)",
                           "- thermo_ma = ema(thermo, length)", "- thermo_long = thermo < (thermo_ma * long)",
                           "- thermo_short = thermo > (thermo_ma * short)", "- thermo_long = thermo_long.astype(int)",
                           "- thermo_short = thermo_short.astype(int)"],
                     output=ANY),
    "hwc": member("홀트-윈터 채널 (Holt-Winter Channel)",
                  [COL, f":param Optional[float] na: {HW} 디폴트 None.", f":param Optional[float] nb: {HW} 디폴트 None.",
                   f":param Optional[float] nc: {HW} 디폴트 None.", f":param Optional[float] nd: {HW} 디폴트 None.",
                   ":param Optional[float] scaler: 홀트-윈터 이동평균의 multiplier 계수. 디폴트 None."],
                  cols_print("HWM", "HWU", "HWL"),
                  desc=["홀트-윈터 이동평균에 근거한 변동성 지표. 계산법은 다음과 같습니다.", "",
                        "- HWMA[i] = F[i] + V[i] + 0.5 * A[i]",
                        "- F[i] = (1-na) * (F[i-1] + V[i-1] + 0.5 * A[i-1]) + na * Price[i]",
                        "- V[i] = (1-nb) * (V[i-1] + A[i-1]) + nb * (F[i] - F[i-1])",
                        "- A[i] = (1-nc) * A[i-1] + nc * (V[i] - V[i-1])", "- Top = HWMA + Multiplier * StDt",
                        "- Bottom = HWMA - Multiplier * StDt", "- StDt[i] = Sqrt(Var[i-1])",
                        "- Var[i] = (1-d) * Var[i-1] + nD * (Price[i-1] - HWMA[i-1]) * (Price[i-1] - HWMA[i-1])"],
                  output=ANY),
    "accbands": member("ACCBANDS (Acceleration Bands)",
                       [HLC, ":param int length: 구간. 디폴트 10.", ":param int c: 승수. 디폴트 4.",
                        ":param int drift: 차분구간. 디폴트 1."],
                       cols_print("ACCBL_10", "ACCBM_10", "ACCBU_10"), period=H2023, output="[123 rows x 3 columns]"),
    "donchian": member("Donchian 채널 (DC)",
                       [HL, ":param int lower_length: 디폴트 20.", ":param int upper_length: 디폴트 20.",
                        ":param int offset: 디폴트 0."],
                       cols_print("DCL_20_20", "DCM_20_20", "DCU_20_20"),
                       desc=["주가의 변동성을 측정하는데 사용되는 기술적 지표."], output="[246 rows x 3 columns]"),
    "kc": member("켈트너 채널 (Keltner Channels). 볼린저 밴드와 유사한 변동성 지표.",
                 [HLC, ":param int length: 구간 인수. 디폴트 20.", ":param float scalar: 스케일링 인수. 디폴트 2.0."],
                 cols_print("KCLe_20_2.0", "KCBe_20_2.0", "KCUe_20_2.0"), output="[246 rows x 3 columns]"),
    "rvi": member("RVI (Relative Volatility Index) 지표. RSI와 달리 표준편차를 누적.",
                  [COLS, ":param int length: 구간 인수. 디폴트 14.", ":param float scalar: 스케일 계수. 디폴트 100.0."],
                  "df2.RVI_14",
                  desc=["- EMA = Exponential Moving Average", "- STDEV = Standard Deviation",
                        "- UP = STDEV(src, length) IF src.diff() > 0 ELSE 0",
                        "- DOWN = STDEV(src, length) IF src.diff() <= 0 ELSE 0", "- UPSUM = EMA(UP, length)",
                        "- DOWNSUM = EMA(DOWN, length", "- RVI = scalar * (UPSUM / (UPSUM + DOWNSUM))"],
                  output="Name: RVI_14, Length: 246, dtype: float64"),
    "aberration": member("Keltner Channels과 유사한 변동성 지표",
                         [HLC, ":param int length: length 인수. 디폴트 5.",
                          ":param int atr_length: atr_length 인수. 디폴트 15."],
                         cols_print("ABER_ZG_5_15", "ABER_SG_5_15", "ABER_XG_5_15", "ABER_ATR_5_15"),
                         period=H2023, output="[123 rows x 4 columns]"),
    "massi": member("Mass Index (MASSI)",
                    [HL, ":param int fast: 단기구간 인수. 디폴트 9.", ":param int slow: 장기구간 인수. 디폴트 25."],
                    "df2.MASSI_9_25", desc=["비방향성 변동성 지표"],
                    output="Name: MASSI_9_25, Length: 246, dtype: float64"),
    "atr": member("ATR (Average True Range)",
                  [HLC, ":param int length: 구간. 디폴트 14.", ":param int drift: 차분구간. 디폴트 1."],
                  "df2.ATRr_14", desc=["주가의 변동성을 측정하는데 사용되는 기술적 지표."], period=H2023,
                  output="Name: ATRr_14, Length: 123, dtype: float64"),
    "natr": member("NATR (Normailized Average True Range)",
                   [HLC, ":param int length: 구간. 디폴트 20.", ":param int drift: 차분구간. 디폴트 1."],
                   "df2.NATR_20",
                   desc=["주가의 변동성을 측정하는데 사용되는 기술적 지표인 ATR을 정규화한 지표.", "",
                         "- NATR = (100 / close) * ATR(high, low, close)"],
                   output="Name: NATR_20, Length: 246, dtype: float64"),
    "pdist": member("Price Distance (PDIST) 지표",
                    [COLS + ' 디폴트 ["OPEN", "HIGH", "LOW", "CLOSE"].', ":param int drift: 차분구간. 디폴트 1."],
                    "df2.PDIST",
                    desc=["주가 움직임을 측정하는 변동성 지표", "",
                          "- PDIST = 2(high - low) - ABS(close - open) + ABS(open - close[drift])"],
                    output="Name: PDIST, Length: 246, dtype: float64"),
    "true_range": member("True Range. 가장 단순한 변동성 지표.", [HLC, ":param int drift: 차분구간. 디폴트 1."],
                         "df2.TRUERANGE_1",
                         desc=["- ABS = Absolute Value", "- prev_close = close.shift(drift)",
                               "- TRUE_RANGE = MAX(ABS([high - low, high - prev_close, low - prev_close]))"],
                         output="Name: TRUERANGE_1, Length: 246, dtype: float64"),
    "ui": member("Ulcer Index. 하향 변동성 지표로 큰 하락폭을 강조.",
                 [COL, ":param int length: 구간 인수. 디폴트 14.", ":param float scalar: 스케일링 인수. 디폴트 100.0."],
                 "df2.UI_14",
                 desc=["- HC = Highest Close", "- SMA = Simple Moving Average", "- HCN = HC(close, length)",
                       "- DOWNSIDE = scalar * (close - HCN) / HCN", '- if kwargs["everget"]:',
                       "-     UI = SQRT(SMA(DOWNSIDE^2, length) / length)", "- else:",
                       "-     UI = SQRT(SUM(DOWNSIDE^2, length) / length)"],
                 output="Name: UI_14, Length: 246, dtype: float64"),
    "bbands": member("볼린저밴드(Bollinger Bands)",
                     [':param str column: 입력 컬럼의 이름 문자열. 디폴트 "CLOSE"',
                      ":param int length: 이동평균선을 계산할 평균일수. 디폴트 5.",
                      ":param float std: 상하한밴드를 계산할 표준편차의 배수. 디폴트 2.0."],
                     cols_print("BBL_5_2.0", "BBM_5_2.0", "BBU_5_2.0", "BBB_5_2.0", "BBP_5_2.0")[:-1] + "[20:30])",
                     desc=[says("1980"), "볼린저 밴드는 세 개의 선으로 구성된 밴드로 구성됩니다.",
                           "중앙선은 단순이동평균(SMA)선입니다.",
                           "상한 및 하한 밴드는 중앙선에서 표준편차의 2배의 거리에 있는 위치로 설정됩니다."],
                     results=["- BBL: 하단(LOWER)밴드", "- BBM: 중앙(MID)선", "- BBU: 상단(UPPER)밴드",
                              "- BBB: Bandwidth = 100 * (UPPER - LOWER) / MID",
                              "- BBP: PERCENT = (close - LOWER) / (UPPER - LOWER)"],
                     output=ANY),
    # ---- volume, momentum and moving averages: the later generation of texts
    "kvo": doctest_member("클링거 거래량 오실레이터 (Klinger Volume Oscillator)",
                          [COLS, ":param int fast: fast 인수. 디폴트 34.", ":param int long: long 인수. 디폴트 55.",
                           ":param int length_sig: signal 인수 디폴트 13."],
                          cols_print("KVO_34_55_13", "KVOs_34_55_13"),
                          desc=[says("클링거", "Klinger", "거래량", "가격", "반전")], output="[246 rows x 2 columns]"),
    "pvi": doctest_member("양수 거래량 지수 (Positive Volume Index)",
                          [COLS, ":param int length: length 인수. 디폴트 13.", ":param int initial: initial 인수. 디폴트 1000."],
                          "df2.PVI_13", desc=[says("양수 거래량 지수", "거래량", "증가", "신호")],
                          output="Name: PVI_13, Length: 246, dtype: float64"),
    "nvi": doctest_member("음수 거래량 지수 (Negative Volume Index)",
                          [COLS, ":param int length: length 인수. 디폴트 13.", ":param int initial: initial 인수. 디폴트 1000."],
                          "df2.NVI_13", desc=[says("음수 거래량 지수", "거래량", "감소", "신호")]),
    "mfi": doctest_member("자금 흐름 지수 (Money Flow Index)",
                          [COLS, ":param int length: 기간 인수. 디폴트 14.", ":param int drift: 차분구간 인수. 디폴트 1."],
                          "df2.MFI_14",
                          desc=["자금 흐름 지수는 가격과 거래량을 모두 활용하여 매수 및 매도 압력을 측정하는 데 사용되는 "
                                "오실레이터 지표입니다."],
                          output="Name: MFI_14, Length: 246, dtype: float64"),
    "adosc": doctest_member("매집/분산 오실레이터 (Accumulation/Distribution Oscillator) 또는 Chaikin 오실레이터",
                            [HLCVO, ":param int fast: 단기 구간 인수. 디폴트 12.", ":param int slow: 장기 구간 인수. 디폴트 26."],
                            "df2.ADOSC_12_26", desc=["매집/분산 지표를 사용한 오실레이터 지표"],
                            output="Name: ADOSC_12_26, Length: 246, dtype: float64"),
    "eom": doctest_member("Ease of Movement 지표",
                          [COLS, ":param int length: 구간 인수. 디폴트 14.", ":param int divisor: divisor 인수. 디폴트 100000000."],
                          "df2.EOM_14_100000000", desc=[says("Ease of Movement", "가격과 거래량의 관계")],
                          output="Name: EOM_14_100000000, Length: 246, dtype: float64"),
    "efi": doctest_member("엘더 강도 지수 (Elder's Force Index)",
                          [COLS, ":param int length: 구간 인수. 디폴트 13.", ":param int drift: 차분기간 인수. 디폴트 1."],
                          "df2.EFI_13", desc=[says("가격과 거래량", "힘", "반전", "조정")],
                          output="Name: EFI_13, Length: 246, dtype: float64"),
    "vp": doctest_member("거래량 분포 (Volume Profile)", [COLS, ":param int width: 가격 구간의 단위. 디폴트 10."],
                         cols_print("mean_CLOSE", "high_CLOSE", "pos_VOLUME", "neg_VOLUME", "total_VOLUME"),
                         desc=["가격이 상승한 날과 하락한 날의 거래량 총합을 구하는 지표입니다."],
                         output="[246 rows x 5 columns]"),
    "ad": doctest_member("매집/분산 지표 (Accumulation/Distribution)", [HLCVO], "df2.ADo",
                         desc=["종가를 고가/저가와 비교하고 거래량에 따라 누적하여 투자금액의 누적 유입 및 유출을 반영하도록 "
                               "설계된 거래량 기반  지표입니다."],
                         output="Name: ADo, Length: 246, dtype: float64"),
    "obv": doctest_member("잔고 거래량 (On Balance Volume: OBV) 지표", [COLS], "df2.OBV",
                          desc=["잔고 거래량 지표는 거래량을 사용하여 매수 및 매도 압력을 측정하는 누적 지표입니다."],
                          output="Name: OBV, Length: 246, dtype: float64"),
    "pvol": doctest_member("가격-거래량 곱 지표 (Price-Volume)", [COLS], "df2.PVOL", desc=["가격과 거래량의 곱을 계산하는 지표"]),
    "pvr": doctest_member("가격 거래량 순위 (Price Volume Rank) 지표", [COLS], "df2.PVR",
                          desc=[says("1994"), says("2.5 미만", "매수", "2.5 이상", "매도")]),
    "pvt": doctest_member("가격-거래량 추세 (Price-Volume Trend) 지표", [COLS],
                          desc=["가격-거래량 추세 지표는 거래량에 따른 변화율과 누적값을 활용하여 자금 흐름을 계산하는 지표입니다."]),
    "stoch": doctest_member("스토케스틱 오실레이터 (Stochastic Oscillator)",
                            [COLS, says(":param int k: ", "디폴트 14."), says(":param int d: ", "디폴트 3."),
                             says(":param int smooth_k: ", "디폴트 3.")],
                            cols_print("STOCHk_14_3_3", "STOCHd_14_3_3")[:-1] + "[30:40])",
                            desc=[says("1950"), "", says("close"), says("HH"), says("LL"),
                                  "- STOCH = 100 * (close - LL) / (HH - LL)", says("SMA"),
                                  "- STOCHk = SMA(STOCH, smooth_k)", "- STOCHd = SMA(FASTK, d)"],
                            output=ANY),
    "cci": doctest_member("CCI (Commodity Channel Index)",
                          [HLC, says(":param int length: ", "디폴트 14."), says(":param float c: ", "디폴트 0.015.")],
                          desc=[says("1980", "모멘텀 오실레이터", "과매수", "과매도"), "", says("SMA"), says("MAD"),
                                "- tp = typical_price = hlc3 = (high + low + close) / 3",
                                "- mean_tp = SMA(tp, length)", "- mad_tp = MAD(tp, length)",
                                "- CCI = (tp - mean_tp) / (c * mad_tp)"]),
    "macd": doctest_member("MACD (Moving Average Convergence Divergence)",
                           [PRICE_COL, says(":param int fast: ", "디폴트 12."), says(":param int slow: ", "디폴트 26."),
                            says(":param int signal: ", "디폴트 9.")],
                           cols_print("MACD_12_26_9", "MACDh_12_26_9", "MACDs_12_26_9")[:-1] + "[50:60])",
                           desc=[says("MACD", "추세"), "", says("EMA"),
                                 "- MACD = EMA(close, fast) - EMA(close, slow)",
                                 "- Signal = EMA(MACD, signal)", "- Histogram = MACD - Signal"],
                           results=["- MACD: MACD 값", "- MACDh: 히스토그램", "- MACDs: 시그널"], output=ANY),
    "cti": doctest_member("Correlation Trend Indicator (CTI)", [COLS, says(":param int offset: ", "offset the result")],
                          desc=[says("oscillator", "2020")]),
    "pwma": doctest_member("Pascal's Weighted Moving Average (PWMA)",
                           [COLS, says(":param bool asc: ", "weigh more"), says(":param int offset: ", "offset the result")],
                           desc=[says("symmetric triangular window")]),
    "vwap": doctest_member("Volume Weighted Average Price (VWAP)",
                           [COLS, ":param int offset: How many periods to offset the result,"],
                           desc=["The Volume Weighted Average Price that measures the average typical price"]),
    "mcgd": doctest_member("McGinley Dynamic Indicator", [COLS, ":param int offset: Number of periods to offset the result,"],
                           desc=["The McGinley Dynamic looks like a moving average line, yet it is actually a"]),
    "ema": doctest_member("Exponential Moving Average (EMA)",
                          [COLS, ":param int offset: How many periods to offset the result,"],
                          desc=["The Exponential Moving Average is more responsive moving average compared to the"]),
    "alma": doctest_member("Arnaud Legoux Moving Average (ALMA)", [COLS, says(":param int offset: ", "offset the result")],
                           desc=[says("normal", "distribution")]),
    "rma": doctest_member("wildeR's Moving Average (RMA)", [COLS, ":param int offset: How many periods to offset the result,"],
                          desc=["The WildeR's Moving Average is simply an Exponential Moving Average (EMA) with"]),
    "vwma": doctest_member("Volume Weighted Moving Average (VWMA)",
                           [COLS, ":param int offset: How many periods to offset the result,"],
                           desc=["Volume Weighted Moving Average."]),
}


LEN = ":param int length: 구간. 디폴트 {}."
A = ":param str column_a: 첫째 입력 컬럼의 이름 문자열."
B = ":param str column_b: 둘째 입력 컬럼의 이름 문자열."
C = ":param str column: 입력 컬럼의 이름 문자열."
V = ":param float value: 비교할 기준값."
OUT = ':param str out_column: 신호를 쓸 컬럼 이름. 디폴트 "{}".'
UPDOWN = [':param str out_column_up: 상향 돌파 신호를 쓸 컬럼 이름. 디폴트 "CROSS_UP".',
          ':param str out_column_down: 하향 돌파 신호를 쓸 컬럼 이름. 디폴트 "CROSS_DOWN".']
CROSS_RESULTS = ["- CROSS_UP: 상향 돌파한 행에서 True", "- CROSS_DOWN: 하향 돌파한 행에서 True"]
RETURN = [COL, LEN.format(1), ":param bool cumulative: 누적 수익률 여부. 디폴트 False."]


def listed(order):
    return f":param list[str] columns: 입력 컬럼들의 이름 문자열 리스트. {order} 순서. 디폴트 []."


def stat(title, length, result, desc=()):
    return member(title, [COL, LEN.format(length)], f'print(df2["{result}"])', desc=desc)


DOCS.update({
    "rsi": member("상대강도지수 (RSI, Relative Strength Index)",
                  [COL, LEN.format(14), ":param float scalar: 확대계수. 디폴트 100.0.", ":param int drift: 차분구간. 디폴트 1."],
                  'print(df2["RSI_14"])', desc=[says("과매수", "과매도", "모멘텀 지표")]),
    "sma": member("단순이동평균 (SMA, Simple Moving Average)",
                  [LEN.format(10), COL,
                   ':param Optional[str] out_column: 결과 컬럼 이름. None이면 "SMA_"에 length를 붙인 이름. 디폴트 None.'],
                  'print(df2["SMA_20"])', desc=["최근 length 행 값의 산술평균입니다."], call="(df, 20)"),
    "hwma": member("홀트-윈터 이동평균 (HWMA, Holt-Winter Moving Average)", [COLS + ' 디폴트 ["CLOSE", "CLOSE"].'],
                   'print(df2["HWMA_0.2_0.1_0.1"])', desc=[says("수준", "속도", "가속도")]),
    "hl2": member("HL2 (고가와 저가의 평균)", [listed("고가, 저가")], 'print(df2["HL2"])',
                  call='(df, ["HIGH", "LOW"])'),
    "midprice": member("Midprice (구간 최고가와 최저가의 중간값)", [listed("고가, 저가")], 'print(df2["MIDPRICE_2"])',
                       call='(df, ["HIGH", "LOW"])'),
    "hlc3": member("HLC3 (고가, 저가, 종가의 평균)", [listed("고가, 저가, 종가")], 'print(df2["HLC3"])',
                   call='(df, ["HIGH", "LOW", "CLOSE"])'),
    "ohlc4": member("OHLC4 (시가, 고가, 저가, 종가의 평균)", [listed("시가, 고가, 저가, 종가")], 'print(df2["OHLC4"])',
                    call='(df, ["OPEN", "HIGH", "LOW", "CLOSE"])'),
    "quantile": member("이동 분위수 (Rolling Quantile)",
                       [COL, LEN.format(30), ":param float q: 분위 (0에서 1 사이). 디폴트 0.0."],
                       'print(df2["QTL_20_0.25"])', desc=[says("q 분위수")], call="(df, length=20, q=0.25)"),
    "stdev": stat("이동 표준편차 (Rolling Standard Deviation)", 30, "STDEV_30", [says("표준편차")]),
    "median": stat("이동 중앙값 (Rolling Median)", 30, "MEDIAN_30"),
    "entropy": stat("엔트로피 (Entropy)", 10, "ENTP_10", [says("불확실")]),
    "skew": stat("왜도 (Skew)", 30, "SKEW_30", [says("치우친")]),
    "zscore": stat("Z 점수 (Z Score)", 30, "ZS_30", [says("표준편차")]),
    "kurtosis": stat("첨도 (Kurtosis)", 30, "KURT_30", [says("꼬리")]),
    "mad": stat("평균절대편차 (Mean Absolute Deviation)", 30, "MAD_30", [says("평균")]),
    "variance": stat("이동 분산 (Rolling Variance)", 30, "VAR_30"),
    "percent_return": member("수익률 (Percent Return)", RETURN, 'print(df2["PCTRET_1"])', desc=[says("cumulative")]),
    "log_return": member("로그 수익률 (Log Return)", RETURN, 'print(df2["LOGRET_1"])', desc=[says("cumulative")]),
    "drawdown": member("낙폭 (Drawdown)", [COL], cols_print("DD", "DD_PCT", "DD_LOG"), desc=[says("최고값")],
                       results=["- DD: 최고값 대비 하락폭", "- DD_PCT: 최고값 대비 하락률", "- DD_LOG: 최고값 대비 로그 하락률"]),
    "cross_value": member("기준값 돌파 (Cross Value)", [C, V] + UPDOWN, cols_print("CROSS_UP", "CROSS_DOWN"),
                          desc=[says("기준값"), says("상향 돌파:"), says("하향 돌파:")], results=CROSS_RESULTS,
                          call='(df, "CLOSE", 60000)'),
    "cross": member("교차 (Cross)", [A, B] + UPDOWN, cols_print("CROSS_UP", "CROSS_DOWN"),
                    desc=[says("첫째 컬럼"), says("상향 돌파:"), says("하향 돌파:")], results=CROSS_RESULTS,
                    call='(od.sma(od.sma(df, 5), 20), "SMA_5", "SMA_20")'),
    "below_value": member("기준값 이하 (Below Value)", [C, V, OUT.format("BELOW")], 'print(df2["BELOW"])',
                          desc=["입력 컬럼이 기준값 이하인 행에서 True입니다."], call='(df, "CLOSE", 60000)'),
    "above_value": member("기준값 이상 (Above Value)", [C, V, OUT.format("ABOVE")], 'print(df2["ABOVE"])',
                          desc=["입력 컬럼이 기준값 이상인 행에서 True입니다."], call='(df, "CLOSE", 60000)'),
    "below": member("이하 (Below)", [A, B, OUT.format("BELOW")], 'print(df2["BELOW"])',
                    desc=["첫째 컬럼이 둘째 컬럼 이하인 행에서 True입니다."], call='(df, "OPEN", "CLOSE")'),
    "above": member("이상 (Above)", [A, B, OUT.format("ABOVE")], 'print(df2["ABOVE"])',
                    desc=["첫째 컬럼이 둘째 컬럼 이상인 행에서 True입니다."], call='(df, "OPEN", "CLOSE")'),
    "ha": member("하이킨 아시 캔들 (Heikin-Ashi)", [COLS + ' 디폴트 ["OPEN", "HIGH", "LOW", "CLOSE"].'],
                 cols_print("HA_open", "HA_high", "HA_low", "HA_close"), desc=[says("추세")],
                 results=["- HA_open: 하이킨 아시 시가", "- HA_high: 하이킨 아시 고가", "- HA_low: 하이킨 아시 저가",
                          "- HA_close: 하이킨 아시 종가"]),
})

# The forms that write into the frame say that inplace does.
WRITING = {"sma", "quantile", "stdev", "median", "entropy", "skew", "zscore", "kurtosis", "mad", "variance",
           "cross_value", "cross", "below_value", "above_value", "below", "above"}


def indent(line, by="    "):
    if isinstance(line, Like):
        return line
    return by + line if line else ""


def expected_head(name, d):
    lines = ["", indent(d["title"]), ""]
    if d["desc"]:
        lines += [indent(x) for x in d["desc"]] + [""]
    lines.append(indent(DF))
    lines += [indent(p) for p in d["params"]]
    if d["doctest"]:
        lines += [indent(":param bool inplace: inplace=True 이면 계산 결과를 입력 데이터프레임에 추가."),
                  Like("second inplace line",
                       lambda s: s.startswith("      ") and s[6] != " " and s.endswith("디폴트는 False."))]
    else:
        # The writing forms say the caller's frame gains the column; the others that it never changes.
        first = ("결과 컬럼을 쓰고",) if name in WRITING else ()
        second = "입력 데이터프레임은 바뀌지 않습니다" if name in WRITING else "어느 경우에도 바뀌지 않고"
        lines += [says(":param bool inplace: ", *first),
                  Like("second inplace line",
                       lambda s: s.startswith("      ") and s[6] != " " and second in s and s.endswith("디폴트 False."))]
    lines.append(indent(":return pd.DataFrame: 계산된 데이터 컬럼이 포함된 pandas 데이터프레임"))
    if d["results"]:
        lines += [""] + [indent(r, "      ") for r in d["results"]]
    lines += ["", "", indent("##### 예제 코드"), ""]
    if d["period"] is None:
        return lines + [indent(">>> from ordane.data import daily_stock"),
                        indent(">>> from ordane.analysis.stock.ta import *"),
                        indent('>>> df = daily_stock("005930")')]
    code, start, end = d["period"]
    lines += [indent(">>> import ordane as od"),
              indent(f'>>> df = od.daily_stock("{code}", "{start}", "{end}")'),
              indent(f">>> df2 = od.{name}{d['call']}"),
              d["show"] if isinstance(d["show"], Like) else indent(">>> " + d["show"])]
    return lines


@pytest.mark.parametrize("name", list(DOCS))
def test_function_doc(name):
    d = DOCS[name]
    doc = getattr(od, name).__doc__
    assert doc.endswith("\n    ")
    lines = doc.split("\n")
    head = expected_head(name, d)
    assert lines[:len(head)] == head
    rest = lines[len(head):]
    assert rest[-1] == "    "
    output = rest[:-1]
    if d["output"] is None:
        assert output == []
    else:
        assert output, "a printed output follows the example"
        assert all(line == "" or line.startswith("    ") for line in output)
        assert not any(line.lstrip().startswith(">>>") for line in output)
        if d["output"] is not ANY:
            assert output[-1] == "    " + d["output"]


def test_every_member_is_covered():
    assert sorted(DOCS) == built_indicator_names()


@pytest.mark.parametrize("name", ["kvo", "adosc", "obv"])
def test_example_values_have_thousands_separators_and_four_decimals(name):
    doc = getattr(od, name).__doc__.split("\n")
    output = doc[doc.index(indent(">>> " + DOCS[name]["show"])) + 1:-1]
    values = [v for line in output for v in line.split()[1:] if v[-1].isdigit() and line.split()[0].isdigit()]
    assert len(values) >= 5
    assert all(re.fullmatch(r"-?\d{1,3}(,\d{3})*\.\d{4}", v) for v in values), values


@pytest.mark.parametrize("name,rows", [("stoch", range(30, 40)), ("macd", range(50, 60))])
def test_example_output_shows_the_selected_rows(name, rows):
    doc = getattr(od, name).__doc__.split("\n")
    output = doc[doc.index(indent(">>> " + DOCS[name]["show"])) + 2:-1]
    assert [int(line.split()[0]) for line in output] == list(rows)
    assert all(len(line.split()) == 1 + DOCS[name]["show"].count('"') // 2 for line in output)


@pytest.mark.parametrize("name", ["donchian", "kc", "aberration", "rvi", "massi", "atr", "natr", "pdist",
                                  "kvo", "pvi", "mfi", "adosc", "eom", "efi", "vp", "ad", "obv"])
def test_example_output_shows_first_and_last_five_rows(name):
    """The printed display is truncated the way pandas truncates it: five rows, the
    ellipsis row, the last five rows of the length the display states."""
    doc = getattr(od, name).__doc__
    output = doc.split("\n")[doc.split("\n").index(indent(">>> " + DOCS[name]["show"])) + 1:-1]
    size = re.search(r"Length: (\d+)|\[(\d+) rows x", output[-1])
    n = int(size.group(1) or size.group(2))
    labels = [int(line.split()[0]) for line in output if line.split() and line.split()[0].isdigit()]
    assert labels == [0, 1, 2, 3, 4] + list(range(n - 5, n))
    assert sum(1 for line in output if line.split() and set(line.split()[0]) == {"."}) == 1
