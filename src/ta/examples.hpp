// Printed outputs of the documentation examples (sample data).
#pragma once

namespace ordane::ta::out {

// Two-column frame of 246 rows, printed truncated to five head and five tail rows; function_doc
// copies each line verbatim behind the indent, so spacing and alignment must match the printed
// output exactly.
inline constexpr const char* cksp = R"(     CKSPl_10_1.0_9  CKSPs_10_1.0_9
0               NaN             NaN
1               NaN             NaN
2               NaN             NaN
3               NaN             NaN
4               NaN             NaN
..              ...             ...
241    60195.235687    55717.580279
242    60195.235687    55685.822251
243    60195.235687    55227.240026
244    60195.235687    55154.516023
245    60125.712118    55129.064421

[246 rows x 2 columns])";

// Twenty rows, 226 to 245, printed in full, so there is no ellipsis row and no dimension footer;
// four columns, two of them NaN on alternating stretches.
inline constexpr const char* psar = R"(     PSARl_0.02_0.2  PSARs_0.02_0.2  PSARaf_0.02_0.2  PSARr_0.02_0.2
226             NaN    60734.348800             0.04               0
227             NaN    60600.974848             0.04               0
228             NaN    60472.935854             0.04               0
229             NaN    60350.018420             0.06               0
230             NaN    60095.017315             0.06               0
231             NaN    59855.316276             0.06               0
232    56100.000000             NaN             0.02               1
233    56186.000000             NaN             0.04               0
234    56374.560000             NaN             0.06               0
235    56676.086400             NaN             0.06               0
236    56959.521216             NaN             0.06               0
237    57225.949943             NaN             0.06               0
238    57476.392946             NaN             0.06               0
239             NaN    61400.000000             0.02               1
240             NaN    61306.000000             0.04               0
241             NaN    61073.760000             0.06               0
242             NaN    60667.334400             0.08               0
243             NaN    60149.947648             0.10               0
244             NaN    59514.952883             0.10               0
245             NaN    58943.457595             0.10               0)";

// A Series rather than a frame: no header line, and a footer giving its name, length 246 and dtype
// float64.
inline constexpr const char* chop = R"(0            NaN
1            NaN
2            NaN
3            NaN
4            NaN
         ...    
241    35.396660
242    35.332699
243    33.535655
244    33.680130
245    33.857539
Name: CHOP_14_1_100.0, Length: 246, dtype: float64)";

// Three-column frame of 246 rows; the first five rows are NaN in every column.
inline constexpr const char* aroon = R"(     AROOND_10  AROONU_10  AROONOSC_10
0          NaN        NaN          NaN
1          NaN        NaN          NaN
2          NaN        NaN          NaN
3          NaN        NaN          NaN
4          NaN        NaN          NaN
..         ...        ...          ...
241      100.0       40.0        -60.0
242      100.0       30.0        -70.0
243      100.0       20.0        -80.0
244       90.0       10.0        -80.0
245       80.0        0.0        -80.0

[246 rows x 3 columns])";

// Two-column float frame of 246 rows with the usual truncation and footer.
inline constexpr const char* vortex = R"(      VTXP_14   VTXM_14
0         NaN       NaN
1         NaN       NaN
2         NaN       NaN
3         NaN       NaN
4         NaN       NaN
..        ...       ...
241  0.810680  1.101942
242  0.811321  1.122642
243  0.865000  1.155000
244  0.840206  1.144330
245  0.827411  1.121827

[246 rows x 2 columns])";

// Integer columns holding 0 and 1; no NaN appears, even in the first rows.
inline constexpr const char* amat = R"(     AMATe_LR_8_21_2  AMATe_SR_8_21_2
0                  0                0
1                  0                0
2                  0                0
3                  0                0
4                  0                0
..               ...              ...
241                0                1
242                0                1
243                0                1
244                0                1
245                0                1

[246 rows x 2 columns])";

// int64 Series of 246 rows whose shown values are only -1 and 1.
inline constexpr const char* ttm_trend = R"(0     -1
1     -1
2     -1
3     -1
4     -1
      ..
241   -1
242   -1
243   -1
244   -1
245    1
Name: TTM_TRND_6, Length: 246, dtype: int64)";

// int64 Series of 0 and 1 values, 246 rows long.
inline constexpr const char* decreasing = R"(0      0
1      1
2      0
3      1
4      0
      ..
241    1
242    1
243    0
244    0
245    0
Name: DEC_1, Length: 246, dtype: int64)";

