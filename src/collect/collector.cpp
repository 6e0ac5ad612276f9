#include <string>
#include <vector>

#include "collect/http_client.h"
#include "collect/lookups.h"
#include "collect/page_parser.h"
#include "collect/run.h"
#include "collect/scraper.h"

namespace ovrindle {

struct Collector::Impl {
  explicit Impl(Settings settings) : scraper(std::move(settings)) {}

  Scraper scraper;
  HttpClient m_http;   // ListClient: list pages and promotion code pages
  HttpClient m_http2;  // SellerClient: seller pages and shop promotion pages
};

Collector::Collector(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Collector::~Collector() = default;

RunResult Collector::CollectData(const SearchCriteria& criteria, RunControl& control,
                                 RunObserver& observer, const RunOptions& /*options*/) {
  Scraper& s = impl_->scraper;
  HttpClient& m_http = impl_->m_http;
  HttpClient& m_http2 = impl_->m_http2;

  // Every request waits at a pause first, and a closing window aborts the one in flight.
  for (HttpClient* client : {&m_http, &m_http2}) {
    client->SetBeforeRequest([&control] { control.Hold(); });
    client->SetAbortHook([&control] { return control.Aborted(); });
  }
  control.SetAbortListener([&m_http, &m_http2] {
    m_http.Interrupt();
    m_http2.Interrupt();
  });

  observer.SetInputsEnabled(false);
  observer.SetCaption(kRunningCaption);
  const std::string base = BuildListAddress(criteria, s.settings);
  observer.ClearTable();

  size_t rows = 0;
  int p = 1;
  const int pages = criteria.Pages;
  while (p <= pages) {
    observer.PageStarted(p, pages);
    std::string body;
    if (!m_http.Get(ListPageAddress(base, p), body)) {
      if (p == 1) observer.Post(WM_NODATA);
      break;
    }
    s.m_perl.SetSubject(std::move(body));
    if (!ParseItems(s)) {
      if (p == 1) observer.Post(WM_NODATA);
      ClearPageTable(s.table);
      break;
    }
    ParsePictures(s);
    ParsePrices(s);
    ParseShopPages(s);

    for (int k = 0; k < kPageRows - 1; ++k) {
      const PageRow& row = s.table[static_cast<size_t>(k)];
      if (row.ItemId.empty()) continue;
      control.Hold();
      const size_t r = rows++;
      observer.AppendRow();
      observer.SetItemId(r, row.ItemId);
      FetchPromotionLink(s, m_http, k, criteria.Pid);
      if (criteria.WithSeller) {
        FetchSellerDetails(s, m_http2, k, criteria.Pid);
        observer.SetCells(
            r, 4, {row.SellerNick, row.SellerCredit, row.SellerLocation, row.ShopPromotionUrl});
      }
      observer.SetCells(r, 0, {row.Title, row.Price, row.PictureUrl, row.PromotionUrl});
      observer.SetSequence(r, std::to_string(r + 1));
      if (control.Terminated()) break;
    }
    ClearPageTable(s.table);
    ++p;
    if (control.Terminated()) break;
  }

  control.Hold();
  RunResult result;
  result.outcome = p > 1 ? RunOutcome::Collected : RunOutcome::NoData;
  if (p > 1) observer.Post(WM_COLLECTED);
  observer.SetCaption(kWindowTitle);
  observer.SetInputsEnabled(true);

  control.SetAbortListener(nullptr);
  for (HttpClient* client : {&m_http, &m_http2}) {
    client->SetBeforeRequest(nullptr);
    client->SetAbortHook(nullptr);
  }
  observer.Finished();
  return result;
}

}  // namespace ovrindle
