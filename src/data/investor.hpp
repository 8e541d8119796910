// The investor-type column table of the per-stock and per-index investor
// replies: six families (measure and side) by fifteen investor types, in table
// order. Generated once from the two small tables in investor.cpp, so the
// service fields, output names and documentation labels cannot drift apart.
#pragma once

#include <string>
#include <vector>

namespace ordane::data {

struct InvestorColumn {
  std::string service;  // family and type code: "F06508_08"
  std::string output;   // measure, side and type: "VOLUME_NET_INS"
  std::string meaning;  // documentation label: "순매수 거래량 기관 합계"
  bool net;             // a net figure (the index tables report only these)
};

// The 88 entries in table order: VOLUME_BUY, VOLUME_SELL, VOLUME_NET,
// AMOUNT_BUY, AMOUNT_SELL, AMOUNT_NET, each in investor-type order; the two
// NET blocks have no entry for all investors together. Built on first use and
// never changed, so pointers into its texts stay valid for the process.
const std::vector<InvestorColumn>& investor_columns();

}  // namespace ordane::data
