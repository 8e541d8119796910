#include "investor.hpp"

namespace ordane::data {

namespace {

struct Family {
  const char* code;
  const char* measure;  // VOLUME or AMOUNT
  const char* side;     // BUY, SELL or NET
  const char* label;
};

struct InvestorType {
  const char* code;
  const char* name;
  const char* label;
};

// Block order: BUY before SELL, although the SELL families have the lower codes.
constexpr Family kFamilies[] = {
    {"F06507", "VOLUME", "BUY", "매수 거래량"},  {"F06505", "VOLUME", "SELL", "매도 거래량"},
    {"F06508", "VOLUME", "NET", "순매수 거래량"}, {"F06510", "AMOUNT", "BUY", "매수 거래대금"},
    {"F06509", "AMOUNT", "SELL", "매도 거래대금"}, {"F06511", "AMOUNT", "NET", "순매수 거래대금"},
};

// Type order does not follow the codes: totals first, then the institutions' parts.
constexpr InvestorType kTypes[] = {
    {"12", "ALL", "총합계"},           {"08", "INS", "기관 합계"},         {"10", "IND", "개인 합계"},
    {"11", "FOR", "외국인 합계"},      {"09", "ETC", "기타법인 합계"},     {"01", "INS_SEC", "기관 - 금융투자"},
    {"02", "INS_INS", "기관 - 보험"},  {"03", "INS_ASM", "기관 - 투신"},   {"04", "INS_BNK", "기관 - 은행"},
    {"05", "INS_OTH", "기관 - 기타금융"}, {"06", "INS_PNS", "기관 - 연금"}, {"13", "INS_PEF", "기관 - 사모펀드"},
    {"07", "INS_ETC", "기관 - 미분류"}, {"14", "FOR_REG", "외인-등록"},    {"15", "FOR_ETC", "외인-기타"},
};

std::vector<InvestorColumn> build() {
  std::vector<InvestorColumn> out;
  for (const Family& family : kFamilies) {
    const bool net = std::string(family.side) == "NET";
    for (const InvestorType& type : kTypes) {
      if (net && std::string(type.name) == "ALL") continue;  // no net figure for all investors together
      out.push_back({std::string(family.code) + "_" + type.code,
                     std::string(family.measure) + "_" + family.side + "_" + type.name,
                     std::string(family.label) + " " + type.label, net});
    }
  }
  return out;
}

}  // namespace

const std::vector<InvestorColumn>& investor_columns() {
  static const std::vector<InvestorColumn> table = build();
  return table;
}

}  // namespace ordane::data
