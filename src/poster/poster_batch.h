#pragma once
// Many posters written into a folder: the pictures fetched several at once on the
// program's HTTP engine, each poster drawn and written whole, and the count the user reads.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collect/http_client.h"
#include "export/post.h"
#include "poster/poster.h"

namespace ovrindle {

struct PosterJob {
  PostItem item;
  std::string item_id;      // the product id, for the file's name
  std::string picture_url;  // the picture's address (UTF-8); empty: none
};

// How the pictures are fetched: their requests' policy (libcurl's plain GET, redirects
// followed, the environment's proxy, time and size limits) and, as the run's, the tries
// again of a failed request and the rate cap (0: none).
struct PictureFetch {
  HttpPolicy policy = PicturePolicy();
  int retries = 0;
  double rate = 0;

  // The pictures' policy: up to three redirects over HTTP or HTTPS, the environment's proxy,
  // connected within 5 s, whole within 15 s, at most 2 MB.
  static HttpPolicy PicturePolicy();
};

struct PosterCount {
  size_t written = 0;       // posters written
  size_t without_link = 0;  // rows left out for want of a promotion link
  size_t placeholder = 0;   // posters drawn with the placeholder for their picture
  // Why pictures could not be had (UTF-8), each reason once, in the order first met.
  std::vector<std::string> picture_reasons;
  std::string error;  // why posters could not be written (UTF-8); empty when they were
};

// Writes a poster for each job with a promotion link into `folder_utf8` (made when
// missing) as PosterFileName(sequence, item_id), the sequence the row's own (its place
// among the jobs when the row has none): `parallel` pictures fetched at once, each poster
// written whole (temporary file, then rename), never over a half-written file. A picture
// that cannot be fetched or read gives a placeholder poster, its reason counted.
// `progress(done, total)` is called on the calling thread as posters are written (total:
// the jobs with a link); `stop` (may be null) ends it early, the posters written so far
// kept. The first write error ends it, told in `error`.
PosterCount WritePosters(const PictureFetch& fetch, const std::vector<PosterJob>& jobs,
                         const std::string& folder_utf8, const PosterLayout& layout, int parallel,
                         const std::function<void(size_t, size_t)>& progress,
                         const std::atomic<bool>* stop);

// Makes `folder_utf8` (and the folders above it) when missing; the error, for the user, or
// nothing when it is a folder now.
std::optional<std::string> MakePosterFolder(const std::string& folder_utf8);

// "海报 12 张", with "（3 条没有推广链接，未生成）" and "（2
// 张图片未能获取：<reason>，用了占位图）" after it when so; the error, when there was one, is told
// apart.
std::string PosterCountText(const PosterCount& count);

}  // namespace ovrindle
