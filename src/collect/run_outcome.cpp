// The lines that tell what was not clean in a run, and the tally of failure reasons.

#include "collect/run_outcome.h"

namespace ovrindle {

// A page that ended the run with no reason given held no product, so it does not count here; nor
// do lookups cut by a stop, which are kept apart from the failed ones.
bool RunResult::Incomplete() const {
  if (ended_page > 0 && !ended_reason.empty()) return true;
  for (const LookupTally& tally : lookups)
    if (tally.failed > 0) return true;
  return false;
}

bool RunResult::Clean() const {
  // Incomplete() looks only at failed lookups, so the cut ones need their own check.
  for (size_t cut : cut_by_stop)
    if (cut > 0) return false;
  return ended_page == 0 && !stopped && !Incomplete() && mismatches.empty();
}

namespace {

// In the order of LookupKind, whose values index this array.
constexpr std::array<const char*, kLookupKinds> kLookupNames = {"推广链接", "卖家信息",
                                                                "店铺推广链接"};

constexpr std::array<const char*, kRequestKinds> kRequestNames = {"列表页", "推广代码页", "店铺页",
                                                                  "店铺推广代码页"};

// Titles are the yardstick: a count equal to theirs is left out. Page 3 with 40 titles, 39 prices,
// 40 pictures and 38 shops gives "第 3 页：标题 40、价格 39、店铺 38，价格、店铺可能错位".
std::string MismatchLine(const PageMismatch& m) {
  std::string line = "第 " + std::to_string(m.page) + " 页：标题 " + std::to_string(m.titles);
  std::string misplaced;
  auto piece = [&](const char* name, int count) {
    if (count == m.titles) return;
    line += std::string("、") + name + " " + std::to_string(count);
    misplaced += (misplaced.empty() ? "" : "、") + std::string(name);
  };
  piece("价格", m.prices);
  piece("图片", m.pictures);
  piece("店铺", m.shops);
  return line + "，" + misplaced + "可能错位";
}

}  // namespace

std::vector<std::string> OutcomeLines(const RunResult& result) {
  std::vector<std::string> lines;
  // An ended page takes precedence: if the run was also stopped, the stop gets no line of its own.
  if (result.ended_page > 0) {
    const std::string page = "第 " + std::to_string(result.ended_page) + " 页";
    if (!result.ended_reason.empty())
      lines.push_back(page + "获取失败（" + result.ended_reason + "），采集提前结束");
    else
      lines.push_back(page + "没有商品，采集到第 " + std::to_string(result.pages_read) + " 页为止");
  } else if (result.stopped) {
    lines.push_back("采集已按要求停止，读取了 " + std::to_string(result.pages_read) + "/" +
                    std::to_string(result.pages_asked) + " 页");
  }
  for (size_t kind = 0; kind < kLookupKinds; ++kind) {
    const LookupTally& tally = result.lookups[kind];
    if (tally.failed > 0)
      lines.push_back(std::string(kLookupNames[kind]) + "：" + std::to_string(tally.failed) +
                      " 条未能获取（" + tally.reason + "）");
    if (result.cut_by_stop[kind] > 0)
      lines.push_back(std::string(kLookupNames[kind]) + "：" +
                      std::to_string(result.cut_by_stop[kind]) + " 条因停止未能获取");
  }
  for (size_t kind = 0; kind < kRequestKinds; ++kind) {
    const RetriesGivenUp& given_up = result.retries_given_up[kind];
    if (given_up.times == 0) continue;
    lines.push_back(std::string(kRequestNames[kind]) + "：连续 " + std::to_string(kGiveUpAfter) +
                    " 个请求重试后仍失败，之后只试一次（" + std::to_string(given_up.tried_once) +
                    " 个请求）");
  }
  for (const PageMismatch& m : result.mismatches) lines.push_back(MismatchLine(m));
  return lines;
}

void ReasonCounter::Add(const std::string& reason) {
  // A linear search keeps the reasons in order of first sight, which Tally() needs to settle ties.
  for (auto& [text, count] : counts_) {
    if (text == reason) {
      ++count;
      return;
    }
  }
  counts_.emplace_back(reason, 1);
}

LookupTally ReasonCounter::Tally() const {
  LookupTally tally;
  size_t most = 0;
  for (const auto& [text, count] : counts_) {
    tally.failed += count;
    // Strictly greater, so a later reason seen as often does not displace an earlier one: counts
    // 2, 3, 3 give the second reason and 8 failed.
    if (count > most) {
      most = count;
      tally.reason = text;
    }
  }
  return tally;
}

}  // namespace ovrindle