// The same shape as the decreasing output: an int64 series of 0 and 1, 246 rows.
inline constexpr const char* increasing = R"(0      0
1      0
2      1
3      0
4      1
      ..
241    0
242    0
243    0
244    1
245    1
Name: INC_1, Length: 246, dtype: int64)";

// float64 Series with no NaN in the shown rows; each shown value differs from its neighbour by at
// most a small step or a jump.
inline constexpr const char* decay = R"(0      81500.0
1      81499.8
2      82800.0
3      82799.8
4      82799.6
        ...   
241    82752.2
242    82752.0
243    82751.8
244    82751.6
245    82751.4
Name: LDECAY_5, Length: 246, dtype: float64)";

// float64 Series with NaN in its first row and in its last three rows.
inline constexpr const char* dpo = R"(0         NaN
1      -940.0
2      1420.0
3        40.0
4      1400.0
        ...  
241     220.0
242    -420.0
243       NaN
244       NaN
245       NaN
Name: DPO_5, Length: 246, dtype: float64)";

// Four-column frame: two float columns, the second NaN in the early rows, and two integer columns
// of 0 and 1.
inline constexpr const char* thermo = R"(     THERMO_20_2_0.5  THERMOma_20_2_0.5  THERMOl_20_2_0.5  THERMOs_20_2_0.5
0                NaN                NaN                 0                 0
1             2100.0                NaN                 0                 0
2             1800.0                NaN                 0                 0
3              400.0                NaN                 0                 0
4             1000.0                NaN                 0                 0
..               ...                ...               ...               ...
241           1200.0        1099.764144                 1                 1
242            100.0        1004.548511                 1                 0
243           1600.0        1061.258177                 1                 1
244            800.0        1036.376446                 1                 1
245            300.0         966.245356                 1                 0

[246 rows x 4 columns])";

// Three float columns with no NaN; in the first three rows all columns hold the same value.
inline constexpr const char* hwc = R"(              HWM           HWU           HWL
0    81500.000000  81500.000000  81500.000000
1    81279.000000  81279.000000  81279.000000
2    81592.246000  81592.246000  81592.246000
3    81471.402404  81717.743834  81225.060974
4    81453.097557  81900.850460  81005.344653
..            ...           ...           ...
241  57151.503978  58609.830280  55693.177677
242  56261.210373  57837.140215  54685.280531
243  55480.437645  57097.854152  53863.021138
244  54933.098116  56565.464110  53300.732121
245  54507.652007  56086.981822  52928.322192

[246 rows x 3 columns])";

// A frame of 123 rows rather than 246, so its shown tail runs from 118 to 122.
inline constexpr const char* accbands = R"(         ACCBL_10  ACCBM_10      ACCBU_10
0             NaN       NaN           NaN
1             NaN       NaN           NaN
2             NaN       NaN           NaN
3             NaN       NaN           NaN
4             NaN       NaN           NaN
..            ...       ...           ...
118  65123.579993   69740.0  74073.579993
119  65484.174789   70190.0  74584.174789
120  66245.228132   70510.0  74545.228132
121  66782.464204   70880.0  74632.464204
122  67044.224925   71200.0  75194.224925

[123 rows x 3 columns])";

// Three-column frame of 246 rows whose shown tail values are whole numbers in float form.
inline constexpr const char* donchian = R"(     DCL_20_20  DCM_20_20  DCU_20_20
0          NaN        NaN        NaN
1          NaN        NaN        NaN
2          NaN        NaN        NaN
3          NaN        NaN        NaN
4          NaN        NaN        NaN
..         ...        ...        ...
241    54300.0    57850.0    61400.0
242    54200.0    57800.0    61400.0
243    53800.0    57600.0    61400.0
244    53800.0    57600.0    61400.0
245    53800.0    57600.0    61400.0

[246 rows x 3 columns])";

// Three float columns, 246 rows, NaN in the first five rows.
inline constexpr const char* kc = R"(      KCLe_20_2.0   KCBe_20_2.0   KCUe_20_2.0
0             NaN           NaN           NaN
1             NaN           NaN           NaN
2             NaN           NaN           NaN
3             NaN           NaN           NaN
4             NaN           NaN           NaN
..            ...           ...           ...
241  55557.211534  58379.513184  61201.814833
242  55056.524722  58010.035738  60963.546753
243  54832.093796  57675.746620  60519.399444
244  54724.275339  57430.437418  60136.599497
245  54569.582450  57227.538616  59885.494783

