// Printed outputs of the volume documentation examples (sample data).
#pragma once

namespace ordane::ta::out {

// A frame printout: a header line of column names, rows 0 to 4 and 241 to 245 around a line of
// dots, a blank line, then the shape line. The text starts right after the opening delimiter and
// stops right after the shape line, so it has no leading or trailing line feed.
inline constexpr const char* kvo = R"(       KVO_34_55_13  KVOs_34_55_13
0               NaN            NaN
1               NaN            NaN
2               NaN            NaN
3               NaN            NaN
4               NaN            NaN
..              ...            ...
241 -1,476,925.1580  -564,533.8627
242 -1,533,062.1083  -702,895.0406
243 -1,709,499.4302  -846,695.6677
244 -1,162,815.5383  -891,855.6492
245   -710,822.6621  -865,993.7939

[246 rows x 2 columns])";

// A series printout has no header line, unlike the frames. Each line holds one index and value, a
// dots line stands for the hidden rows, and a closing line gives the series name, length and
// dtype.
inline constexpr const char* pvi = R"(0      1000.000000
1      1000.000000
2      1030.794165
3       977.987421
4      1000.000000
          ...     
241    1000.000000
242    1000.000000
243     997.971602
244    1014.227642
245    1000.000000
Name: PVI_13, Length: 246, dtype: float64)";

// Rows 0 to 4 print NaN and the last five print values, in the plain six-decimal form.
inline constexpr const char* mfi = R"(0            NaN
1            NaN
2            NaN
3            NaN
4            NaN
         ...    
241    43.634043
242    39.800128
243    38.818300
244    38.012459
245    45.964632
Name: MFI_14, Length: 246, dtype: float64)";

// Values here carry thousands separators and four decimals, not the six-decimal form of the series
// before it.
inline constexpr const char* adosc = R"(0                  NaN
1                  NaN
2                  NaN
3                  NaN
4                  NaN
            ...       
241   -13,310,520.5424
242   -15,023,966.8355
243   -15,940,339.1412
244   -15,105,303.1853
245   -13,330,016.1447
Name: ADOSC_12_26, Length: 246, dtype: float64)";

// Printed in scientific notation, as is the next series.
inline constexpr const char* eom = R"(0               NaN
1               NaN
2               NaN
3               NaN
4               NaN
           ...     
241   -3.343614e+06
242   -3.468953e+06
243   -1.083018e+06
244   -1.238316e+06
245   -1.201656e+06
Name: EOM_14_100000000, Length: 246, dtype: float64)";

inline constexpr const char* efi = R"(0               NaN
1               NaN
2               NaN
3               NaN
4               NaN
           ...     
241   -7.403009e+09
242   -6.829820e+09
243   -6.036693e+09
244   -3.168731e+09
245   -2.206254e+09
Name: EFI_13, Length: 246, dtype: float64)";

// Five columns with the reverse pattern of the other printouts: the first five rows hold values
// and the last five are NaN.
inline constexpr const char* vp = R"(     mean_CLOSE  high_CLOSE   pos_VOLUME   neg_VOLUME  total_VOLUME
0       59404.0     63600.0  230918065.0  205064496.0   435982561.0
1       55500.0     58400.0  169144534.0  259418231.0   428562765.0
2       53272.0     57300.0  175124052.0  302955378.0   478079430.0
3       47480.0     48800.0  154164582.0  238302603.0   392467185.0
4       47616.0     50300.0  253573851.0  199963133.0   453536984.0
..          ...         ...          ...          ...           ...
241         NaN         NaN          NaN          NaN           NaN
242         NaN         NaN          NaN          NaN           NaN
243         NaN         NaN          NaN          NaN           NaN
244         NaN         NaN          NaN          NaN           NaN
245         NaN         NaN          NaN          NaN           NaN

[246 rows x 5 columns])";

// Every shown row holds a value, row 0 included.
inline constexpr const char* ad = R"(0      1.557674e+07
1      1.140691e+07
2      2.240240e+07
3      2.164772e+06
4      5.646364e+06
           ...     
241   -2.274252e+08
242   -2.301377e+08
243   -2.269429e+08
244   -2.097523e+08
245   -1.978569e+08
Name: ADo, Length: 246, dtype: float64)";

// Among the shown rows only row 0 is NaN, and the values use separators and four decimals.
inline constexpr const char* obv = R"(0                   NaN
1       -8,935,351.0000
2        7,234,494.0000
3      -20,592,247.0000
4        5,519,691.0000
             ...       
241   -307,585,709.0000
242   -314,367,084.0000
243   -327,146,396.0000
244   -307,090,619.0000
245   -289,247,602.0000
Name: OBV, Length: 246, dtype: float64)";

}  // namespace ordane::ta::out