[246 rows x 3 columns])";

// float64 Series of 246 rows, NaN at the start.
inline constexpr const char* rvi = R"(0            NaN
1            NaN
2            NaN
3            NaN
4            NaN
         ...    
241    22.090050
242    17.532572
243    17.532572
244    37.315471
245    51.274796
Name: RVI_14, Length: 246, dtype: float64)";

// 123 rows; in row 4 only the first column has a value while the other three are still NaN.
inline constexpr const char* aberration = R"(     ABER_ZG_5_15  ABER_SG_5_15  ABER_XG_5_15  ABER_ATR_5_15
0             NaN           NaN           NaN            NaN
1             NaN           NaN           NaN            NaN
2             NaN           NaN           NaN            NaN
3             NaN           NaN           NaN            NaN
4    56426.666667           NaN           NaN            NaN
..            ...           ...           ...            ...
118  70320.000000  72082.610206  68557.389794    1762.610206
119  70660.000000  72365.102859  68954.897141    1705.102859
120  71266.666667  72931.429335  69601.903999    1664.762668
121  71646.666667  73240.445157  70052.888177    1593.778490
122  72020.000000  73600.859924  70439.140076    1580.859924

[123 rows x 4 columns])";

// float64 Series of 246 rows whose shown tail values change only slightly from row to row.
inline constexpr const char* massi = R"(0            NaN
1            NaN
2            NaN
3            NaN
4            NaN
         ...    
241    25.138793
242    25.370735
243    25.483981
244    25.523367
245    25.544133
Name: MASSI_9_25, Length: 246, dtype: float64)";

// float64 Series of 123 rows, matching the shorter sample of the accbands and aberration outputs.
inline constexpr const char* atr = R"(0              NaN
1              NaN
2              NaN
3              NaN
4              NaN
          ...     
118    1769.007613
119    1706.935640
120    1663.583095
121    1587.612874
122    1574.211954
Name: ATRr_14, Length: 123, dtype: float64)";

// float64 Series of 246 rows with NaN at the start.
inline constexpr const char* natr = R"(0           NaN
1           NaN
2           NaN
3           NaN
4           NaN
         ...   
241    2.556433
242    2.709643
243    2.608856
244    2.455682
245    2.403215
Name: NATR_20, Length: 246, dtype: float64)";

// float64 Series with only its first row NaN; the name in the footer carries no number suffix.
inline constexpr const char* pdist = R"(0         NaN
1      2800.0
2      4300.0
3      3600.0
4      3600.0
        ...  
241    3800.0
242    3500.0
243    1800.0
244     800.0
245    2000.0
Name: PDIST, Length: 246, dtype: float64)";

// float64 Series with a value in every shown row, including row 0.
inline constexpr const char* true_range = R"(0      4600.0
1      1900.0
2      3000.0
3      2700.0
4      1800.0
        ...  
241    2100.0
242    2100.0
243     900.0
244     700.0
245    1100.0
Name: TRUERANGE_1, Length: 246, dtype: float64)";

// float64 Series of 246 rows, NaN in the first shown rows.
inline constexpr const char* ui = R"(0           NaN
1           NaN
2           NaN
3           NaN
4           NaN
         ...   
241    4.727683
242    5.440130
243    5.984775
244    6.464559
245    6.854789
Name: UI_14, Length: 246, dtype: float64)";

// Ten rows, 20 to 29, printed in full with five columns; like the psar output it has neither an
// ellipsis row nor a footer.
inline constexpr const char* bbands = R"(       BBL_5_2.0  BBM_5_2.0     BBU_5_2.0  BBB_5_2.0  BBP_5_2.0
20  73220.109893    75040.0  76859.890107   4.850453   0.653855
21  73136.424950    75320.0  77503.575050   5.798128   0.747301
22  72923.180255    75500.0  78076.819745   6.826013   0.771653
23  73100.000000    75900.0  78700.000000   7.378129   0.696429
24  75285.099123    76420.0  77554.900877   2.970167   0.403075
25  74900.555663    76340.0  77779.444337   3.771141   0.104014
26  72754.702695    75740.0  78725.297305   7.883014   0.108079
27  71092.772903    74860.0  78627.227097  10.064726   0.186772
28  69984.212862    73780.0  77575.787138  10.289474   0.212840
29  70129.452350    72960.0  75790.547650   7.759177   0.348086)";

}  // namespace ordane::ta::out
